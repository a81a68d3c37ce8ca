// A recording stand-in for a 2-D canvas context, for the overlay's tests:
// every call and every style assignment is appended to `ops` in order.
import type { DrawingContext } from "./draw";

export type Op = { op: "set"; name: string; value: unknown } | { op: string; args: unknown[] };

export class RecordingGradient {
  readonly stops: Array<[number, string]> = [];
  constructor(readonly args: number[]) {}
  addColorStop(offset: number, color: string): void {
    this.stops.push([offset, color]);
  }
}

export function recordingContext(): { ctx: DrawingContext; ops: Op[] } {
  const ops: Op[] = [];
  const state: Record<string, unknown> = {};
  const call =
    (name: string) =>
    (...args: unknown[]) => {
      ops.push({ op: name, args });
    };
  const ctx = {
    clearRect: call("clearRect"),
    beginPath: call("beginPath"),
    moveTo: call("moveTo"),
    lineTo: call("lineTo"),
    arc: call("arc"),
    fill: call("fill"),
    stroke: call("stroke"),
    createRadialGradient: (...args: number[]) => {
      const gradient = new RecordingGradient(args);
      ops.push({ op: "createRadialGradient", args });
      return gradient as unknown as CanvasGradient;
    },
  } as Record<string, unknown>;
  for (const name of ["lineCap", "lineJoin", "lineWidth", "strokeStyle", "fillStyle"]) {
    Object.defineProperty(ctx, name, {
      get: () => state[name],
      set: (value: unknown) => {
        state[name] = value;
        ops.push({ op: "set", name, value });
      },
    });
  }
  return { ctx: ctx as unknown as DrawingContext, ops };
}
