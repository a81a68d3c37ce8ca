// End-to-end benchmark: the real agent under Xvfb, the development server
// and its viewer in headless Chromium, in the private network namespace the
// CTest command made. Prints its figures; fails only when it cannot measure.
//  (i)   input to picture: the viewer sends a key, an X client repaints a
//        240×240 window on it, until the viewer has drawn a decoded region
//        over that window; with its parts and the raw data-channel round
//        trip between the same two engines.
//  (ii)  throughput while a 512×448 area changes every 16 ms.
//  (iii) the whole 1920×1080 screen scrolling text: pictures per second and
//        the time from a change to the complete picture, against the data
//        channel's own transfer time for the same bytes.
// Usage: e2e_bench.mjs [--brief]   (KESTOVA_AGENT, KESTOVA_PAINTER set)
import { execFileSync } from "node:child_process";
import { goLive, sleep, startEnvironment } from "../../tools/e2e/harness.mjs";
import { openRawChannel } from "./raw_channel.mjs";
import { agentSentOver, calibratedClock, installAgentProbe, installViewerProbe } from "./viewer_probe.mjs";

const brief = process.argv.includes("--brief");
const TRIALS = 40;
const KEY_WINDOW = { x: 840, y: 420, width: 240, height: 240 };
const AREA = { x: 300, y: 200, width: 512, height: 448 };
const THROUGHPUT_MS = brief ? 2000 : 5000;
const SCROLL_STEPS = brief ? 5 : 20;
const SCROLL_RUN_MS = brief ? 2000 : 5000;

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const pct = (xs, p) => {
  const s = sorted(xs.filter(Number.isFinite));
  return s.length ? s[Math.min(s.length - 1, Math.floor((s.length - 1) * p + 0.5))] : NaN;
};
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(2)} ms` : "n/a");
const row = (name, xs) => console.log(`  ${name.padEnd(46)} p50 ${ms(pct(xs, 0.5)).padStart(10)}  p95 ${ms(pct(xs, 0.95)).padStart(10)}  (n=${xs.length})`);

const painter = process.env.KESTOVA_PAINTER;
if (!painter) throw new Error("KESTOVA_PAINTER (the benchmark's X client) is not set");

const envr = await startEnvironment();
let failed = false;
try {
  await envr.withDump(async () => {
    await goLive(envr);
    await envr.viewer.bringToFront();
    await envr.viewer.evaluate(calibratedClock);
    await envr.main.evaluate(calibratedClock);
    await envr.viewer.evaluate(installViewerProbe);
    await envr.main.evaluate(installAgentProbe);
    const raw = await openRawChannel(envr.main, envr.viewer);
    console.log(`end-to-end benchmark (${brief ? "brief" : "full"}); screen ${execFileSync("xdpyinfo").toString().match(/dimensions:\s+(\S+)/)[1]}`);
    await inputToPicture(raw);
    await throughput();
    await fullScreenScroll(raw);
  });
} catch (e) {
  console.error(e);
  failed = true;
} finally {
  await envr.stop();
}
process.exit(failed ? 1 : 0);

async function inputToPicture(raw) {
  const p = envr.spawn("painter-key", painter, ["key", ...Object.values(KEY_WINDOW).map(String)]);
  const ready = await p.waitLine(/^ready (-?\d+) (-?\d+)$/);
  const rect = [Number(ready[1]), Number(ready[2]), KEY_WINDOW.width, KEY_WINDOW.height];
  execFileSync("xdotool", ["search", "--name", "^kestova-bench-painter$", "windowactivate", "--sync"]);
  await sleep(500); // the window's first picture reaches the viewer
  const key = (type) => ({ type, key: "a", code: "KeyA", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false });
  const parts = { total: [], toKeyPress: [], repaint: [], repaintToPacket: [], toRelay: [], toBytes: [], toPull: [], pull: [], pullToSend: [], relayToViewer: [], decode: [] };
  let missed = 0;
  let waited = 0; // pulls already waiting at the host when the window was repainted
  const packetBytes = [];
  for (let i = 0; i < TRIALS; i++) {
    const from = p.lines.length;
    const seen = await envr.viewer.evaluate(
      async ([rect, down]) => {
        const b = window.__bench;
        const t0 = window.__clock();
        window.kestovaViewer.sendInput(down);
        const draw = await b.waitDraw(t0, (d) => b.overlaps(d.rect, rect), 3000);
        const packet = b.packetOver(t0, rect);
        return { t0, draw: draw?.t ?? null, packet: packet?.t ?? null, bytes: packet?.bytes ?? 0 };
      },
      [rect, key("key_down")],
    );
    const line = await p.waitLine(/^key (\d+) (\d+) (\d)$/, 3000, from).catch(() => null);
    await envr.viewer.evaluate((up) => window.kestovaViewer.sendInput(up), key("key_up"));
    const relayed = await envr.main.evaluate(agentSentOver(seen.t0, rect));
    if (!line || seen.draw === null || seen.packet === null || relayed === null || relayed.pullAsked === null) {
      missed++;
    } else {
      const pressed = Number(line[1]) / 1000;
      const painted = Number(line[2]) / 1000;
      parts.total.push(seen.draw - seen.t0);
      packetBytes.push(seen.bytes);
      parts.toKeyPress.push(pressed - seen.t0);
      parts.repaint.push(painted - pressed);
      parts.repaintToPacket.push(seen.packet - painted);
      parts.toRelay.push(relayed.t - painted);
      parts.toBytes.push(relayed.pullLoaded - painted);
      if (relayed.pullAsked < painted) {
        waited++;
      } else {
        // A pull the host's notice called for.
        parts.toPull.push(relayed.pullAsked - painted);
        parts.pull.push(relayed.pullLoaded - relayed.pullAsked);
      }
      parts.pullToSend.push(relayed.t - relayed.pullLoaded);
      parts.relayToViewer.push(seen.packet - relayed.t);
      parts.decode.push(seen.draw - seen.packet);
    }
    await sleep(120);
  }
  const rtt = await raw.roundTrips(TRIALS);
  // The same packet size alone over the raw channel after a pause, as the
  // window's packet travels: the channel's own one-way time for it.
  const oneWay = [];
  for (let i = 0; i < 10; i++) {
    oneWay.push(await raw.burst([pct(packetBytes, 0.5)]));
    await sleep(120);
  }
  const bySize = [];
  for (const size of [100, 1000, 4000, 16000]) {
    const times = [];
    for (let i = 0; i < 5; i++) {
      times.push(await raw.burst([size]));
      await sleep(120);
    }
    bySize.push(`${size} B ${pct(times, 0.5).toFixed(2)} ms`);
  }
  console.log(`(i) input to picture, ${TRIALS} trials${missed ? `, ${missed} without a picture` : ""}:`);
  row("viewer key → region drawn", parts.total);
  row("  viewer → X KeyPress", parts.toKeyPress);
  row("  X repaint (KeyPress → XSync)", parts.repaint);
  row("  X repaint → packet at viewer", parts.repaintToPacket);
  row("    X repaint → agent page's relay sends", parts.toRelay);
  row("      X repaint → bytes at the agent page", parts.toBytes);
  console.log(`        ${waited} of ${parts.toBytes.length} brought by a pull waiting at the host since before the repaint; the others:`);
  row("        X repaint → page asks for the bytes", parts.toPull);
  row("        the pull of the bytes (XHR)", parts.pull);
  row("      bytes there → relay's send", parts.pullToSend);
  row("    relay's send → packet at viewer", parts.relayToViewer);
  row("  packet → region decoded, drawn", parts.decode);
  row("raw data-channel round trip", rtt);
  row("raw data channel, that packet's size, one way", oneWay);
  console.log(`  the packet with the window's region: median ${pct(packetBytes, 0.5)} bytes; raw channel one way by size (p50): ${bySize.join(", ")}`);
  const p50 = pct(parts.total, 0.5);
  console.log(`  input-to-picture p50 ÷ raw round trip: ${(p50 / pct(rtt, 0.5)).toFixed(2)}; goal p50 ≤ 12 ms: ${p50.toFixed(2)} ms`);
  await p.stop();
  await sleep(300);
}

