import { describe, expect, it } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { canvasSize, type OverlayWindow, startOverlay } from "./index";
import { recordingContext } from "./recordingContext";

class FakeWindow implements OverlayWindow {
  frames: Array<(t: number) => void> = [];
  resizeListeners: Array<() => void> = [];
  constructor(
    public innerWidth: number,
    public innerHeight: number,
    public devicePixelRatio: number,
  ) {}
  requestAnimationFrame(callback: (t: number) => void): number {
    this.frames.push(callback);
    return this.frames.length;
  }
  addEventListener(_type: "resize", listener: () => void): void {
    this.resizeListeners.push(listener);
  }
  runFrame(): void {
    const frames = this.frames;
    this.frames = [];
    for (const f of frames) f(0);
  }
  resize(w: number, h: number): void {
    this.innerWidth = w;
    this.innerHeight = h;
    for (const l of this.resizeListeners) l();
  }
}

function page(win = new FakeWindow(800, 600, 1)) {
  const host = new FakeHost();
  const { ctx, ops } = recordingContext();
  const board = { width: 300, height: 150, getContext: () => ctx };
  const overlay = startOverlay(host, win, board);
  const redraws = () => ops.filter((o) => o.op === "clearRect").length;
  return { host, win, board, overlay, ops, redraws };
}

const dot = (id: string) => ({ kind: "stroke", id, color: "#ff0000", width: 4, points: [{ x: 0.5, y: 0.5 }] });

describe("overlay sizing", () => {
  it.each([
    { w: 800, h: 600, ratio: 1, size: { width: 800, height: 600 } },
    { w: 801, h: 601, ratio: 1.5, size: { width: 1202, height: 902 } },
    { w: 1280, h: 720, ratio: 2, size: { width: 2560, height: 1440 } },
    { w: 100, h: 50, ratio: 0, size: { width: 100, height: 50 } },
    { w: 100, h: 50, ratio: Number.NaN, size: { width: 100, height: 50 } },
    { w: 333, h: 111, ratio: 1.25, size: { width: 416, height: 139 } },
  ])("$w×$h at ratio $ratio gives $size.width×$size.height", ({ w, h, ratio, size }) => {
    expect(canvasSize({ innerWidth: w, innerHeight: h, devicePixelRatio: ratio })).toEqual(size);
    const p = page(new FakeWindow(w, h, ratio));
    expect({ width: p.board.width, height: p.board.height }).toEqual(size);
  });

  it("draws at once when sized and again on every resize", () => {
    const p = page(new FakeWindow(800, 600, 2));
    expect(p.redraws()).toBe(1);
    expect(p.ops[0]).toEqual({ op: "clearRect", args: [0, 0, 1600, 1200] });
    p.win.resize(1024, 768);
    expect(p.board).toMatchObject({ width: 2048, height: 1536 });
    expect(p.redraws()).toBe(2);
    expect(p.ops.at(-3)).toEqual({ op: "clearRect", args: [0, 0, 2048, 1536] });
  });
});

describe("overlay redraws", () => {
  it("handles pen events from the host and redraws once per animation frame", () => {
    const p = page();
    expect(p.host.listenerCount("pen")).toBe(1);
    for (let i = 0; i < 50; i++) p.host.fireEvent("pen", dot(`s${i}`));
    expect(p.win.frames).toHaveLength(1);
    expect(p.redraws()).toBe(1);
    p.win.runFrame();
    expect(p.redraws()).toBe(2);
    expect(p.overlay.scene.strokes).toHaveLength(50);
    p.host.fireEvent("pen", { kind: "undo" });
    expect(p.win.frames).toHaveLength(1);
    p.win.runFrame();
    expect(p.redraws()).toBe(3);
  });

  it.each([
    42,
    null,
    { kind: "stroke", id: "x", color: "red", width: 1, points: [{ x: 0, y: 0 }] },
    { kind: "laser", x: 2, y: 0, color: "#ffffff" },
  ])("requests no redraw for an ignored message %j", (payload) => {
    const p = page();
    p.host.fireEvent("pen", payload);
    expect(p.win.frames).toHaveLength(0);
  });

  it("still redraws when a full stroke takes no more points", () => {
    const p = page();
    const points = Array.from({ length: 500 }, () => ({ x: 0.1, y: 0.1 }));
    for (let i = 0; i < 8; i++) p.overlay.handle({ kind: "stroke", id: "full", color: "#ff0000", width: 2, points });
    p.win.runFrame();
    expect(p.overlay.scene.strokes[0]?.points).toHaveLength(4000);
    p.overlay.handle({ kind: "stroke", id: "full", color: "#ff0000", width: 2, points });
    expect(p.win.frames).toHaveLength(1);
  });

  it("keeps stroke paths between redraws and traces them afresh after a resize", () => {
    const host = new FakeHost();
    const win = new FakeWindow(800, 600, 1);
    const { ctx, ops } = recordingContext();
    const made: unknown[] = [];
    const overlay = startOverlay(host, win, { width: 0, height: 0, getContext: () => ctx }, () => {
      const path = { moveTo() {}, lineTo() {}, arc() {} };
      made.push(path);
      return path;
    });
    overlay.handle({
      kind: "stroke",
      id: "a",
      color: "#ff0000",
      width: 4,
      points: [
        { x: 0, y: 0 },
        { x: 1, y: 1 },
      ],
    });
    win.runFrame();
    overlay.handle({ kind: "laser", x: 0.5, y: 0.5, color: "#ffffff" });
    win.runFrame();
    expect(made).toHaveLength(1);
    win.resize(400, 300);
    expect(made).toHaveLength(2);
    expect(ops.filter((o) => o.op === "stroke").map((o) => (o as { args: unknown[] }).args[0])).toEqual([made[0], made[0], made[1]]);
  });

  // A hidden overlay window gets no animation frames: a clear must not wait
  // for one, or the next time the window shows it still holds the old strokes.
  it("a clear takes effect at once, without an animation frame", () => {
    const p = page();
    p.host.fireEvent("pen", dot("a"));
    p.host.fireEvent("pen", { kind: "laser", x: 0.2, y: 0.2, color: "#00ff00" });
    p.win.runFrame();
    expect(p.ops.filter((o) => o.op === "fill").length).toBeGreaterThan(0);
    const before = p.ops.length;
    p.host.fireEvent("pen", { kind: "clear" });
    const after = p.ops.slice(before);
    expect(after).toContainEqual({ op: "clearRect", args: [0, 0, 800, 600] });
    expect(after.filter((o) => o.op === "fill" || o.op === "stroke")).toEqual([]);
  });

  it("runs without a board", () => {
    const host = new FakeHost();
    const win = new FakeWindow(800, 600, 1);
    const overlay = startOverlay(host, win, null);
    overlay.handle(dot("a"));
    expect(() => win.runFrame()).not.toThrow();
    expect(overlay.scene.strokes).toHaveLength(1);
  });
});
