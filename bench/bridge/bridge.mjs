// Bridge and relay figures, all in the agent's own web engine (the bench host
// runs the real Qt host with the real pages). Prints the figures; fails only
// when a message went missing or a long string crossed the bridge.
//  - the command round trip;
//  - native → page bytes on a channel against a loopback WebRTC data channel
//    in the same page, in interleaved rounds, at 16, 64 and 96 KiB;
//  - the page's real frame relay (its own module, run in the page with the
//    real host object, so every frame_ack crosses the real bridge) with a
//    real RTCDataChannel to a loopback peer, against an ArrayBuffer copy in
//    the same page, at 1, 16, 64 and 96 KiB;
//  - the longest string that crossed the web channel each way, while a
//    700,000-character argument goes page → native and comes back as an
//    event and as an answer: it must stay below 131,056 characters.
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Agent } from "../../tools/qt-tests/agent.mjs";

const require = createRequire(import.meta.url);
const ts = require("typescript");
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const brief = process.argv.includes("--brief");
const ROUNDS = brief ? 3 : 7;
const STREAM_COUNT = brief ? 40 : 1000;
const RELAY_COUNT = brief ? 40 : 1000;
const PINGS = brief ? 200 : 5000;
const BURST = 100;
const SLOW_STRING = 131_056;
const LONG_ARGUMENT = 700_000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `${s[0].toFixed(2)}/${median(s).toFixed(2)}/${s[s.length - 1].toFixed(2)}`;
};

// Wraps the page's web-channel transport: the longest text each way.
const RECORD_TRANSPORT = `(() => {
  const t = qt.webChannelTransport;
  const seen = { toNative: 0, toPage: 0 };
  window.__crossed = seen;
  const send = t.send;
  t.send = function (text) { seen.toNative = Math.max(seen.toNative, String(text).length); return send.call(t, text); };
  const onmessage = t.onmessage;
  t.onmessage = (m) => { seen.toPage = Math.max(seen.toPage, typeof m.data === "string" ? m.data.length : JSON.stringify(m.data).length); onmessage.call(t, m); };
  return true;
})()`;

// A pair of peers in the page: __pair.open(label) answers both ends of a new
// ordered data channel.
const LOOPBACK_PAIR = `
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
  const incoming = new Map();
  b.ondatachannel = (e) => { e.channel.binaryType = "arraybuffer"; incoming.get(e.channel.label)?.(e.channel); };
  const first = a.createDataChannel("setup");
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  await new Promise((r) => (first.readyState === "open" ? r() : (first.onopen = r)));
  window.__pair = {
    // The sending peer: the relay reads its transport's counters.
    peer: a,
    open: async (label) => {
      const far = new Promise((r) => incoming.set(label, r));
      const near = a.createDataChannel(label, { ordered: true });
      near.binaryType = "arraybuffer";
      await new Promise((r) => (near.readyState === "open" ? r() : (near.onopen = r)));
      return { near, far: await far };
    },
  };
  return true;`;

// One round of COUNT messages of SIZE bytes from the native worker thread to
// the page's channel, asked for in bursts (the host bounds what it queues).
const bridgeRound = (size, count) => `
  let got = 0, bad = 0, next = 0, asked = 0;
  const t0 = performance.now();
  const ch = await new Promise((resolve, reject) => {
    const ask = () => {
      const n = Math.min(${BURST}, ${count} - asked);
      host.invoke("bench_stream", { channel: ch, count: n, first: asked, size: ${size} }).catch(reject);
      asked += n;
    };
    const ch = host.createChannel((m) => {
      if (!(m instanceof Uint8Array) || m.byteLength !== ${size} || new DataView(m.buffer, m.byteOffset, 4).getUint32(0, true) !== next) bad++;
      next++;
      if (++got === ${count}) resolve(ch);
      else if (got === asked) ask();
    });
    ask();
  });
  ch.close();
  return { ms: performance.now() - t0, got, bad };`;

