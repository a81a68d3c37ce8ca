#!/usr/bin/env node
// Page benchmarks, reported and never judged:
//  1. the frame relay's own code per packet against one ArrayBuffer copy of
//     the same size, in Node with a counting data channel and a settled
//     promise for frame_ack: the relay's JavaScript alone. The relay in the
//     real engine, with a real data channel and frame_ack over the real
//     bridge, is measured by bench/bridge;
//  2. one overlay redraw of 200 strokes of 4,000 points on a 1920×1080
//     canvas, in headless Debian Chromium (a real 2-D canvas), when it can be
//     started.
// Usage: node bench/web/run.mjs [--quick]
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const require = createRequire(import.meta.url);
const ts = require("typescript");
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const quick = process.argv.includes("--quick");

function transpile(path) {
  const source = readFileSync(join(root, path), "utf8");
  return ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, verbatimModuleSyntax: true },
  }).outputText;
}

/**
 * Transpiles a page module and every module it imports by a relative path
 * into `dir`, keeping their layout; answers the entry's file.
 */
function transpileTree(entry, dir) {
  const done = new Set();
  const visit = (path) => {
    if (done.has(path)) return;
    done.add(path);
    const code = transpile(path).replace(/(from\s+|import\s+)"(\.{1,2}\/[^"]+)"/g, (_, lead, spec) => {
      visit(join(dirname(path), spec) + ".ts");
      return `${lead}"${spec}.mjs"`;
    });
    const out = join(dir, path.replace(/\.ts$/, ".mjs"));
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, code);
  };
  visit(entry);
  return join(dir, entry.replace(/\.ts$/, ".mjs"));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// ---- 1. frame relay ---------------------------------------------------------
