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

export function drawScene(ctx: DrawingContext | null, width: number, height: number, scene: OverlayScene): void {
  if (!ctx) return;
  ctx.clearRect(0, 0, width, height);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  const scale = height / REFERENCE_HEIGHT;

  for (const stroke of scene.strokes) {
    const points = stroke.points;
    if (points.length === 0) continue;
    ctx.strokeStyle = stroke.color;
    ctx.fillStyle = stroke.color;
    ctx.lineWidth = Math.max(1, stroke.width * scale);
    ctx.beginPath();
    const first = points[0]!;
    ctx.moveTo(first.x * width, first.y * height);
    for (let i = 1; i < points.length; i++) ctx.lineTo(points[i]!.x * width, points[i]!.y * height);
    if (points.length === 1) {
      // A lone point is a disc: the circle is filled, then its outline stroked.
      ctx.arc(first.x * width, first.y * height, Math.max(1, (stroke.width * scale) / 2), 0, Math.PI * 2);
      ctx.fill();
    }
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
