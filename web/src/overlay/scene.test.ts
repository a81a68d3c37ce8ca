import { describe, expect, it } from "vitest";

import { parseAnnotation } from "../protocol/annotations";
import { OverlayScene } from "./scene";

const pts = (n: number, from = 0) => Array.from({ length: n }, (_, i) => ({ x: ((from + i) % 100) / 100, y: 0.5 }));
const stroke = (id: string, points: unknown[], extra: Record<string, unknown> = {}) => ({
  kind: "stroke",
  id,
  color: "#ff0000",
  width: 4,
  points,
  ...extra,
});

describe("stroke validation", () => {
  it.each([
    { name: "600 points keep the first 512", msg: stroke("a", pts(600)), points: 512 },
    {
      name: "a 513th element that is not an object",
      msg: stroke("a", [...pts(512), "nope"]),
      points: 512,
    },
    {
      name: "a 10th element without y",
      msg: stroke("a", [...pts(9), { x: 0.5 }, ...pts(5)]),
      points: null,
    },
    { name: "a null element", msg: stroke("a", [null]), points: null },
    { name: "an infinite x", msg: stroke("a", [{ x: Infinity, y: 0 }]), points: null },
    { name: "an x given as a string", msg: stroke("a", [{ x: "0.5", y: 0 }]), points: null },
    { name: "no points", msg: stroke("a", []), points: null },
    { name: "points not an array", msg: stroke("a", { x: 0, y: 0 } as unknown as unknown[]), points: null },
    { name: "an empty id", msg: stroke("", pts(1)), points: null },
    { name: "a numeric id", msg: stroke(7 as unknown as string, pts(1)), points: null },
    { name: "a width given as a string", msg: stroke("a", pts(1), { width: "4" }), points: null },
    { name: "a NaN width", msg: stroke("a", pts(1), { width: NaN }), points: null },
    { name: "colour #ABCDEF", msg: stroke("a", pts(1), { color: "#ABCDEF" }), points: 1 },
    { name: "colour #abc", msg: stroke("a", pts(1), { color: "#abc" }), points: null },
    { name: "colour red", msg: stroke("a", pts(1), { color: "red" }), points: null },
    { name: "colour #abcdef0", msg: stroke("a", pts(1), { color: "#abcdef0" }), points: null },
  ])("$name", ({ msg, points }) => {
    const scene = new OverlayScene();
    const redraw = scene.apply(msg);
    expect(redraw).toBe(points !== null);
    expect(scene.strokes[0]?.points.length ?? null).toBe(points);
  });

  it.each([
    { width: 0.5, kept: 1 },
    { width: 30, kept: 24 },
    { width: 12.5, kept: 12.5 },
    { width: -3, kept: 1 },
  ])("clamps width $width to $kept", ({ width, kept }) => {
    const scene = new OverlayScene();
    scene.apply(stroke("w", pts(1), { width }));
    expect(scene.strokes[0]?.width).toBe(kept);
  });

  it("clamps stroke points into the unit square", () => {
    const scene = new OverlayScene();
    scene.apply(stroke("c", [{ x: 1.2, y: -0.5 }]));
    expect(scene.strokes[0]?.points).toEqual([{ x: 1, y: 0 }]);
  });

  it("cuts the id to 64 code units, so ids equal in those address one stroke", () => {
    const scene = new OverlayScene();
    const base = "s".repeat(64);
    scene.apply(stroke(base + "first", pts(2)));
    scene.apply(stroke(base + "second", pts(3), { color: "#00ff00", width: 9 }));
    expect(scene.strokes).toHaveLength(1);
    expect(scene.strokes[0]).toMatchObject({ id: base, color: "#ff0000", width: 4 });
    expect(scene.strokes[0]?.points).toHaveLength(5);
  });
});

describe("stroke caps", () => {
  it.each([
    { have: 3900, add: 512, total: 4000 },
    { have: 4000, add: 512, total: 4000 },
    { have: 10, add: 5, total: 15 },
  ])("a stroke of $have points takes up to 4,000 of $add more", ({ have, add, total }) => {
    const scene = new OverlayScene();
    for (let n = 0; n < have; n += 500) scene.apply(stroke("big", pts(Math.min(500, have - n), n)));
    expect(scene.strokes[0]?.points).toHaveLength(have);
    const extra = pts(add, 7);
    expect(scene.apply(stroke("big", extra))).toBe(true);
    const points = scene.strokes[0].points;
    expect(points).toHaveLength(total);
    expect(points.slice(have)).toEqual(extra.slice(0, total - have));
  });

  it("creating the 201st stroke removes the oldest", () => {
    const scene = new OverlayScene();
    for (let i = 0; i < 201; i++) scene.apply(stroke(`s${i}`, pts(1)));
    expect(scene.strokes).toHaveLength(200);
    expect(scene.strokes[0]?.id).toBe("s1");
    expect(scene.strokes[199]?.id).toBe("s200");
  });
});

describe("other messages", () => {
  it("undo removes the newest created stroke even after an older one got points", () => {
    const scene = new OverlayScene();
    scene.apply(stroke("old", pts(1)));
    scene.apply(stroke("new", pts(1)));
    scene.apply(stroke("old", pts(4)));
    expect(scene.apply({ kind: "undo" })).toBe(true);
    expect(scene.strokes.map((s) => s.id)).toEqual(["old"]);
    expect(scene.strokes[0]?.points).toHaveLength(5);
  });

  it("undo with no strokes changes nothing", () => {
    const scene = new OverlayScene();
    scene.apply({ kind: "undo" });
    expect(scene.strokes).toEqual([]);
  });

  it.each([
    { name: "a valid laser", msg: { kind: "laser", x: 0.25, y: 1, color: "#00FF00" }, laser: { x: 0.25, y: 1, color: "#00FF00" } },
    { name: "laser x 1.2", msg: { kind: "laser", x: 1.2, y: 0.5, color: "#00ff00" }, laser: "kept" },
    { name: "laser y -0.1", msg: { kind: "laser", x: 0.5, y: -0.1, color: "#00ff00" }, laser: "kept" },
    { name: "laser without colour", msg: { kind: "laser", x: 0.5, y: 0.5 }, laser: "kept" },
    { name: "laser x as a string", msg: { kind: "laser", x: "0.5", y: 0.5, color: "#00ff00" }, laser: "kept" },
    { name: "laser_hide", msg: { kind: "laser_hide" }, laser: null },
  ])("$name", ({ msg, laser }) => {
    const scene = new OverlayScene();
    const before = { x: 0.1, y: 0.1, color: "#123456" };
    scene.laser = { ...before };
    scene.apply(msg);
    expect(scene.laser).toEqual(laser === "kept" ? before : laser);
  });

  it("clear removes strokes and laser", () => {
    const scene = new OverlayScene();
    scene.apply(stroke("a", pts(2)));
    scene.apply({ kind: "laser", x: 0.5, y: 0.5, color: "#ffffff" });
    expect(scene.apply({ kind: "clear" })).toBe(true);
    expect(scene.strokes).toEqual([]);
    expect(scene.laser).toBeNull();
  });

  it.each([42, null, "clear", ["clear"], { kind: "Clear" }, { kind: "erase" }, {}])("ignores %j", (payload) => {
    const scene = new OverlayScene();
    scene.apply(stroke("a", pts(1)));
    expect(scene.apply(payload)).toBe(false);
    expect(scene.strokes).toHaveLength(1);
    expect(parseAnnotation(payload)).toBeNull();
  });
});
