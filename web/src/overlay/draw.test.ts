import { describe, expect, it } from "vitest";

import { drawScene, StrokePaths } from "./draw";
import { type Op, recordingContext, RecordingGradient } from "./recordingContext";
import { OverlayScene } from "./scene";

function sceneWith(strokes: Array<{ width: number; points: Array<{ x: number; y: number }> }>, laser = null as OverlayScene["laser"]) {
  const scene = new OverlayScene();
  scene.strokes = strokes.map((s, i) => ({ id: `s${i}`, color: "#ff0000", ...s }));
  scene.laser = laser;
  return scene;
}

const calls = (ops: Op[], name: string) => ops.filter((o) => o.op === name) as Array<{ op: string; args: unknown[] }>;
const sets = (ops: Op[], name: string) =>
  ops.filter((o): o is { op: "set"; name: string; value: unknown } => o.op === "set" && "name" in o && o.name === name).map((o) => o.value);

describe("overlay drawing", () => {
  it("clears the whole canvas and sets round caps and joins first", () => {
    const { ctx, ops } = recordingContext();
    drawScene(ctx, 1920, 1080, sceneWith([]));
    expect(ops).toEqual([
      { op: "clearRect", args: [0, 0, 1920, 1080] },
      { op: "set", name: "lineCap", value: "round" },
      { op: "set", name: "lineJoin", value: "round" },
    ]);
  });

  it.each([
    { height: 1080, width: 4, line: 4 },
    { height: 2160, width: 4, line: 8 },
    { height: 540, width: 1, line: 1 },
    { height: 540, width: 24, line: 12 },
    { height: 300, width: 2, line: 1 },
  ])("a stroke of width $width on a canvas $height high is $line pixels wide", ({ height, width, line }) => {
    const { ctx, ops } = recordingContext();
    drawScene(
      ctx,
      1000,
      height,
      sceneWith([
        {
          width,
          points: [
            { x: 0, y: 0 },
            { x: 1, y: 1 },
          ],
        },
      ]),
    );
    expect(sets(ops, "lineWidth")).toEqual([line]);
  });

  it("draws a stroke as one path through its points in canvas pixels", () => {
    const { ctx, ops } = recordingContext();
    const points = [
      { x: 0, y: 0 },
      { x: 0.5, y: 0.25 },
      { x: 1, y: 1 },
    ];
    drawScene(ctx, 1920, 1080, sceneWith([{ width: 4, points }]));
    expect(ops.slice(3)).toEqual([
      { op: "set", name: "strokeStyle", value: "#ff0000" },
      { op: "set", name: "fillStyle", value: "#ff0000" },
      { op: "set", name: "lineWidth", value: 4 },
      { op: "beginPath", args: [] },
      { op: "moveTo", args: [0, 0] },
      { op: "lineTo", args: [960, 270] },
      { op: "lineTo", args: [1920, 1080] },
      { op: "stroke", args: [] },
    ]);
  });

  it.each([
    { height: 1080, width: 4, r: 2, diameter: 8 },
    { height: 2160, width: 4, r: 4, diameter: 16 },
    { height: 1080, width: 1, r: 1, diameter: 3 },
    { height: 540, width: 1, r: 1, diameter: 3 },
  ])("draws a one-point stroke of width $width on $height pixels as a disc $diameter across", ({ height, width, r, diameter }) => {
    const { ctx, ops } = recordingContext();
    drawScene(ctx, 1000, height, sceneWith([{ width, points: [{ x: 0.5, y: 0.5 }] }]));
    const y = height / 2;
    expect(ops.slice(6)).toEqual([
      { op: "beginPath", args: [] },
      { op: "moveTo", args: [500, y] },
      { op: "arc", args: [500, y, r, 0, Math.PI * 2] },
      { op: "fill", args: [] },
      { op: "stroke", args: [] },
    ]);
    // The filled circle plus half the outline on each side.
    const line = sets(ops, "lineWidth")[0] as number;
    expect(2 * r + line).toBe(diameter);
  });

  it("draws strokes oldest first and skips empty ones", () => {
    const { ctx, ops } = recordingContext();
    const scene = sceneWith([
      {
        width: 2,
        points: [
          { x: 0, y: 0 },
          { x: 1, y: 0 },
        ],
      },
      { width: 2, points: [] },
      {
        width: 2,
        points: [
          { x: 0, y: 1 },
          { x: 1, y: 1 },
        ],
      },
    ]);
    scene.strokes[2].color = "#00ff00";
    drawScene(ctx, 100, 100, scene);
    expect(sets(ops, "strokeStyle")).toEqual(["#ff0000", "#00ff00"]);
    expect(calls(ops, "stroke")).toHaveLength(2);
  });

  it.each([
    { height: 1080, u: 14 },
    { height: 2160, u: 28 },
    { height: 300, u: 6 },
  ])("draws the laser halo and core over the strokes on a canvas $height high", ({ height, u }) => {
    const { ctx, ops } = recordingContext();
    const scene = sceneWith(
      [
        {
          width: 4,
          points: [
            { x: 0, y: 0 },
            { x: 1, y: 1 },
          ],
        },
      ],
      { x: 0.5, y: 0.25, color: "#22d3ee" },
    );
    drawScene(ctx, 2000, height, scene);
    const x = 1000;
    const y = height * 0.25;
    const halo = 2.2 * u;
    const start = ops.findIndex((o) => o.op === "createRadialGradient");
    expect(start).toBeGreaterThan(ops.findIndex((o) => o.op === "stroke"));
    expect(ops[start]).toEqual({ op: "createRadialGradient", args: [x, y, 0, x, y, halo] });
    const gradient = (ops[start + 1] as { value: unknown }).value as RecordingGradient;
    expect(gradient).toBeInstanceOf(RecordingGradient);
    expect(gradient.stops).toEqual([
      [0, "#22d3ee"],
      [0.35, "#22d3ee99"],
      [1, "#22d3ee00"],
    ]);
    expect(ops.slice(start + 1)).toEqual([
      { op: "set", name: "fillStyle", value: gradient },
      { op: "beginPath", args: [] },
      { op: "arc", args: [x, y, halo, 0, Math.PI * 2] },
      { op: "fill", args: [] },
      { op: "set", name: "fillStyle", value: "#22d3ee" },
      { op: "beginPath", args: [] },
      { op: "arc", args: [x, y, 0.45 * u, 0, Math.PI * 2] },
      { op: "fill", args: [] },
    ]);
  });

  it("gives the halo a radius of 61.6 on a canvas 2,160 high", () => {
    const { ctx, ops } = recordingContext();
    drawScene(ctx, 3840, 2160, sceneWith([], { x: 0, y: 0, color: "#ffffff" }));
    const arcs = calls(ops, "arc");
    expect(arcs[0]?.args[2]).toBeCloseTo(61.6, 10);
    expect(arcs[1]?.args[2]).toBeCloseTo(12.6, 10);
  });

  it("draws nothing without a context", () => {
    expect(() => drawScene(null, 100, 100, sceneWith([{ width: 1, points: [{ x: 0, y: 0 }] }]))).not.toThrow();
  });
});