async function throughput() {
  const p = envr.spawn("painter-animate", painter, ["animate", ...Object.values(AREA).map(String), "16"]);
  await p.waitLine(/^ready /);
  await sleep(500);
  await envr.viewer.evaluate(() => window.__bench.reset());
  await sleep(THROUGHPUT_MS);
  const c = await envr.viewer.evaluate(() => ({ ...window.__bench.counts }));
  const s = THROUGHPUT_MS / 1000;
  console.log(`(ii) a 512×448 area changing every 16 ms, ${s} s:`);
  console.log(`  packets/s ${(c.packets / s).toFixed(1)}, regions/s ${(c.regions / s).toFixed(1)}, bytes/s ${(c.bytes / s / 1e6).toFixed(2)} MB, regions drawn/s ${(c.draws / s).toFixed(1)} (the X client changes it 62.5 times/s at most)`);
  await p.stop();
  await sleep(300);
}

async function fullScreenScroll(raw) {
  const { width, height } = await envr.viewer.evaluate(() => ({ width: window.kestovaViewer.state.frames.width, height: window.kestovaViewer.state.frames.height }));
  const p = envr.spawn("painter-scroll", painter, ["scroll", String(width), String(height)]);
  await p.waitLine(/^ready /);
  await sleep(800);
  const toComplete = [];
  const transfer = [];
  const bytes = [];
  // The parts of a step: change → the agent's relay sends its first packet,
  // → its last, → the last arrives at the viewer, → the picture is complete.
  const parts = { toFirstSend: [], sending: [], lastToViewer: [], lastToComplete: [] };
  for (let i = 0; i < SCROLL_STEPS; i++) {
    const from = p.lines.length;
    const since = await envr.viewer.evaluate(() => window.__clock());
    const complete = envr.viewer.evaluate(([since, w, h]) => window.__bench.waitCoverage(since, w, h, 5000), [since, width, height]);
    p.child.stdin.write("step\n");
    const line = await p.waitLine(/^painted (\d+)$/, 3000, from);
    const done = await complete;
    if (!done) continue;
    const painted = Number(line[1]) / 1000;
    toComplete.push(done.t - painted);
    bytes.push(done.packets.reduce((a, b) => a + b, 0));
    const sends = await envr.main.evaluate(`window.__benchSent.filter((p) => p.t >= ${painted} && p.t <= ${done.lastPacket}).map((p) => p.t)`);
    if (sends.length > 0) {
      parts.toFirstSend.push(sends[0] - painted);
      parts.sending.push(sends.at(-1) - sends[0]);
      parts.lastToViewer.push(done.lastPacket - sends.at(-1));
      parts.lastToComplete.push(done.t - done.lastPacket);
    }
    transfer.push(await raw.burst(done.packets));
    await sleep(300);
  }
  // Pictures per second while it scrolls every 16 ms: each time the drawn
  // regions have covered the whole screen counts once.
  await envr.viewer.evaluate(() => window.__bench.reset());
  const since = await envr.viewer.evaluate(() => window.__clock());
  const counting = envr.viewer.evaluate(
    async ([since, w, h, runMs]) => {
      const b = window.__bench;
      let n = 0, from = since;
      const end = since + runMs;
      for (;;) {
        const d = await b.waitCoverage(from, w, h, Math.max(1, end - window.__clock()));
        if (!d || d.t > end) return n;
        n++;
        from = d.t;
      }
    },
    [since, width, height, SCROLL_RUN_MS],
  );
  const ticker = setInterval(() => p.child.stdin.write("step\n"), 16);
  const pictures = await counting;
  clearInterval(ticker);
  const c = await envr.viewer.evaluate(() => ({ ...window.__bench.counts }));
  const s = SCROLL_RUN_MS / 1000;
  const outside = toComplete.map((t, i) => (t - transfer[i]) / transfer[i]);
  console.log(`(iii) the whole ${width}×${height} screen scrolling text:`);
  console.log(`  while it scrolls every 16 ms: ${(pictures / s).toFixed(1)} complete pictures/s, packets/s ${(c.packets / s).toFixed(1)}, ${(c.bytes / s / 1e6).toFixed(2)} MB/s`);
  row("one step: change → complete picture", toComplete);
  row("    change → agent's relay sends the first packet", parts.toFirstSend);
  row("    first → last packet sent by the relay", parts.sending);
  row("    last packet sent → at the viewer", parts.lastToViewer);
  row("    last packet at the viewer → picture complete", parts.lastToComplete);
  row("  data channel's transfer, same bytes", transfer);
  console.log(`  bytes per step: median ${pct(bytes, 0.5)}; time outside the transfer ÷ transfer: p50 ${pct(outside, 0.5).toFixed(2)} (goal ≤ 1.0)`);
  p.child.stdin.write("quit\n");
  await p.stop();
}
