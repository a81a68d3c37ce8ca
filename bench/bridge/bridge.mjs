// Measures the bridge of the Qt host against the same payload posted within
// one page and a loopback WebRTC data channel (both peers in one headless
// Chromium page). Prints one table; never judges the figures.
import { chromium } from "playwright-core";
import { Agent, until } from "../../tools/qt-tests/agent.mjs";

const brief = process.argv.includes("--brief");
const SIZE = 98304;
const COUNT = brief ? 200 : 3000;
const PINGS = brief ? 300 : 5000;
const BURST = 100;

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], p99: s[Math.min(s.length - 1, Math.floor(s.length * 0.99))] };
};

async function measureBridge() {
  const agent = new Agent({ binary: process.argv[2] });
  await agent.start();
  try {
    const main = agent.pages.main;
    const ping = await main.withHost(`
      const times = [];
      for (let i = 0; i < ${PINGS}; i++) { const t = performance.now(); await host.invoke("bench_ping"); times.push(performance.now() - t); }
      return times;`);
    // The host bounds the bytes queued for a page, so the stream goes out in
    // bursts of ${BURST} messages, each asked for once the last has arrived.
    const stream = await main.withHost(`
      let got = 0, bad = 0, next = 0, bytes = 0, asked = 0;
      const t0 = performance.now();
      await new Promise((resolve, reject) => {
        const ask = () => {
          const count = Math.min(${BURST}, ${COUNT} - asked);
          host.invoke("bench_stream", { channel: ch, count, first: asked, size: ${SIZE} }).catch(reject);
          asked += count;
        };
        const ch = host.createChannel((m) => {
          if (!(m instanceof ArrayBuffer) || m.byteLength !== ${SIZE} || new DataView(m).getUint32(0, true) !== next) bad++;
          next++; bytes += m.byteLength;
          if (++got === ${COUNT}) resolve();
          else if (got === asked) ask();
        });
        ask();
      });
      return { ms: performance.now() - t0, got, bad, bytes };`);
    return { ping: stats(ping), stream };
  } finally {
    await agent.stop();
    agent.cleanup();
  }
}

const IN_PAGE = `async ({ size, count }) => {
  const { port1, port2 } = new MessageChannel();
  let got = 0, bad = 0;
  const t0 = performance.now();
  await new Promise((resolve) => {
    port2.onmessage = (e) => { if (e.data.byteLength !== size || new DataView(e.data).getUint32(0, true) !== got) bad++; if (++got === count) resolve(); };
    const buf = new Uint8Array(size).fill(0x5a);
    for (let i = 0; i < count; i++) { new DataView(buf.buffer).setUint32(0, i, true); port1.postMessage(buf.buffer.slice(0)); }
  });
  return { ms: performance.now() - t0, got, bad };
}`;

const WEBRTC = `async ({ size, count }) => {
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  const dc = a.createDataChannel("bench", { ordered: true });
  dc.binaryType = "arraybuffer";
  const received = new Promise((resolve) => {
    b.ondatachannel = (e) => {
      const ch = e.channel; ch.binaryType = "arraybuffer";
      let got = 0, bad = 0, t0 = 0;
      ch.onmessage = (m) => {
        if (got === 0) t0 = performance.now();
        if (m.data.byteLength !== size || new DataView(m.data).getUint32(0, true) !== got) bad++;
        if (++got === count) resolve({ got, bad, t0, t1: performance.now() });
      };
    };
  });
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  await new Promise((resolve) => (dc.readyState === "open" ? resolve() : (dc.onopen = resolve)));
  const buf = new Uint8Array(size).fill(0x5a);
  dc.bufferedAmountLowThreshold = 1 << 20;
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    if (dc.bufferedAmount > 8 << 20) await new Promise((r) => (dc.onbufferedamountlow = r));
    new DataView(buf.buffer).setUint32(0, i, true);
    dc.send(buf);
  }
  const r = await received;
  a.close(); b.close();
  return { ms: r.t1 - start, got: r.got, bad: r.bad };
}`;

async function measureChromium() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), "--disable-background-networking"],
  });
  try {
    const page = await browser.newPage();
    const inPage = await page.evaluate(`(${IN_PAGE})({ size: ${SIZE}, count: ${COUNT} })`);
    let webrtc;
    try {
      webrtc = await page.evaluate(`(${WEBRTC})({ size: ${SIZE}, count: ${COUNT} })`);
    } catch (e) {
      webrtc = { error: String(e.message ?? e) };
    }
    return { inPage, webrtc };
  } finally {
    await browser.close();
  }
}

const rate = (r) => (r && r.ms ? { mbps: (SIZE * r.got) / 1e6 / (r.ms / 1000), msgs: r.got / (r.ms / 1000) } : null);
const fmt = (x) => (x == null ? "n/a" : x.toFixed(1));

const bridge = await measureBridge();
const chromiumRuns = await measureChromium();
const rows = [
  ["bridge channel, worker thread → page", rate(bridge.stream), bridge.stream],
  ["same payload within one page (postMessage)", rate(chromiumRuns.inPage), chromiumRuns.inPage],
  ["loopback WebRTC data channel (one page)", rate(chromiumRuns.webrtc), chromiumRuns.webrtc],
];
console.log(`bridge command round trip over ${PINGS} calls: median ${bridge.ping.median.toFixed(3)} ms, p99 ${bridge.ping.p99.toFixed(3)} ms`);
console.log(`${COUNT} messages of ${SIZE} bytes:`);
for (const [name, r, raw] of rows) {
  const tail = raw?.error ? ` (${raw.error})` : ` complete ${raw?.got === COUNT && raw?.bad === 0 ? "yes, in order" : `no (${raw?.got} got, ${raw?.bad} bad)`}`;
  console.log(`  ${name.padEnd(46)} ${fmt(r?.mbps).padStart(8)} MB/s ${fmt(r?.msgs).padStart(8)} msg/s${tail}`);
}
const b = rate(bridge.stream), w = rate(chromiumRuns.webrtc);
if (b && w) console.log(`bridge / WebRTC throughput: ${(b.mbps / w.mbps).toFixed(2)}×`);
await until("nothing", () => true);
if (bridge.stream.got !== COUNT || bridge.stream.bad !== 0) process.exit(1);