// The same bytes over the loopback data channel of the same page.
const webrtcRound = (size, count) => `
  if (!window.__bulk) window.__bulk = await window.__pair.open("bulk");
  const { near, far } = window.__bulk;
  near.bufferedAmountLowThreshold = 1 << 20;
  const buf = new Uint8Array(${size}).fill(0x5a);
  let got = 0, bad = 0;
  const t0 = performance.now();
  const done = new Promise((resolve) => {
    far.onmessage = (m) => {
      if (m.data.byteLength !== ${size} || new DataView(m.data).getUint32(0, true) !== got) bad++;
      if (++got === ${count}) resolve();
    };
  });
  for (let i = 0; i < ${count}; i++) {
    if (near.bufferedAmount > 8 << 20) await new Promise((r) => (near.onbufferedamountlow = r));
    new DataView(buf.buffer).setUint32(0, i, true);
    near.send(buf);
  }
  await done;
  return { ms: performance.now() - t0, got, bad };`;

// The relay's module and the modules it imports by a relative path, as the
// page's build has them, as plain declarations, each module after what it
// imports (the evaluated code runs them inline: the page's policy allows no
// eval()).
function relayModule() {
  const done = new Set();
  const parts = [];
  const inline = (path) => {
    if (done.has(path)) return;
    done.add(path);
    const source = readFileSync(path, "utf8");
    const js = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022, verbatimModuleSyntax: true },
    }).outputText;
    const body = js.replace(/^import\s[^;]*?from\s+"(\.{1,2}\/[^"]+)";\s*$/gm, (_, spec) => {
      const base = join(dirname(path), spec);
      inline(["", ".ts", ".tsx"].map((ext) => base + ext).find((f) => existsSync(f) && !f.endsWith("/")) ?? base);
      return "";
    });
    parts.push(body.replace(/^export /gm, ""));
  };
  inline(join(root, "web/src/relays/frameRelay.ts"));
  return parts.join("\n");
}

// One relay round: packets handed to the relay one at a time, each once the
// frame_ack of the one before has been answered (the stream thread holds
// while packets are in flight), against a copy of the same buffer. Per
// packet: the relay until its frame_ack is answered, its synchronous part,
// and the copy, in microseconds.
const relayRound = (size, count) => `
  if (!window.__relay) {
    ${relayModule()}
    const { near, far } = await window.__pair.open("frames");
    far.onmessage = () => {};
    let waiting = null;
    const counting = {
      invoke: (command, args) => host.invoke(command, args).then((v) => {
        if (command === "frame_ack" && waiting) waiting();
        return v;
      }),
      createChannel: (onmessage) => host.createChannel(onmessage),
    };
    const relay = startFrameRelay(counting, near, window.__pair.peer);
    window.__relay = { relay, acked: () => new Promise((r) => (waiting = r)) };
  }
  const { relay, acked } = window.__relay;
  // As the bridge hands them on: views of their bytes in a pulled batch.
  const packets = Array.from({ length: 16 }, () => new Uint8Array(new ArrayBuffer(${size} + 8), 8, ${size}));
  let relayUs = 0, syncUs = 0, copyUs = 0, sink = 0;
  for (let i = 0; i < ${count}; i++) {
    const ack = acked();
    const t0 = performance.now();
    relay.frameChannel.onmessage(packets[i & 15]);
    const t1 = performance.now();
    await ack;
    const t2 = performance.now();
    sink += packets[(i + 1) & 15].slice().byteLength;
    const t3 = performance.now();
    relayUs += (t2 - t0) * 1000; syncUs += (t1 - t0) * 1000; copyUs += (t3 - t2) * 1000;
  }
  // The copy alone, many times, for a resolution finer than the page's clock.
  const reps = 2000;
  const c0 = performance.now();
  for (let i = 0; i < reps; i++) sink += packets[i & 15].slice(0).byteLength;
  const copyLoopUs = ((performance.now() - c0) * 1000) / reps;
  return { relay: relayUs / ${count}, sync: syncUs / ${count}, copy: copyLoopUs, copyInline: copyUs / ${count}, sink };`;

