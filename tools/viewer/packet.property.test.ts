// Property tests of the viewer's frame-packet reader: any bytes at all, and
// packets written by the writer, cut, extended or with one byte changed.
import fc from "fast-check";
import { describe, expect, it } from "vitest";

// @ts-expect-error plain ES module of the viewer
import { ENTRY_HEADER_SIZE, HEADER_SIZE, parseFramePacket, writeFramePacket } from "./packet.mjs";

// Generous, so that a loaded machine does not cut a run of many cases short.
const PROPERTY_TIMEOUT_MS = 120_000;

interface Region {
  x: number;
  y: number;
  width: number;
  height: number;
  jpeg: Uint8Array;
}

const u16 = fc.integer({ min: 0, max: 0xffff });
const region: fc.Arbitrary<Region> = fc.record({ x: u16, y: u16, width: u16, height: u16, jpeg: fc.uint8Array({ maxLength: 300 }) });
const packet = fc.record({ width: u16, height: u16, keyframe: fc.boolean(), regions: fc.array(region, { maxLength: 6 }) });

const written = (p: { width: number; height: number; keyframe: boolean; regions: Region[] }): ArrayBuffer =>
  writeFramePacket(p.width, p.height, p.keyframe, p.regions);
const plain = (r: Region) => [r.x, r.y, r.width, r.height, [...r.jpeg]];

describe("parseFramePacket under any input", () => {
  it(
    "never throws, and what it accepts accounts for every byte",
    () => {
      fc.assert(
        fc.property(fc.uint8Array({ maxLength: 200 }), fc.boolean(), (bytes, magic) => {
          // Half of the inputs carry a valid magic and version, so the reader gets past its first test.
          if (magic && bytes.length >= 3) bytes.set([0x4b, 0x56, 1]);
          const p = parseFramePacket(bytes.buffer);
          if (p === null) return;
          const used = HEADER_SIZE + p.regions.reduce((n: number, r: Region) => n + ENTRY_HEADER_SIZE + r.jpeg.byteLength, 0);
          expect(used).toBe(bytes.byteLength);
          for (const r of p.regions) expect(r.jpeg.buffer).toBe(bytes.buffer);
        }),
        { numRuns: 2000 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "gives back exactly what the writer wrote",
    () => {
      fc.assert(
        fc.property(packet, (p) => {
          const parsed = parseFramePacket(written(p));
          expect(parsed).not.toBeNull();
          expect([parsed.width, parsed.height, parsed.keyframe]).toEqual([p.width, p.height, p.keyframe]);
          expect(parsed.regions.map(plain)).toEqual(p.regions.map(plain));
        }),
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "refuses every packet that is cut short or has bytes after its last entry",
    () => {
      fc.assert(
        fc.property(packet, fc.nat(), fc.uint8Array({ minLength: 1, maxLength: 16 }), (p, cut, extra) => {
          const buffer = written(p);
          const short = buffer.slice(0, cut % buffer.byteLength);
          expect(parseFramePacket(short)).toBeNull();
          const long = new Uint8Array(buffer.byteLength + extra.length);
          long.set(new Uint8Array(buffer));
          long.set(extra, buffer.byteLength);
          // Extra bytes can only pass as one more region when the count says so; the count is unchanged here.
          expect(parseFramePacket(long.buffer)).toBeNull();
        }),
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "refuses a wrong magic, version or key-frame flag, whatever follows",
    () => {
      fc.assert(
        fc.property(packet, fc.integer({ min: 0, max: 3 }), fc.integer({ min: 0, max: 255 }), (p, at, value) => {
          const bytes = new Uint8Array(written(p));
          const valid = [[0x4b], [0x56], [1], [0, 1]][at];
          fc.pre(!valid.includes(value));
          bytes[at] = value;
          expect(parseFramePacket(bytes.buffer)).toBeNull();
        }),
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "reads anything that is not an ArrayBuffer as no packet",
    () => {
      fc.assert(
        fc.property(
          fc.oneof(
            fc.anything(),
            fc.uint8Array().map((b) => new Blob([b])),
          ),
          (value) => {
            expect(parseFramePacket(value)).toBeNull();
          },
        ),
      );
    },
    PROPERTY_TIMEOUT_MS,
  );
});
