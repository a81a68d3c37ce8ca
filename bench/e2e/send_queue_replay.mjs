// Replays the agent page's send-queue estimate from outside the page: the
// benchmark records in the page every send on "frames" (bytes,
// bufferedAmount after it), every getStats() call and its answer (the
// transport counters, bufferedAmount) and bufferedAmount every 20 ms; this
// module runs the page's own SendQueue source on those inputs, with the
// recorded clock as performance.now() and the recorded calls as its timer, and
// returns what bytes() answered at each moment. The page needs no test hook:
// the estimate is the same code on the same inputs.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import ts from "typescript";

/** Loads SendQueue from the sendQueue.ts at `source` (and its ../shared/timers.ts). */
async function loadSendQueue(source) {
  const dir = mkdtempSync(join(tmpdir(), "kestova-replay-"));
  try {
    const js = (path) =>
      ts.transpileModule(readFileSync(path, "utf8"), {
        compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
      }).outputText;
    writeFileSync(join(dir, "timers.mjs"), js(join(dirname(source), "..", "shared", "timers.ts")));
    writeFileSync(join(dir, "sendQueue.mjs"), js(source).replace(/from "\.\.\/shared\/timers"/g, 'from "./timers.mjs"'));
    return (await import(join(dir, "sendQueue.mjs"))).SendQueue;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const settle = () => new Promise((r) => setImmediate(r));

/**
 * events: ["send", t, bytes, bufferedAfter] | ["call", t] |
 * ["answer", t, buffered, [bytesSent, packetsSent] | null] | ["fail", t] | ["tick", t, buffered],
 * in the page's order. Returns { ticks: [t, estimate][], sends: [t, estimate][], unmatched }:
 * unmatched counts recorded calls the replayed queue did not make (0 when the replay follows the page).
 */
export async function replayEstimate(source, events) {
  const SendQueue = await loadSendQueue(source);
  const saved = globalThis.performance;
  let now = 0;
  globalThis.performance = { now: () => now };
  try {
    const channel = { bufferedAmount: 0 };
    let timer = null;
    const timers = {
      setTimeout: (cb) => (timer = { cb }),
      clearTimeout: (h) => {
        if (timer === h) timer = null;
      },
    };
    const answers = [];
    const source = {
      getStats: () =>
        new Promise((resolve, reject) => {
          answers.push({ resolve, reject });
        }),
    };
    let queue = null;
    let unmatched = 0;
    const ticks = [];
    const sends = [];
    for (const e of events) {
      now = e[1];
      if (e[0] === "send") {
        channel.bufferedAmount = e[3];
        if (!queue) continue;
        queue.sent(e[2]);
        sends.push([now, queue.bytes()]);
      } else if (e[0] === "call") {
        if (!queue) queue = new SendQueue(channel, source, () => {}, timers);
        else if (timer) {
          const t = timer;
          timer = null;
          t.cb();
        } else unmatched++;
      } else if (e[0] === "answer") {
        channel.bufferedAmount = e[2];
        const a = answers.shift();
        if (!a) continue;
        a.resolve(new Map(e[3] ? [["t", { type: "transport", bytesSent: e[3][0], packetsSent: e[3][1] }]] : []));
        await settle();
      } else if (e[0] === "fail") {
        answers.shift()?.reject(new Error("getStats failed"));
        await settle();
      } else if (e[0] === "tick") {
        channel.bufferedAmount = e[2];
        if (queue) ticks.push([now, queue.bytes()]);
      }
    }
    queue?.stop();
    return { ticks, sends, unmatched };
  } finally {
    globalThis.performance = saved;
  }
}
