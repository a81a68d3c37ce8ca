// One redraw of the overlay: the whole scene painted afresh, scaled to the
// canvas height (a width is given in pixels of a 1,080-pixel-high screen).
import type { OverlayScene } from "./scene";

export const REFERENCE_HEIGHT = 1080;

/** The part of CanvasRenderingContext2D the overlay draws with. */
export type DrawingContext = Pick<
  CanvasRenderingContext2D,
  | "clearRect"
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "arc"
  | "fill"
  | "stroke"
  | "createRadialGradient"
  | "lineCap"
  | "lineJoin"
  | "lineWidth"
  | "strokeStyle"
  | "fillStyle"
>;

/** Where a stroke's outline is traced: the context itself or a Path2D. */
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, radius: number, startAngle: number, endAngle: number): void;
}

type StrokeLike = OverlayScene["strokes"][number];

/**
 * Traces a stroke from point `from` on: a move to its first point and lines
 * to the others; a lone point adds a full circle of radius
 * max(1, width × scale / 2) starting at angle 0.
 */
function traceStroke(sink: PathSink, stroke: StrokeLike, width: number, height: number, scale: number, from: number): void {
  const points = stroke.points;
  if (from === 0) sink.moveTo(points[0].x * width, points[0].y * height);
  for (let i = Math.max(1, from); i < points.length; i++) sink.lineTo(points[i].x * width, points[i].y * height);
  if (points.length === 1) {
    sink.arc(points[0].x * width, points[0].y * height, Math.max(1, (stroke.width * scale) / 2), 0, Math.PI * 2);
  }
}

/**
 * Keeps each stroke's traced path between redraws, so a redraw issues one
 * stroke call per stroke instead of one call per point. A path is extended
 * when its stroke got more points and traced afresh when the canvas size
 * changed or a lone point (drawn with its circle) got company.
 */
export class StrokePaths<P extends PathSink = Path2D> {
  private cache = new WeakMap<StrokeLike, { path: P; count: number; width: number; height: number }>();

  constructor(private readonly makePath: () => P) {}

  pathFor(stroke: StrokeLike, width: number, height: number, scale: number): P {
    const count = stroke.points.length;
    const cached = this.cache.get(stroke);
    if (cached && cached.width === width && cached.height === height) {
      if (cached.count === count) return cached.path;
      if (cached.count > 1 && count > cached.count) {
        traceStroke(cached.path, stroke, width, height, scale, cached.count);
        cached.count = count;
        return cached.path;
      }
    }
    const path = this.makePath();
    traceStroke(path, stroke, width, height, scale, 0);
    this.cache.set(stroke, { path, count, width, height });
    return path;
  }
}

export function drawScene(
  ctx: DrawingContext | null,
  width: number,
  height: number,
  scene: Pick<OverlayScene, "strokes" | "laser">,
  paths?: StrokePaths<PathSink>,
): void {
  if (!ctx) return;
  ctx.clearRect(0, 0, width, height);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  const scale = height / REFERENCE_HEIGHT;

  for (const stroke of scene.strokes) {
    if (stroke.points.length === 0) continue;
    ctx.strokeStyle = stroke.color;
    ctx.fillStyle = stroke.color;
    ctx.lineWidth = Math.max(1, stroke.width * scale);
    if (paths) {
      const path = paths.pathFor(stroke, width, height, scale) as unknown as Path2D;
      if (stroke.points.length === 1) ctx.fill(path);
      ctx.stroke(path);
      continue;
    }
    ctx.beginPath();
    traceStroke(ctx, stroke, width, height, scale, 0);
    // A lone point is a disc: the circle is filled, then its outline stroked.
    if (stroke.points.length === 1) ctx.fill();
    ctx.stroke();
  }

  const laser = scene.laser;
  if (laser) {
    const x = laser.x * width;
    const y = laser.y * height;
    const u = Math.max(6, 14 * scale);
    const halo = ctx.createRadialGradient(x, y, 0, x, y, 2.2 * u);
    halo.addColorStop(0, laser.color);
    halo.addColorStop(0.35, `${laser.color}99`);
    halo.addColorStop(1, `${laser.color}00`);
    ctx.fillStyle = halo;
    ctx.beginPath();
    ctx.arc(x, y, 2.2 * u, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = laser.color;
    ctx.beginPath();
    ctx.arc(x, y, 0.45 * u, 0, Math.PI * 2);
    ctx.fill();
  }
}
