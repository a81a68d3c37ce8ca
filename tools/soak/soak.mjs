// The congested soak (started by run.sh inside the private namespace and X
// display): the real agent and the development server here, the viewer in a
// second namespace behind kestova-link's shaped link, and an X client whose
// picture keeps changing. For the whole run it clicks the X client's marker
// from the viewer every few seconds and times how long the new marker colour
// takes to show in the viewer's picture. Every sample it prints: frames per
// second drawn in the viewer, the share of JPEG regions at the congested
// quality, input-to-picture p50/p95, the RSS of the agent's process tree and
// the link's counters.
//
// Fails on: the tree's RSS above its first sample by more than --rss-growth
// MiB (default 96); no frame drawn for --stall seconds (default 10), or a
// marker change not seen within --input-timeout seconds (default 30) (a
// stuck stream); fewer button
// presses at the X client than clicks sent (a lost input event); the agent
// exiting.
import { spawn } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";

import { goLive, sleep, startEnvironment, viewerState, waitFor } from "../e2e/harness.mjs";
import { processTree } from "../e2e/process-tree.mjs";

const { values: opt } = parseArgs({
  options: {
    duration: { type: "string", default: "60" },
    sample: { type: "string", default: "60" },
    delay: { type: "string", default: "40" },
    jitter: { type: "string", default: "10" },
    loss: { type: "string", default: "1" },
    rate: { type: "string", default: "2000" },
    "rss-growth": { type: "string", default: "96" },
    stall: { type: "string", default: "10" },
    "input-timeout": { type: "string", default: "30" },
    "probe-every": { type: "string", default: "2000" },
  },
});
const DURATION_MS = Number(opt.duration) * 1000;
const SAMPLE_MS = Number(opt.sample) * 1000;
const RSS_GROWTH_MIB = Number(opt["rss-growth"]);
const STALL_MS = Number(opt.stall) * 1000;
const INPUT_TIMEOUT_MS = Number(opt["input-timeout"]) * 1000;
const PROBE_EVERY_MS = Number(opt["probe-every"]);
// The probe window: a marker on its left half, moving stripes on its right.
const PROBE = { x: 1240, y: 520, width: 480, height: 320 };
// The marker's colours in the order presses step through them (xprobe soak).
const MARKS = [
  [255, 0, 0],
  [0, 255, 0],
  [0, 0, 255],
  [255, 255, 255],
];
const STREAM_QUALITY = { normal: 62, congested: 42 };

function fail(text) {
  throw new Error(`soak: ${text}`);
}

// ---- the shaped link ----------------------------------------------------

function startLink() {
  const args = ["--delay", opt.delay, "--jitter", opt.jitter, "--loss", opt.loss, "--rate", opt.rate];
  const child = spawn(process.env.KESTOVA_LINK, args, { stdio: ["ignore", "pipe", "pipe"] });
  const link = { child, lines: [], pid: 0 };
  child.stdout.on("data", (c) => link.lines.push(...c.toString().split("\n").filter(Boolean)));
  child.stderr.on("data", (c) => process.stderr.write(c));
  return waitFor(
    () => {
      if (child.exitCode !== null) fail(`kestova-link exited (${child.exitCode})`);
      const m = link.lines.map((l) => /^ready (\d+)$/.exec(l)).find(Boolean);
      if (m) link.pid = Number(m[1]);
      return m ? link : null;
    },
    "the shaped link",
    10000,
  );
}

/** The link's latest counters: {"a>b": {...}, "b>a": {...}}. */
async function linkCounters(link) {
  const from = link.lines.length;
  link.child.kill("SIGUSR1");
  await waitFor(() => link.lines.slice(from).filter((l) => l.startsWith("link ")).length >= 2, "the link's counters", 3000, 20);
  const out = {};
  for (const l of link.lines.slice(from)) {
    const m = /^link (\S+) sent (\d+) lost (\d+) overflow (\d+) bytes (\d+)$/.exec(l);
    if (m) out[m[1]] = { sent: Number(m[2]), lost: Number(m[3]), overflow: Number(m[4]), bytes: Number(m[5]) };
  }
  return out;
}

// ---- the agent's process tree ------------------------------------------

function treeRssKiB(root) {
  const tree = processTree(root);
  let kib = 0;
  for (const pid of tree) {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) kib += Number(m[1]);
    } catch {
      // gone
    }
  }
  return { kib, processes: tree.length };
}

// ---- in the viewer: JPEG quality of every region --------------------------