describe("kept stroke paths", () => {
  type PathOp = { op: string; args: number[] };
  class RecordingPath {
    readonly ops: PathOp[] = [];
    moveTo(...args: number[]) {
      this.ops.push({ op: "moveTo", args });
    }
    lineTo(...args: number[]) {
      this.ops.push({ op: "lineTo", args });
    }
    arc(...args: number[]) {
      this.ops.push({ op: "arc", args });
    }
  }

  function setup() {
    const made: RecordingPath[] = [];
    const paths = new StrokePaths(() => {
      const p = new RecordingPath();
      made.push(p);
      return p;
    });
    return { made, paths };
  }

  /** The outline ops the direct drawing issues for the same scene. */
  function directOps(scene: OverlayScene, width: number, height: number): Op[] {
    const { ctx, ops } = recordingContext();
    drawScene(ctx, width, height, scene);
    return ops.filter((o) => o.op === "moveTo" || o.op === "lineTo" || o.op === "arc");
  }

  it.each([
    {
      name: "a line",
      points: [
        { x: 0, y: 0 },
        { x: 0.5, y: 0.25 },
        { x: 1, y: 1 },
      ],
    },
    { name: "a lone point", points: [{ x: 0.5, y: 0.5 }] },
  ])("traces $name exactly like the direct drawing and strokes it once", ({ points }) => {
    const { made, paths } = setup();
    const scene = sceneWith([{ width: 4, points }]);
    const { ctx, ops } = recordingContext();
    drawScene(ctx, 1920, 2160, scene, paths);
    expect(made).toHaveLength(1);
    expect(made[0].ops).toEqual(directOps(scene, 1920, 2160));
    expect(ops.filter((o) => o.op === "stroke")).toEqual([{ op: "stroke", args: [made[0]] }]);
    expect(ops.filter((o) => o.op === "fill")).toEqual(points.length === 1 ? [{ op: "fill", args: [made[0]] }] : []);
    expect(sets(ops, "lineWidth")).toEqual([8]);
  });

  it("reuses a path while its stroke and the canvas size stay", () => {
    const { made, paths } = setup();
    const scene = sceneWith([
      {
        width: 2,
        points: [
          { x: 0, y: 0 },
          { x: 1, y: 1 },
        ],
      },
    ]);
    for (let i = 0; i < 3; i++) drawScene(recordingContext().ctx, 100, 100, scene, paths);
    expect(made).toHaveLength(1);
  });

  it("extends a path by the points added since", () => {
    const { made, paths } = setup();
    const scene = sceneWith([
      {
        width: 2,
        points: [
          { x: 0, y: 0 },
          { x: 0.1, y: 0.1 },
        ],
      },
    ]);
    drawScene(recordingContext().ctx, 100, 100, scene, paths);
    scene.strokes[0].points.push({ x: 0.2, y: 0.3 }, { x: 0.4, y: 0.5 });
    drawScene(recordingContext().ctx, 100, 100, scene, paths);
    expect(made).toHaveLength(1);
    expect(made[0].ops).toEqual(directOps(scene, 100, 100));
  });

  it.each([
    { name: "the canvas size changes", grow: false, size: 200 },
    { name: "a lone point gets more points", grow: true, size: 100 },
  ])("traces afresh when $name", ({ grow, size }) => {
    const { made, paths } = setup();
    const scene = sceneWith([{ width: 2, points: [{ x: 0.5, y: 0.5 }] }]);
    drawScene(recordingContext().ctx, 100, 100, scene, paths);
    if (grow) scene.strokes[0].points.push({ x: 0.6, y: 0.6 });
    drawScene(recordingContext().ctx, size, size, scene, paths);
    expect(made).toHaveLength(2);
    expect(made[1].ops).toEqual(directOps(scene, size, size));
  });
});
