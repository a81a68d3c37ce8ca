// The overlay's drawing on a real 2-D canvas (headless Debian Chromium): the
// pixel sizes that the drawing rules promise.
import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { type Browser, chromium, type Page } from "playwright-core";
import ts from "typescript";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const CHROMIUM = process.env.KESTOVA_CHROMIUM ?? "/usr/bin/chromium";
const haveChromium = existsSync(CHROMIUM);

const drawSource = ts
  .transpileModule(readFileSync(fileURLToPath(new URL("./draw.ts", import.meta.url)), "utf8"), {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  })
  .outputText.replace(/^export /gm, "");

interface Probe {
  height: number;
  strokes: Array<{ width: number; points: Array<{ x: number; y: number }> }>;
  laser: { x: number; y: number } | null;
  kept: boolean;
  /** Counts pixels along one row (or column) whose alpha passes `min`. */
  line: { row?: number; column?: number; from: number; to: number; min: number };
}

async function countPixels(page: Page, probe: Probe): Promise<number> {
  return page.evaluate(
    ({ code, probe }) => {
      // The drawing module's bundled code, run inside the page it draws in.
      // eslint-disable-next-line @typescript-eslint/no-implied-eval
      const { drawScene, StrokePaths } = new Function(`${code}; return { drawScene, StrokePaths };`)();
      const canvas = document.createElement("canvas");
      canvas.width = 400;
      canvas.height = probe.height;
      const ctx = canvas.getContext("2d")!;
      const scene = {
        strokes: probe.strokes.map((s, i) => ({ id: `s${i}`, color: "#ff0000", ...s })),
        laser: probe.laser && { ...probe.laser, color: "#ff0000" },
      };
      drawScene(ctx, canvas.width, canvas.height, scene, probe.kept ? new StrokePaths(() => new Path2D()) : undefined);
      const { row, column, from, to, min } = probe.line;
      const data = row !== undefined ? ctx.getImageData(from, row, to - from, 1).data : ctx.getImageData(column!, from, 1, to - from).data;
      let n = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] >= min) n++;
      return n;
    },
    { code: drawSource, probe },
  );
}

describe.skipIf(!haveChromium)("overlay drawing on a real canvas", () => {
  let browser: Browser;
  let page: Page;
  beforeAll(async () => {
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
    });
    page = await browser.newPage();
    await page.setContent("<body></body>");
  }, 30_000);
  afterAll(async () => {
    await browser?.close();
  });

  it.each([
    { kept: false, height: 1080, diameter: 8 },
    { kept: true, height: 1080, diameter: 8 },
    { kept: false, height: 2160, diameter: 16 },
  ])(
    "a one-point stroke of width 4 is a disc $diameter pixels across on $height (kept paths $kept)",
    async ({ kept, height, diameter }) => {
      const n = await countPixels(page, {
        height,
        kept,
        strokes: [{ width: 4, points: [{ x: 0.5, y: 0.5 }] }],
        laser: null,
        line: { row: height / 2, from: 150, to: 250, min: 128 },
      });
      expect(n).toBe(diameter);
    },
  );

  it.each([
    { kept: false, height: 1080, thickness: 4 },
    { kept: false, height: 2160, thickness: 8 },
    { kept: true, height: 2160, thickness: 8 },
  ])("a stroke of width 4 is $thickness pixels wide on $height (kept paths $kept)", async ({ kept, height, thickness }) => {
    const y = 0.5; // an even width along a pixel boundary covers whole rows
    const n = await countPixels(page, {
      height,
      kept,
      strokes: [
        {
          width: 4,
          points: [
            { x: 0.1, y },
            { x: 0.9, y },
          ],
        },
      ],
      laser: null,
      line: { column: 200, from: height / 2 - 20, to: height / 2 + 20, min: 128 },
    });
    expect(n).toBe(thickness);
  });

  it("gives the laser on 2,160 pixels a halo of radius 61.6 and an opaque core of radius 12.6", async () => {
    const probe = (min: number) =>
      countPixels(page, {
        height: 2160,
        kept: false,
        strokes: [],
        laser: { x: 0.5, y: 0.5 },
        line: { row: 1080, from: 100, to: 300, min },
      });
    const halo = await probe(1);
    const core = await probe(255);
    // Diameters 123.2 and 25.2: the halo fades to alpha 0 at its rim and the
    // core's anti-aliased edge is not fully opaque, so each counts a little less.
    expect(halo).toBeGreaterThanOrEqual(120);
    expect(halo).toBeLessThanOrEqual(124);
    expect(core).toBeGreaterThanOrEqual(24);
    expect(core).toBeLessThanOrEqual(25);
  });
});