const agent = new Agent({ binary: process.argv[2] });
await agent.start();
let fault = false;
try {
  const main = agent.pages.main;
  // The page's web channel sets the transport's handler when it connects:
  // the recorder goes in after the first answer, or it would be replaced.
  await main.withHost(`await host.invoke("bench_ping"); return true;`);
  await main.evaluate(RECORD_TRANSPORT);
  const ping = await main.withHost(`
    const times = [];
    for (let i = 0; i < ${PINGS}; i++) { const t = performance.now(); await host.invoke("bench_ping"); times.push(performance.now() - t); }
    return times;`);
  console.log(`bridge command round trip over ${PINGS} calls: median ${median(ping).toFixed(3)} ms`);
  await main.evaluate(`(async () => {${LOOPBACK_PAIR}})()`);

  console.log(`native → page bytes, bridge channel ÷ loopback WebRTC data channel in the same page, ${ROUNDS} interleaved rounds of ${STREAM_COUNT} messages (MB/s min/median/max):`);
  for (const size of [16384, 65536, 98304]) {
    const bridge = [], webrtc = [], ratio = [];
    for (let r = 0; r < ROUNDS; r++) {
      const b = await main.withHost(bridgeRound(size, STREAM_COUNT));
      const w = await main.evaluate(`(async () => {${webrtcRound(size, STREAM_COUNT)}})()`);
      if (b.got !== STREAM_COUNT || b.bad || w.got !== STREAM_COUNT || w.bad) {
        fault = true;
        console.log(`  ${size} B: messages missing or out of order (bridge ${JSON.stringify(b)}, WebRTC ${JSON.stringify(w)})`);
      }
      const mbps = (x) => (size * x.got) / 1e6 / (x.ms / 1000);
      bridge.push(mbps(b));
      webrtc.push(mbps(w));
      ratio.push(mbps(b) / mbps(w));
    }
    console.log(`  ${String(size).padStart(6)} B: bridge ${spread(bridge)}, WebRTC ${spread(webrtc)}, bridge ÷ WebRTC ${spread(ratio)}`);
  }

  console.log(`frame relay in the page (its own module, real data channel, frame_ack over the bridge) ÷ one ArrayBuffer copy, ${ROUNDS} rounds of ${RELAY_COUNT} packets (min/median/max):`);
  for (const size of [1024, 16384, 65536, 98304]) {
    const rows = [];
    for (let r = 0; r < ROUNDS; r++) rows.push(await main.withHost(relayRound(size, RELAY_COUNT)));
    const us = (k) => median(rows.map((x) => x[k])).toFixed(1);
    console.log(
      `  ${String(size).padStart(6)} B: per packet until its frame_ack is answered ${us("relay")} µs (synchronous part ${us("sync")} µs), copy ${us("copy")} µs;` +
        ` relay ÷ copy ${spread(rows.map((x) => x.relay / x.copy))}, synchronous part ÷ copy ${spread(rows.map((x) => x.sync / x.copy))}`,
    );
  }

  // A long argument page → native, back as an event and as an answer.
  const text = "가".repeat(LONG_ARGUMENT);
  const long = await main.withHost(`
    const text = "가".repeat(${LONG_ARGUMENT});
    let heard = null;
    const unlisten = await host.listen("bench-long", (e) => (heard = e.payload.text));
    await host.emitTo("main", "bench-long", { text });
    const echoed = await host.invoke("bench_echo", { text });
    for (let i = 0; i < 100 && heard === null; i++) await new Promise((r) => setTimeout(r, 20));
    unlisten();
    return { heard: heard === text, echoed: echoed.text === text, crossed: window.__crossed };`);
  // Both directions must have been seen, or the check proved nothing.
  const seen = long.crossed.toNative > 0 && long.crossed.toPage > 0;
  const ok = seen && long.crossed.toNative < SLOW_STRING && long.crossed.toPage < SLOW_STRING;
  console.log(
    `longest string across the web channel (a ${text.length}-character argument sent, heard back ${long.heard ? "whole" : "NOT whole"}, echoed ${long.echoed ? "whole" : "NOT whole"}):` +
      ` page → native ${long.crossed.toNative}, native → page ${long.crossed.toPage} characters; limit ${SLOW_STRING}: ${ok ? "below" : seen ? "REACHED" : "NOT OBSERVED"}`,
  );
  if (!ok || !long.heard || !long.echoed) fault = true;
} finally {
  await agent.stop();
  agent.cleanup();
}
process.exit(fault ? 1 : 0);
