// The overlay's state: the strokes (oldest first, at most 200) and the laser
// point. It lives as long as the overlay page; only "clear" empties it.
import { parseAnnotation, type Point } from "../protocol/annotations";
import { POINTS_PER_STROKE, STROKES_KEPT } from "../protocol/limits";

export interface Stroke {
  id: string;
  color: string;
  width: number;
  points: Point[];
}

export interface LaserPoint {
  x: number;
  y: number;
  color: string;
}

export class OverlayScene {
  strokes: Stroke[] = [];
  laser: LaserPoint | null = null;

  /** Applies one "pen" payload; answers whether a redraw is needed. */
  apply(payload: unknown): boolean {
    const message = parseAnnotation(payload);
    if (!message) return false;
    switch (message.kind) {
      case "clear":
        this.strokes = [];
        this.laser = null;
        return true;
      case "undo":
        this.strokes.pop();
        return true;
      case "laser_hide":
        this.laser = null;
        return true;
      case "laser":
        this.laser = { x: message.x, y: message.y, color: message.color };
        return true;
      case "stroke": {
        const existing = this.strokes.find((s) => s.id === message.id);
        if (existing) {
          const room = POINTS_PER_STROKE - existing.points.length;
          for (let i = 0; i < room && i < message.points.length; i++) existing.points.push(message.points[i]);
        } else {
          if (this.strokes.length >= STROKES_KEPT) this.strokes.shift();
          this.strokes.push({
            id: message.id,
            color: message.color,
            width: message.width,
            points: message.points.slice(0, POINTS_PER_STROKE),
          });
        }
        return true;
      }
    }
  }
}