async function benchFrameRelay() {
  const dir = mkdtempSync(join(tmpdir(), "kestova-bench-"));
  try {
    const file = transpileTree("web/src/relays/frameRelay.ts", dir);
    const { startFrameRelay } = await import(pathToFileURL(file).href);
    const resolved = Promise.resolve(null);
    const host = {
      invoke: () => resolved,
      createChannel: (onmessage) => ({ onmessage }),
    };
    const frames = {
      readyState: "open",
      bufferedAmount: 0,
      bufferedAmountLowThreshold: 0,
      sent: 0,
      send() {
        this.sent++;
      },
      addEventListener() {},
    };
    // A transport whose counters never change: the relay's queue measure
    // then costs what it does on a link that keeps up.
    const peer = { getStats: () => Promise.resolve(new Map()) };
    const relay = startFrameRelay(host, frames, peer);
    const rounds = quick ? 5 : 15;
    const perRound = quick ? 2000 : 20000;
    console.log("frame relay code alone (Node, no engine, no data channel, no bridge): per packet against one ArrayBuffer copy (median of rounds)");
    console.log("  (not the relay's real cost: bench/bridge measures that in the engine, frame_ack crossings included)");
    let sink = 0;
    const warm = new Uint8Array(1024);
    for (let i = 0; i < perRound; i++) {
      relay.frameChannel.onmessage(warm);
      sink += warm.slice(0).byteLength;
    }
    await new Promise((done) => setImmediate(done));
    for (const size of [1024, 16 * 1024, 64 * 1024, 98_304]) {
      const packets = Array.from({ length: 64 }, () => new Uint8Array(size));
      const relayTimes = [];
      const copyTimes = [];
      for (let r = 0; r < rounds; r++) {
        let t = performance.now();
        for (let i = 0; i < perRound; i++) relay.frameChannel.onmessage(packets[i & 63]);
        relayTimes.push(((performance.now() - t) * 1e6) / perRound);
        t = performance.now();
        for (let i = 0; i < perRound; i++) sink += packets[i & 63].slice(0).byteLength;
        copyTimes.push(((performance.now() - t) * 1e6) / perRound);
        await new Promise((done) => setImmediate(done)); // let the acknowledgement promises settle
      }
      const relayNs = median(relayTimes);
      const copyNs = median(copyTimes);
      console.log(
        `  ${String(size).padStart(6)} B: relay ${relayNs.toFixed(0).padStart(6)} ns, copy ${copyNs
          .toFixed(0)
          .padStart(6)} ns, relay/copy ${(relayNs / copyNs).toFixed(2)}`,
      );
    }
    relay.stop(); // its queue measure polls the transport while bytes wait
    if (frames.sent === 0 || sink === 0) throw new Error("the relay forwarded nothing");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- 2. overlay redraw ------------------------------------------------------
async function benchOverlayRedraw() {
  let chromium;
  try {
    ({ chromium } = require("playwright-core"));
  } catch {
    console.log("overlay redraw: skipped (playwright-core is not installed)");
    return;
  }
  const executablePath = process.env.KESTOVA_CHROMIUM ?? "/usr/bin/chromium";
  let browser;
  try {
    browser = await chromium.launch({
      executablePath,
      headless: true,
      args: process.getuid?.() === 0 ? ["--no-sandbox"] : [],
    });
  } catch (error) {
    console.log(`overlay redraw: skipped (Chromium did not start: ${String(error).split("\n")[0]})`);
    return;
  }
  try {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1 });
    await page.setContent('<canvas id="board" width="1920" height="1080"></canvas>');
    const draw = transpile("web/src/overlay/draw.ts").replace(/^export /gm, "");
    const frames = quick ? 3 : 30;
    const result = await page.evaluate(
      ({ code, frames }) => {
        const { drawScene, StrokePaths } = new Function(`${code}; return { drawScene, StrokePaths };`)();
        const board = document.getElementById("board");
        const ctx = board.getContext("2d");
        const strokes = [];
        for (let s = 0; s < 200; s++) {
          const points = [];
          for (let i = 0; i < 4000; i++) {
            const t = i / 4000;
            points.push({ x: (t + s / 200) % 1, y: 0.5 + 0.45 * Math.sin(t * 40 + s) });
          }
          strokes.push({ id: `s${s}`, color: s % 2 ? "#ff3b30" : "#22d3ee", width: 4, points });
        }
        const scene = { strokes, laser: { x: 0.5, y: 0.5, color: "#22d3ee" } };
        const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
        // One redraw: the time of the drawing calls, and the time until the
        // canvas has been rasterised (a one-pixel read forces it).
        const measure = (paths) => {
          const calls = [];
          const total = [];
          for (let f = 0; f < frames; f++) {
            const t0 = performance.now();
            drawScene(ctx, board.width, board.height, scene, paths);
            const t1 = performance.now();
            ctx.getImageData(0, 0, 1, 1);
            calls.push(t1 - t0);
            total.push(performance.now() - t0);
          }
          return { calls: med(calls), total: med(total) };
        };
        const direct = measure(undefined);
        const paths = new StrokePaths(() => new Path2D());
        const t0 = performance.now();
        drawScene(ctx, board.width, board.height, scene, paths);
        const firstKept = performance.now() - t0;
        const kept = measure(paths);
        return { direct, firstKept, kept };
      },
      { code: draw, frames },
    );
    const version = browser.version();
    const f = (ms) => `${ms.toFixed(2)} ms`;
    console.log(`overlay redraw: 200 strokes × 4,000 points at 1920×1080, Chromium ${version} headless (software raster)`);
    console.log(`  traced per redraw: drawing calls ${f(result.direct.calls)}, with rasterisation ${f(result.direct.total)}`);
    console.log(
      `  kept paths (the page's mode): first redraw's calls ${f(result.firstKept)}, then calls ${f(result.kept.calls)}, ` +
        `with rasterisation ${f(result.kept.total)} (medians); one frame is 16.7 ms`,
    );
  } finally {
    await browser.close();
  }
}

await benchFrameRelay();
await benchOverlayRedraw();
