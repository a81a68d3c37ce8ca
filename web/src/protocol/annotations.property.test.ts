// Property tests of the annotation messages as the overlay reads them, and of
// the overlay's scene under any sequence of them: the caps hold and nothing
// invalid gets in.
import fc from "fast-check";
import { describe, expect, it } from "vitest";

import { OverlayScene } from "../overlay/scene";
import { isColor, parseAnnotation } from "./annotations";
import { POINTS_PER_MESSAGE, POINTS_PER_STROKE, STROKE_ID_MAX, STROKES_KEPT, WIDTH_MAX, WIDTH_MIN } from "./limits";

// Generous, so that a loaded machine does not cut a run of many cases short.
const PROPERTY_TIMEOUT_MS = 120_000;

const number = fc.oneof(fc.double(), fc.double({ min: -0.5, max: 1.5, noNaN: true }), fc.constantFrom(0, 1, Infinity, -Infinity, NaN));
const color = fc.oneof(fc.constantFrom("#00ffff", "#ABCDEF", "#abc", "red", "#1234567", " #123456"), fc.string({ maxLength: 8 }));
const point = fc.oneof(fc.record({ x: number, y: number }), fc.jsonValue(), fc.constant(null));
const stroke = fc.record(
  {
    kind: fc.constant("stroke"),
    id: fc.oneof(fc.constantFrom("s1", "s2", "a".repeat(64) + "x", "a".repeat(64) + "y", ""), fc.string({ maxLength: 70 }), fc.jsonValue()),
    color,
    width: fc.oneof(number, fc.jsonValue()),
    points: fc.oneof(fc.array(fc.record({ x: number, y: number }), { maxLength: 600 }), fc.array(point, { maxLength: 20 }), fc.jsonValue()),
  },
  { requiredKeys: ["kind"] },
);
const laser = fc.record(
  { kind: fc.constant("laser"), x: fc.oneof(number, fc.jsonValue()), y: fc.oneof(number, fc.jsonValue()), color },
  { requiredKeys: ["kind"] },
);
const message = fc.oneof(
  { weight: 4, arbitrary: stroke },
  { weight: 2, arbitrary: laser },
  { weight: 2, arbitrary: fc.record({ kind: fc.constantFrom("laser_hide", "undo", "clear", "Clear", "strokes") }) },
  { weight: 1, arbitrary: fc.jsonValue() },
  { weight: 1, arbitrary: fc.anything() },
);

const inUnit = (v: number) => Number.isFinite(v) && v >= 0 && v <= 1;

describe("parseAnnotation under any input", () => {
  it(
    "never throws, and what it accepts is within every limit",
    () => {
      fc.assert(
        fc.property(message, (value) => {
          const m = parseAnnotation(value);
          if (m === null) return;
          const raw = value as Record<string, unknown>;
          expect(m.kind).toBe(raw.kind);
          if (m.kind === "stroke") {
            expect(m.id.length).toBeGreaterThan(0);
            expect(m.id).toBe((raw.id as string).slice(0, STROKE_ID_MAX));
            expect(isColor(m.color)).toBe(true);
            expect(m.width).toBeGreaterThanOrEqual(WIDTH_MIN);
            expect(m.width).toBeLessThanOrEqual(WIDTH_MAX);
            const given = raw.points as unknown[];
            expect(m.points.length).toBe(Math.min(given.length, POINTS_PER_MESSAGE));
            expect(m.points.every((p) => inUnit(p.x) && inUnit(p.y))).toBe(true);
          } else if (m.kind === "laser") {
            expect(inUnit(m.x) && inUnit(m.y) && isColor(m.color)).toBe(true);
            expect([m.x, m.y]).toEqual([raw.x, raw.y]);
          }
        }),
        { numRuns: 1000 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "accepts a stroke whose first 512 points are valid whatever follows them",
    () => {
      fc.assert(
        fc.property(
          fc.array(
            fc.record({ x: fc.double({ noNaN: true, noDefaultInfinity: true }), y: fc.double({ noNaN: true, noDefaultInfinity: true }) }),
            { minLength: 1, maxLength: 600 },
          ),
          fc.array(fc.jsonValue(), { maxLength: 5 }),
          (points, after) => {
            const head = Array.from({ length: POINTS_PER_MESSAGE }, (_, i) => points[i % points.length]);
            const m = parseAnnotation({ kind: "stroke", id: "s", color: "#123456", width: 4, points: [...head, ...after] });
            expect(m).not.toBeNull();
            if (m?.kind === "stroke") expect(m.points.length).toBe(POINTS_PER_MESSAGE);
          },
        ),
      );
    },
    PROPERTY_TIMEOUT_MS,
  );
});

describe("the overlay scene under any sequence of messages", () => {
  it(
    "keeps at most 200 strokes of at most 4000 valid points, unique ids, and a valid laser or none",
    () => {
      fc.assert(
        fc.property(fc.array(message, { maxLength: 120 }), (messages) => {
          const scene = new OverlayScene();
          for (const m of messages) {
            const before = JSON.stringify([scene.strokes, scene.laser]);
            const redraw = scene.apply(m);
            if (parseAnnotation(m) === null) {
              expect(redraw).toBe(false);
              expect(JSON.stringify([scene.strokes, scene.laser])).toBe(before);
            }
          }
          expect(scene.strokes.length).toBeLessThanOrEqual(STROKES_KEPT);
          expect(new Set(scene.strokes.map((s) => s.id)).size).toBe(scene.strokes.length);
          for (const s of scene.strokes) {
            expect(s.points.length).toBeGreaterThan(0);
            expect(s.points.length).toBeLessThanOrEqual(POINTS_PER_STROKE);
            expect(s.points.every((p) => inUnit(p.x) && inUnit(p.y))).toBe(true);
            expect(isColor(s.color) && s.width >= WIDTH_MIN && s.width <= WIDTH_MAX).toBe(true);
            expect(s.id.length).toBeGreaterThan(0);
            expect(s.id.length).toBeLessThanOrEqual(STROKE_ID_MAX);
          }
          if (scene.laser) expect(inUnit(scene.laser.x) && inUnit(scene.laser.y) && isColor(scene.laser.color)).toBe(true);
        }),
        { numRuns: 500 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );
});
