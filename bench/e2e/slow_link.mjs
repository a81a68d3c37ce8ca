// Bad-link benchmark: the real agent under Xvfb and the development server in
// the private network namespace that in-netns.sh made, the viewer in headless
// Chromium in a second namespace behind kestova-link's shaped link (or beside
// the agent, for the unshaped row). A 400×400 area is redrawn every 16 ms; a
// key sent by the viewer repaints a 240×240 window. Per link it prints:
//   input → picture at the viewer, p50 / p95 (key sent → region drawn over
//   the window); pictures drawn per second; the queue below the agent page's
//   bufferedAmount (bytes the relay handed to "frames" that the viewer has not
//   received, less bufferedAmount), p50 and max; bufferedAmount p50 / max;
//   the whole queue (both together: what the acknowledgement rule bounds to
//   64 KiB plus the packets in flight), p50 / p95; the share of regions at the
//   congested JPEG quality; the page's own estimate of the queue (its
//   SendQueue replayed on the inputs recorded in the page) less the whole
//   queue, p5 / p50 / p95, and the share of the time the two fall on
//   different sides of 64 KiB.
// It prints; it fails only when it cannot measure.
//   slow_link.mjs [--links unshaped,20000/20/0,5000/40/0,2000/40/1]
//                 [--seconds 25] [--runs 1] [--send-queue web/src/peer/sendQueue.ts] [--dump DIR]
// --send-queue: the SendQueue source the agent was built from, for the replay;
// --dump DIR: writes each run's recorded series there as JSON.
// A link is RATE_KBIT/DELAY_MS/LOSS_PERCENT (one way, each direction).
// Needs KESTOVA_AGENT, KESTOVA_PAINTER and KESTOVA_LINK.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";

import { goLive, repo, sleep, startEnvironment, waitFor } from "../../tools/e2e/harness.mjs";
import { replayEstimate } from "./send_queue_replay.mjs";
import { calibratedClock } from "./viewer_probe.mjs";

const { values: opt } = parseArgs({
  options: {
    links: { type: "string", default: "unshaped,20000/20/0,5000/40/0,2000/40/1" },
    seconds: { type: "string", default: "25" },
    runs: { type: "string", default: "1" },
    "send-queue": { type: "string", default: join(repo, "web/src/peer/sendQueue.ts") },
    dump: { type: "string" },
  },
});
const SECONDS = Number(opt.seconds);
const RUNS = Number(opt.runs);
const AREA = { x: 200, y: 200, width: 400, height: 400 };
const KEY_WINDOW = { x: 900, y: 300, width: 240, height: 240 };
const KEY_EVERY_MS = 1000;
const QUALITY = { normal: 62, congested: 42 };
/** The acknowledgement rule's bound on the send buffer. */
const LIMIT = 65_536;
for (const v of ["KESTOVA_AGENT", "KESTOVA_PAINTER", "KESTOVA_LINK"]) if (!process.env[v]) throw new Error(`${v} is not set`);

const pct = (xs, p) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((s.length - 1) * p + 0.5))] : NaN;
};

function parseLink(text) {
  if (text === "unshaped") return null;
  const [rate, delay, loss] = text.split("/").map(Number);
  return { rate, delay, loss, name: `${rate / 1000} Mbit/s, ${delay} ms${loss ? `, ${loss} % loss` : ""}` };
}

