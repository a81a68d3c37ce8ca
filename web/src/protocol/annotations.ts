// Annotation messages of the "tools" data channel, as the overlay page reads
// them. Positions are fractions of the overlay's size (0..1); widths are
// pixels of a screen 1,080 pixels high.
import { POINTS_PER_MESSAGE, STROKE_ID_MAX, WIDTH_MAX, WIDTH_MIN } from "./limits";

export interface Point {
  x: number;
  y: number;
}

export type AnnotationMessage =
  | { kind: "stroke"; id: string; color: string; width: number; points: Point[] }
  | { kind: "laser"; x: number; y: number; color: string }
  | { kind: "laser_hide" }
  | { kind: "undo" }
  | { kind: "clear" };

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** "#" followed by exactly six hexadecimal digits, in either case. */
export function isColor(value: unknown): value is string {
  return typeof value === "string" && COLOR.test(value);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/**
 * Checks one "pen" payload. Answers the message in its normalised form (id
 * cut, width and points clamped, at most 512 points), or null when the
 * overlay ignores it.
 */
export function parseAnnotation(value: unknown): AnnotationMessage | null {
  if (typeof value !== "object" || value === null) return null;
  const m = value as Record<string, unknown>;
  switch (m.kind) {
    case "clear":
    case "undo":
    case "laser_hide":
      return { kind: m.kind };
    case "laser": {
      const { x, y, color } = m;
      if (!isFiniteNumber(x) || !isFiniteNumber(y) || x < 0 || x > 1 || y < 0 || y > 1) return null;
      if (!isColor(color)) return null;
      return { kind: "laser", x, y, color };
    }
    case "stroke":
      return parseStroke(m);
    default:
      return null;
  }
}

function parseStroke(m: Record<string, unknown>): AnnotationMessage | null {
  if (typeof m.id !== "string") return null;
  const id = m.id.slice(0, STROKE_ID_MAX);
  if (id.length === 0) return null;
  if (!isColor(m.color)) return null;
  if (!isFiniteNumber(m.width)) return null;
  const width = clamp(m.width, WIDTH_MIN, WIDTH_MAX);
  if (!Array.isArray(m.points) || m.points.length === 0) return null;
  const count = Math.min(m.points.length, POINTS_PER_MESSAGE);
  const points: Point[] = new Array<Point>(count);
  for (let i = 0; i < count; i++) {
    const p: unknown = m.points[i];
    if (typeof p !== "object" || p === null) return null;
    const { x, y } = p as Record<string, unknown>;
    if (!isFiniteNumber(x) || !isFiniteNumber(y)) return null;
    points[i] = { x: clamp(x, 0, 1), y: clamp(y, 0, 1) };
  }
  return { kind: "stroke", id, color: m.color, width, points };
}