/** Installed in the viewer page: counts the regions of each packet on "frames" by their JPEG quality. */
const qualityCounter = ([normal, congested]) => {
  // The IJG scaling of the standard luminance table (ITU T.81 Annex K).
  const STD = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22,
    37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
  ];
  const tableSum = (q) => {
    const scale = q < 50 ? Math.floor(5000 / q) : 200 - 2 * q;
    return STD.reduce((a, v) => a + Math.min(255, Math.max(1, Math.floor((v * scale + 50) / 100))), 0);
  };
  const sums = { normal: tableSum(normal), congested: tableSum(congested) };
  const lumaSum = (jpeg) => {
    for (let i = 2; i + 4 < jpeg.length;) {
      if (jpeg[i] !== 0xff) return -1;
      const marker = jpeg[i + 1];
      const length = (jpeg[i + 2] << 8) | jpeg[i + 3];
      if (marker === 0xdb) {
        for (let p = i + 4; p < i + 2 + length; p += 65) {
          if (jpeg[p] === 0) return jpeg.subarray(p + 1, p + 65).reduce((a, v) => a + v, 0);
        }
      }
      if (marker === 0xda) return -1;
      i += 2 + length;
    }
    return -1;
  };
  const counts = { normal: 0, congested: 0, other: 0 };
  const hooked = new WeakSet();
  const hook = async () => {
    const channel = window.kestovaViewer.state.channels.frames;
    if (!channel || hooked.has(channel)) return;
    hooked.add(channel);
    const { parseFramePacket } = await import(new URL("packet.mjs", location.href).href);
    channel.addEventListener("message", (e) => {
      const packet = e.data instanceof ArrayBuffer ? parseFramePacket(e.data) : null;
      for (const r of packet?.regions ?? []) {
        const s = lumaSum(r.jpeg);
        counts[s === sums.normal ? "normal" : s === sums.congested ? "congested" : "other"]++;
      }
    });
  };
  window.__soakQuality = { counts, hook };
  return hook();
};

// ---- figures ----------------------------------------------------------------

const percentile = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] : NaN);
const mib = (kib) => (kib / 1024).toFixed(1);

async function main() {
  for (const v of ["KESTOVA_AGENT", "KESTOVA_XPROBE", "KESTOVA_LINK"]) if (!process.env[v]) fail(`${v} is not set`);
  const link = await startLink();
  const wrapDir = mkdtempSync(join(tmpdir(), "kestova-soak-"));
  const browser = join(wrapDir, "chromium");
  writeFileSync(browser, `#!/bin/sh\nexec nsenter --net=/proc/${link.pid}/ns/net /usr/bin/chromium "$@"\n`);
  chmodSync(browser, 0o755);

  let envr;
  try {
    envr = await startEnvironment({ browser });
    await envr.withDump(() => soak(envr, link));
  } finally {
    await envr?.stop();
    link.child.kill("SIGTERM");
    rmSync(wrapDir, { recursive: true, force: true });
  }
}