function startLink(link) {
  const args = ["--rate", String(link.rate), "--delay", String(link.delay), "--jitter", "0", "--loss", String(link.loss)];
  const child = spawn(process.env.KESTOVA_LINK, args, { stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  child.stdout.on("data", (c) => lines.push(...c.toString().split("\n").filter(Boolean)));
  return waitFor(
    () => {
      if (child.exitCode !== null) throw new Error(`kestova-link exited (${child.exitCode})`);
      const m = lines.map((l) => /^ready (\d+)$/.exec(l)).find(Boolean);
      return m ? { child, pid: Number(m[1]) } : null;
    },
    "the shaped link",
    10000,
  );
}

/** In the viewer: every packet's arrival (clock, cumulative bytes), every region drawn, and JPEG qualities. */
const viewerProbe = `(() => {
  const clock = window.__clock;
  const STD = [16,11,10,16,24,40,51,61,12,12,14,19,26,58,60,55,14,13,16,24,40,57,69,56,14,17,22,29,51,87,80,62,18,22,
    37,56,68,109,103,77,24,35,55,64,81,104,113,92,49,64,78,87,103,121,120,101,72,92,95,98,112,100,103,99];
  const tableSum = (q) => {
    const scale = q < 50 ? Math.floor(5000 / q) : 200 - 2 * q;
    return STD.reduce((a, v) => a + Math.min(255, Math.max(1, Math.floor((v * scale + 50) / 100))), 0);
  };
  const congestedSum = tableSum(${QUALITY.congested});
  const lumaSum = (bytes) => {
    for (let i = 2; i + 4 < bytes.length;) {
      if (bytes[i] !== 0xff) return -1;
      const marker = bytes[i + 1];
      const length = (bytes[i + 2] << 8) | bytes[i + 3];
      if (marker === 0xdb)
        for (let p = i + 4; p < i + 2 + length; p += 65) if (bytes[p] === 0) return bytes.subarray(p + 1, p + 65).reduce((a, v) => a + v, 0);
      if (marker === 0xda) return -1;
      i += 2 + length;
    }
    return -1;
  };
  const s = { arrivals: [], cum: 0, draws: [], regions: 0, congested: 0, waiters: new Set() };
  window.__slow = s;
  window.kestovaViewer.state.channels.frames.addEventListener("message", (e) => {
    const buf = e.data;
    if (!(buf instanceof ArrayBuffer)) return;
    s.cum += buf.byteLength;
    s.arrivals.push([clock(), s.cum]);
    const v = new DataView(buf);
    const n = buf.byteLength >= 10 ? v.getUint16(8, true) : 0;
    let off = 10;
    for (let i = 0; i < n && off + 12 <= buf.byteLength; i++) {
      const len = v.getUint32(off + 8, true);
      s.regions++;
      if (lumaSum(new Uint8Array(buf, off + 12, len)) === congestedSum) s.congested++;
      off += 12 + len;
    }
  });
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    const result = drawImage.apply(this, args);
    if (this.canvas.id === "screen" && args.length >= 5) {
      const d = { t: clock(), rect: args.slice(1, 5).map(Number) };
      s.draws.push(d.t);
      for (const w of [...s.waiters]) w(d);
    }
    return result;
  };
  const overlaps = (r, q) => r[0] < q[0] + q[2] && q[0] < r[0] + r[2] && r[1] < q[1] + q[3] && q[1] < r[1] + r[3];
  s.waitDraw = (rect, ms) => new Promise((resolve) => {
    const check = (d) => { if (overlaps(d.rect, rect)) { clearTimeout(timer); s.waiters.delete(check); resolve(d.t); } };
    const timer = setTimeout(() => { s.waiters.delete(check); resolve(null); }, ms);
    s.waiters.add(check);
  });
  return true;
})()`;

/**
 * In the agent's main page, before the session: the bytes the relay hands to
 * "frames" (cumulative, with the clock), and the inputs of the page's send
 * queue for the replay (send_queue_replay.mjs): every send with bufferedAmount
 * after it, every getStats() call and its answer, bufferedAmount every 20 ms.
 */
const agentProbe = `(() => {
  const clock = window.__clock;
  const s = { handed: 0, sends: [], buffered: [], events: [], frames: null };
  window.__slow = s;
  const send = RTCDataChannel.prototype.send;
  RTCDataChannel.prototype.send = function (data) {
    const r = send.call(this, data);
    if (this.label === "frames") {
      if (s.frames !== this) {
        s.frames = this;
        setInterval(() => {
          s.buffered.push([clock(), this.bufferedAmount]);
          s.events.push(["tick", clock(), this.bufferedAmount]);
        }, 20);
      }
      s.handed += data.byteLength;
      s.sends.push([clock(), s.handed]);
      s.events.push(["send", clock(), data.byteLength, this.bufferedAmount]);
    }
    return r;
  };
  const getStats = RTCPeerConnection.prototype.getStats;
  RTCPeerConnection.prototype.getStats = function (...args) {
    s.events.push(["call", clock()]);
    return getStats.apply(this, args).then(
      (report) => {
        let w = null;
        report.forEach((x) => {
          if (!w && x.type === "transport" && typeof x.bytesSent === "number") w = [x.bytesSent, x.packetsSent ?? 0];
        });
        s.events.push(["answer", clock(), s.frames ? s.frames.bufferedAmount : 0, w]);
        return report;
      },
      (e) => {
        s.events.push(["fail", clock()]);
        throw e;
      },
    );
  };
  return true;
})()`;

/** The cumulative value of a sorted [t, cum] series at time t (0 before the first). */
function at(series, t) {
  let lo = 0;
  let hi = series.length - 1;
  if (hi < 0 || series[0][0] > t) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (series[mid][0] <= t) lo = mid;
    else hi = mid - 1;
  }
  return series[lo][1];
}

/** Pictures among the draw times: the regions of one frame are drawn within 3 ms of each other. */
const pictures = (draws) => draws.filter((t, i) => i === 0 || t - draws[i - 1] > 3).length;

async function measure(linkText) {
  const link = parseLink(linkText);
  const shaped = link ? await startLink(link) : null;
  const wrapDir = mkdtempSync(join(tmpdir(), "kestova-slow-"));
  let browser;
  if (shaped) {
    browser = join(wrapDir, "chromium");
    writeFileSync(browser, `#!/bin/sh\nexec nsenter --net=/proc/${shaped.pid}/ns/net /usr/bin/chromium "$@"\n`);
    chmodSync(browser, 0o755);
  }
  const envr = await startEnvironment({ browser });
  try {
    return await envr.withDump(async () => {
      await envr.main.evaluate(calibratedClock);
      await envr.main.evaluate(agentProbe);
      await goLive(envr);
      await envr.viewer.bringToFront();
      await envr.viewer.evaluate(calibratedClock);
      await envr.viewer.evaluate(viewerProbe);
      const painter = process.env.KESTOVA_PAINTER;
      const animate = envr.spawn("painter-animate", painter, ["animate", ...Object.values(AREA).map(String), "16"]);
      await animate.waitLine(/^ready /);
      const keys = envr.spawn("painter-key", painter, ["key", ...Object.values(KEY_WINDOW).map(String)]);
      const ready = await keys.waitLine(/^ready (-?\d+) (-?\d+)$/);
      const rect = [Number(ready[1]), Number(ready[2]), KEY_WINDOW.width, KEY_WINDOW.height];
      // Both painters' windows carry one name; the key window is the newer one.
      const ids = execFileSync("xdotool", ["search", "--name", "^kestova-bench-painter$"]).toString().trim().split("\n");
      execFileSync("xdotool", ["windowactivate", "--sync", ids.sort((a, b) => Number(a) - Number(b)).at(-1)]);
      const key = (type) => ({ type, key: "a", code: "KeyA", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false });
      const trial = (ms) =>
        envr.viewer.evaluate(
          async ([rect, down, up, ms]) => {
            const s = window.__slow;
            const t0 = window.__clock();
            const drawn = s.waitDraw(rect, ms);
            window.kestovaViewer.sendInput(down);
            window.kestovaViewer.sendInput(up);
            const t = await drawn;
            return t === null ? null : t - t0;
          },
          [rect, key("key_down"), key("key_up"), ms],
        );
      // Warm-up: the first key frame and the windows' first pictures cross
      // the link before the run starts (seconds at 2 Mbit/s).
      await sleep(1000);
      await trial(60000);
      await sleep(1000);
      const start = await envr.viewer.evaluate(() => window.__clock());
      const latencies = [];
      let missed = 0;
      while ((await envr.viewer.evaluate(() => window.__clock())) - start < SECONDS * 1000) {
        const r = await trial(30000);
        if (r === null) missed++;
        else latencies.push(r);
        await sleep(Math.max(0, KEY_EVERY_MS - (r ?? 0)));
      }
      const end = await envr.viewer.evaluate(() => window.__clock());
      const viewer = await envr.viewer.evaluate(() => {
        const s = window.__slow;
        return { arrivals: s.arrivals, draws: s.draws, regions: s.regions, congested: s.congested };
      });
      const agent = await envr.main.evaluate(
        "(() => { const s = window.__slow; return { sends: s.sends, buffered: s.buffered, events: s.events }; })()",
      );
      await keys.stop();
      await animate.stop();
      const inRun = (t) => t >= start && t <= end;
      // The real queue: handed by the relay and not yet at the viewer.
      const below = [];
      const buffered = [];
      for (const [t, b] of agent.buffered.filter(([t]) => inRun(t))) {
        buffered.push(b);
        below.push(Math.max(0, at(agent.sends, t) - at(viewer.arrivals, t) - b));
      }
      // The whole queue, bufferedAmount included: what the acknowledgement rule bounds.
      const whole = below.map((x, i) => x + buffered[i]);
      // The page's estimate of the same queue, replayed on the page's inputs,
      // against the real one at each 20 ms tick of the run.
      if (opt.dump)
        writeFileSync(
          join(opt.dump, `${linkText.replaceAll("/", "-")}-${Date.now()}.json`),
          JSON.stringify({ link: linkText, start, end, agent, arrivals: viewer.arrivals }),
        );
      const replay = await replayEstimate(opt["send-queue"], agent.events);
      const error = [];
      let falseHigh = 0;
      let falseLow = 0;
      for (const [t, est] of replay.ticks.filter(([t]) => inRun(t))) {
        const real = Math.max(0, at(agent.sends, t) - at(viewer.arrivals, t));
        error.push(est - real);
        if (est > LIMIT && real <= LIMIT) falseHigh++;
        if (est <= LIMIT && real > LIMIT) falseLow++;
      }
      return {
        name: link?.name ?? "unshaped",
        p50: pct(latencies, 0.5),
        p95: pct(latencies, 0.95),
        trials: latencies.length,
        missed,
        fps: (pictures(viewer.draws.filter(inRun)) * 1000) / (end - start),
        below50: pct(below, 0.5),
        belowMax: Math.max(0, ...below),
        buffered50: pct(buffered, 0.5),
        bufferedMax: Math.max(0, ...buffered),
        whole50: pct(whole, 0.5),
        whole95: pct(whole, 0.95),
        congested: viewer.regions ? (100 * viewer.congested) / viewer.regions : 0,
        err5: pct(error, 0.05),
        err50: pct(error, 0.5),
        err95: pct(error, 0.95),
        falseHigh: error.length ? (100 * falseHigh) / error.length : NaN,
        falseLow: error.length ? (100 * falseLow) / error.length : NaN,
        unmatched: replay.unmatched,
      };
    });
  } finally {
    await envr.stop();
    if (shaped && shaped.child.exitCode === null) {
      // The next link makes the same devices: this one has to be gone first.
      const gone = new Promise((resolve) => shaped.child.once("exit", resolve));
      shaped.child.kill("SIGTERM");
      await gone;
    }
    rmSync(wrapDir, { recursive: true, force: true });
  }
}

const kb = (x) => (Number.isFinite(x) ? `${(x / 1000).toFixed(0)} KB` : "n/a");
const share = (x) => (Number.isFinite(x) ? `${x.toFixed(1)} %` : "n/a");
const time = (x) => (!Number.isFinite(x) ? "n/a" : x >= 1000 ? `${(x / 1000).toFixed(2)} s` : `${x.toFixed(0)} ms`);
console.log(
  `bad-link benchmark: ${SECONDS} s a link, ${RUNS} run(s); a 400×400 area redrawn every 16 ms, a key every ${KEY_EVERY_MS} ms repaints a 240×240 window`,
);
console.log(
  "| link | input → picture p50 / p95 | fps | queue below bufferedAmount p50 / max | bufferedAmount p50 / max | whole queue p50 / p95 | congested-quality regions | estimate − whole queue p5 / p50 / p95 | estimate > 64 KiB ≥ whole / whole > 64 KiB ≥ estimate |",
);
console.log("|---|---|---|---|---|---|---|---|---|");
let failed = false;
for (let run = 0; run < RUNS; run++) {
  for (const l of opt.links.split(",")) {
    try {
      const r = await measure(l);
      console.log(
        `| ${r.name} | ${time(r.p50)} / ${time(r.p95)} (n=${r.trials}${r.missed ? `, ${r.missed} missed` : ""}) | ${r.fps.toFixed(1)} | ${kb(r.below50)} / ${kb(r.belowMax)} | ${kb(r.buffered50)} / ${kb(r.bufferedMax)} | ${kb(r.whole50)} / ${kb(r.whole95)} | ${r.congested.toFixed(1)} % | ${kb(r.err5)} / ${kb(r.err50)} / ${kb(r.err95)}${r.unmatched ? ` (replay: ${r.unmatched} calls unmatched)` : ""} | ${share(r.falseHigh)} / ${share(r.falseLow)} |`,
      );
    } catch (e) {
      console.error(e);
      failed = true;
    }
  }
}
process.exit(failed ? 1 : 0);