async function soak(envr, link) {
  const probe = envr.spawn("xprobe", envr.xprobe, ["soak", ...[PROBE.x, PROBE.y, PROBE.width, PROBE.height].map(String)]);
  const ready = await probe.waitLine(/^ready (-?\d+) (-?\d+)$/);
  const marker = { x: Number(ready[1]) + Math.round(PROBE.width / 4), y: Number(ready[2]) + Math.round(PROBE.height / 2) };
  process.stdout.write(
    `soak: link delay ${opt.delay} ms ± ${opt.jitter} ms, loss ${opt.loss} %, rate ${opt.rate} kbit/s; ${opt.duration} s, a sample every ${opt.sample} s; RSS growth bound ${RSS_GROWTH_MIB} MiB\n`,
  );
  await goLive(envr);
  await envr.viewer.bringToFront();
  await waitFor(async () => (await viewerState(envr)).frames.drawn > 0, "a first frame in the viewer", 30000);
  await envr.viewer.evaluate(qualityCounter, [STREAM_QUALITY.normal, STREAM_QUALITY.congested]);

  const screen = await envr.viewer.evaluate(() => [window.kestovaViewer.state.frames.width, window.kestovaViewer.state.frames.height]);
  const agentPid = envr.agent.child.pid;
  const start = Date.now();
  const end = start + DURATION_MS;
  let clicks = 0;
  let latencies = [];
  const allLatencies = [];
  let lastDrawn = 0;
  let lastDrawnAt = Date.now();
  let baseline = null;
  let previous = { at: start, drawn: (await viewerState(envr)).frames.drawn, counts: { normal: 0, congested: 0, other: 0 } };
  let nextSample = start + SAMPLE_MS;
  let peakKiB = 0;

  const checkFlowing = async () => {
    if (envr.agent.exited) fail(`the agent exited: ${JSON.stringify(envr.agent.exited)}`);
    const drawn = (await viewerState(envr)).frames.drawn;
    if (drawn !== lastDrawn) {
      lastDrawn = drawn;
      lastDrawnAt = Date.now();
    } else if (Date.now() - lastDrawnAt > STALL_MS) {
      fail(`stuck stream: no frame drawn for ${((Date.now() - lastDrawnAt) / 1000).toFixed(1)} s`);
    }
  };

  const sample = async () => {
    const now = Date.now();
    const state = await viewerState(envr);
    await envr.viewer.evaluate(() => window.__soakQuality.hook());
    const counts = await envr.viewer.evaluate(() => ({ ...window.__soakQuality.counts }));
    const regions = {
      normal: counts.normal - previous.counts.normal,
      congested: counts.congested - previous.counts.congested,
      other: counts.other - previous.counts.other,
    };
    const all = regions.normal + regions.congested + regions.other;
    const fps = ((state.frames.drawn - previous.drawn) * 1000) / (now - previous.at);
    const sorted = [...latencies].sort((a, b) => a - b);
    const rss = treeRssKiB(agentPid);
    peakKiB = Math.max(peakKiB, rss.kib);
    const counters = await linkCounters(link);
    // The part of the "frames" send buffer above the SCTP stack (bufferedAmount); the
    // acknowledgement rule adds what waits below it (bench/e2e/slow_link.mjs shows both).
    const buffered = await envr.main.evaluate(
      "(() => { const c = (window.__kestovaProbe?.channels ?? []).filter((c) => c.label === 'frames').pop(); return c ? c.bufferedAmount : null; })()",
    );
    const kbit = (d) => (((counters[d].bytes - (previous.link?.[d]?.bytes ?? 0)) * 8) / (now - previous.at)).toFixed(0);
    const l = (d) => `${d} ${kbit(d)} kbit/s sent ${counters[d].sent} lost ${counters[d].lost} overflow ${counters[d].overflow}`;
    process.stdout.write(
      `soak t=${Math.round((now - start) / 1000)}s fps=${fps.toFixed(1)} congested=${all ? ((100 * regions.congested) / all).toFixed(1) : "0.0"}% ` +
        `(${regions.congested}/${all} regions${regions.other ? `, ${regions.other} unknown` : ""}) ` +
        `input p50=${percentile(sorted, 50).toFixed(0)}ms p95=${percentile(sorted, 95).toFixed(0)}ms (n=${sorted.length}) ` +
        `rss=${mib(rss.kib)}MiB (${rss.processes} processes) frames-buffered=${buffered}B link ${l("a>b")}; ${l("b>a")}\n`,
    );
    if (baseline === null) baseline = rss.kib;
    else if (rss.kib - baseline > RSS_GROWTH_MIB * 1024)
      fail(`the agent's tree grew from ${mib(baseline)} MiB to ${mib(rss.kib)} MiB (bound ${RSS_GROWTH_MIB} MiB)`);
    previous = { at: now, drawn: state.frames.drawn, counts, link: counters };
    latencies = [];
  };

  while (Date.now() < end) {
    // One probe: a click on the marker, then the marker's next colour in the viewer.
    const box = await envr.viewer.locator("#screen").boundingBox();
    const expected = MARKS[(clicks + 1) % MARKS.length];
    const t0 = performance.now();
    await envr.viewer.mouse.click(box.x + ((marker.x + 0.5) / screen[0]) * box.width, box.y + ((marker.y + 0.5) / screen[1]) * box.height);
    clicks++;
    await envr.viewer
      .waitForFunction(
        ([x, y, c]) =>
          window.kestovaViewer
            .pixel(x, y)
            .slice(0, 3)
            .every((v, i) => Math.abs(v - c[i]) <= 48),
        [marker.x, marker.y, expected],
        { polling: 5, timeout: INPUT_TIMEOUT_MS },
      )
      .catch(() => fail(`stuck stream or lost input: click ${clicks} did not show in the viewer within ${INPUT_TIMEOUT_MS / 1000} s`));
    const ms = performance.now() - t0;
    latencies.push(ms);
    allLatencies.push(ms);
    await checkFlowing();
    const pause = t0 + PROBE_EVERY_MS - performance.now();
    for (let waited = 0; waited < pause; waited += 500) {
      await sleep(Math.min(500, pause - waited));
      await checkFlowing();
      if (Date.now() >= nextSample) {
        await sample();
        nextSample += SAMPLE_MS;
      }
    }
    if (Date.now() >= nextSample) {
      await sample();
      nextSample += SAMPLE_MS;
    }
  }
  if (Date.now() - previous.at > 1000) await sample();

  const presses = () => probe.lines.filter((line) => line.startsWith("press 1 ")).length;
  await waitFor(() => presses() >= clicks, `${clicks} presses at the X client`, 10000).catch(() => {});
  const seen = presses();
  const sorted = allLatencies.sort((a, b) => a - b);
  process.stdout.write(
    `soak done: ${Math.round((Date.now() - start) / 1000)} s, ${clicks} clicks, ${seen} presses seen, input p50=${percentile(sorted, 50).toFixed(0)}ms ` +
      `p95=${percentile(sorted, 95).toFixed(0)}ms, RSS first ${mib(baseline)} MiB, peak ${mib(peakKiB)} MiB\n`,
  );
  if (seen !== clicks) fail(`lost input: ${clicks} clicks sent, ${seen} presses reached the X client`);
}

main().then(
  () => process.exit(0),
  (e) => {
    process.stderr.write(`${e.stack ?? e}\n`);
    process.exit(1);
  },
);
