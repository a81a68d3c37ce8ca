// Faults of the page bridge, on the real executable: requests the bridge
// cannot read as they stand, requests in pieces, channel values that are no
// channel of the calling page, a flood of channel notices, a page that stops
// fetching its channel bytes, pulls that fail on their way, and the pull
// that waits at the host for them.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { sleep, until, windowInfo } from "../agent.mjs";

const FFFD = "\ufffd";

// Invokes a command and answers {ok, value}, or {settled: false} when no
// answer came within the time (a call the bridge dropped).
const invokeWithin = (page, command, args, ms = 4000) =>
  page.withHost(`
    const answer = host.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(
      (value) => ({ ok: true, value }), (e) => ({ ok: false, value: typeof e === 'string' ? e : String(e) }));
    return await Promise.race([answer, new Promise((r) => setTimeout(() => r({ settled: false }), ${ms}))]);`);

// Sends a raw request text over the page's bridge, beneath the host module,
// and waits for the answer to call id `id`.
const rawCall = (page, text, id, ms = 4000) =>
  page.withHost(`
    const bridge = await host.bridge;
    const answer = new Promise((resolve, reject) => host.pending.set(${id}, { resolve, reject })).then(
      (value) => ({ ok: true, value }), (e) => ({ ok: false, value: e }));
    bridge.call(${JSON.stringify(text)});
    return await Promise.race([answer, new Promise((r) => setTimeout(() => r({ settled: false }), ${ms}))]);`);

// Sends pieces [id, text, last] over the page's bridge, beneath the host
// module, and waits for the answers to the calls `ids`: {id: {ok, value}},
// {settled: false} for a call not answered within the time.
const rawPieces = (page, pieces, ids, ms = 4000) =>
  page.withHost(`
    const bridge = await host.bridge;
    const ids = ${JSON.stringify(ids)};
    const answers = ids.map((id) => Promise.race([
      new Promise((resolve, reject) => host.pending.set(id, { resolve, reject })).then(
        (value) => ({ ok: true, value }), (e) => ({ ok: false, value: e })),
      new Promise((r) => setTimeout(() => r({ settled: false }), ${ms}))]));
    for (const [id, text, last] of ${JSON.stringify(pieces)}) bridge.call_part(id, text, last);
    const got = await Promise.all(answers);
    return Object.fromEntries(ids.map((id, i) => [id, got[i]]));`);

// The overlay shown on the first monitor (its page draws the pictures the
// stream sends); the monitors as get_monitors answers them.
async function showOverlayOnFirstMonitor(main) {
  const monitors = (await main.invoke("get_monitors")).value;
  assert.equal((await main.invoke("show_overlay", { monitorId: monitors[0].id })).ok, true);
  await until("the overlay shown", () => windowInfo("Kestova 표시").mapped);
  return monitors;
}

const rssKiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]);

export const scenarios = {
  // Every call is answered: a lone UTF-16 surrogate anywhere in a request
  // reads as U+FFFD, and a request that still cannot be read is answered as
  // a failure by its id.
  async "bridge-unreadable"(agent) {
    const { main } = agent.pages;
    const toast = agent.pages["chat-toast"];
    // A supporter's message of 499 characters and an emoji, cut by the page
    // at 500 UTF-16 units, ends in half of the emoji.
    const cut = ("가".repeat(499) + "😀").slice(0, 500);
    assert.deepEqual(await invokeWithin(main, "show_chat_toast", { text: cut }), { ok: true, value: null });
    await until("the card shown", () => windowInfo("Kestova 채팅").mapped);
    await until("the card text", async () => (await toast.evaluate("document.getElementById('text').textContent")) === "가".repeat(80));
    assert.deepEqual(await invokeWithin(main, "hide_chat_toast", {}), { ok: true, value: null });
    await until("the card hidden", () => !windowInfo("Kestova 채팅").mapped);
    // Within the card's 80 characters the half emoji shows as U+FFFD.
    assert.deepEqual(await invokeWithin(main, "show_chat_toast", { text: "안녕\ud83d" }), { ok: true, value: null });
    await until(
      "the card text with U+FFFD",
      async () => (await toast.evaluate("document.getElementById('text').textContent")) === `안녕${FFFD}`,
    );
    assert.deepEqual(await invokeWithin(main, "hide_chat_toast", {}), { ok: true, value: null });

    for (const page of Object.values(agent.pages)) {
      // In a key that the command ignores, and in the command name.
      assert.deepEqual(await invokeWithin(page, "get_permissions", { "\udc00": "\ud800x" }), {
        ok: true,
        value: { screen: true, input: true, applicable: false },
      });
      assert.deepEqual(await invokeWithin(page, "get_permissions\ud83d", {}), {
        ok: false,
        value: `Command get_permissions${FFFD} not found`,
      });
    }
    // Texts that are not JSON at all are answered by their id.
    for (const [id, text] of [
      [900001, '{"id":900001,"cmd":"get_permissions","args":{'],
      [900002, '{"id":900002,"cmd":"x\\q"}'],
      [900003, '{"id":900003,"cmd":7}'],
    ]) {
      const r = await rawCall(main, text, id);
      assert.equal(r.ok, false, `${text}: ${JSON.stringify(r)}`);
      assert.match(r.value, /^invalid bridge request: /, text);
    }
    // The bridge still serves the page afterwards.
    assert.deepEqual(await invokeWithin(main, "take_join_ticket", {}), { ok: true, value: null });
  },

  // Every piece names its call: pieces of calls interleaved, and a whole
  // call between them, are each answered by their own id; pieces past the
  // page's bound are refused by their call and dropped; a raw lone
  // surrogate at the end of a piece reads as U+FFFD.
  async "bridge-pieces"(agent) {
    const { main } = agent.pages;
    const permissions = { ok: true, value: { screen: true, input: true, applicable: false } };
    const notFound = (name) => ({ ok: false, value: `Command ${name} not found` });
    // Unfinished pieces of one call, then a whole call of another id.
    const waiting = rawPieces(main, [[910001, '{"id":910001,"cmd":"no_such_a"', false]], [910001], 3000);
    assert.deepEqual(await rawCall(main, '{"id":910002,"cmd":"get_permissions"}', 910002), permissions);
    assert.deepEqual(await waiting, { 910001: { settled: false } }, "a call is not answered before its last piece");
    // Its last piece, interleaved with the pieces of another call.
    assert.deepEqual(
      await rawPieces(
        main,
        [
          [910003, '{"id":910003,', false],
          [910001, "}", true],
          [910003, '"cmd":"get_permissions"}', true],
        ],
        [910001, 910003],
      ),
      { 910001: notFound("no_such_a"), 910003: permissions },
    );
    // A raw lone surrogate at the end of a piece.
    assert.deepEqual(
      await rawPieces(
        main,
        [
          [910004, '{"id":910004,"cmd":"get_permissions\ud83d', false],
          [910004, '"}', true],
        ],
        [910004],
      ),
      { 910004: notFound(`get_permissions${FFFD}`) },
    );
    // 100 pieces of 1 Mi units and no last one.
    const pid = agent.child.pid;
    const before = rssKiB(pid);
    const refused = await main.withHost(`
      const bridge = await host.bridge;
      const answer = new Promise((resolve, reject) => host.pending.set(910005, { resolve, reject })).then(
        (value) => ({ ok: true, value }), (e) => ({ ok: false, value: e }));
      const piece = 'x'.repeat(1 << 20);
      for (let i = 0; i < 100; i++) bridge.call_part(910005, piece, false);
      return await Promise.race([answer, new Promise((r) => setTimeout(() => r({ settled: false }), 20000))]);`);
    await sleep(500);
    const growthMiB = (rssKiB(pid) - before) / 1024;
    console.log(`agent RSS +${growthMiB.toFixed(1)} MiB after 100 pieces of 1 Mi units`);
    assert.deepEqual(refused, {
      ok: false,
      value: "invalid bridge request: the requests in pieces are longer than 8388608 bytes",
    });
    assert.ok(growthMiB < 48, `the pieces past the bound were dropped: +${growthMiB.toFixed(1)} MiB`);
    // The bridge serves the page as before, long requests in pieces too.
    const long = "가".repeat(150000);
    assert.deepEqual(await invokeWithin(main, "take_join_ticket", { pad: long }), { ok: true, value: null });
  },

  // Notices of a hundred thousand distinct channels: the page holds at most
  // the bound open at once, past which a notice is refused; a closed channel
  // is forgotten and frees its place.
  async "bridge-channel-notices"(agent) {
    const { main } = agent.pages;
    await main.withHost(`
      const bridge = await host.bridge;
      for (let id = 1; id <= 100000; id++) bridge.call(JSON.stringify({ channel_created: id }));
      return true;`);
    const prefix = "invalid args `channel` for command `attach_frame_channel`: ";
    // The notices are handled in order, before this call.
    assert.deepEqual(await invokeWithin(main, "attach_frame_channel", { channel: { __kestovaChannel: 256 } }, 60000), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invokeWithin(main, "attach_frame_channel", { channel: { __kestovaChannel: 257 } }), {
      ok: false,
      value: `${prefix}channel 257 is not a channel of the calling page`,
    });
    // A closed channel is forgotten and its place is free.
    await main.withHost(`
      const bridge = await host.bridge;
      bridge.call(JSON.stringify({ channel_closed: 256 }));
      bridge.call(JSON.stringify({ channel_created: 2000000 }));
      return true;`);
    assert.deepEqual(await invokeWithin(main, "attach_frame_channel", { channel: { __kestovaChannel: 256 } }), {
      ok: false,
      value: `${prefix}channel 256 is not a channel of the calling page`,
    });
    assert.deepEqual(await invokeWithin(main, "attach_frame_channel", { channel: { __kestovaChannel: 2000000 } }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invokeWithin(main, "stop_stream", {}), { ok: true, value: null });
  },

  // The page's pulls fail on their way (XHR errors) two and then five times
  // in a row while a stream runs: the stream goes on by itself, and
  // the page gets every packet once and in order. The picture shows a
  // counter in its colour, read back from each packet's JPEG.
  async "bridge-pull-retry"(agent) {
    const { main, overlay } = agent.pages;
    const monitors = await showOverlayOnFirstMonitor(main);
    await overlay.evaluate(`(() => {
      const c = document.createElement('canvas');
      c.width = 256; c.height = 256;
      c.style.cssText = 'position:fixed;left:0;top:0;width:256px;height:256px';
      document.body.appendChild(c);
      const g = c.getContext('2d');
      let n = 0;
      setInterval(() => { n++; g.fillStyle = 'rgb(' + (n % 32) * 8 + ',' + (Math.floor(n / 32) % 32) * 8 + ',128)'; g.fillRect(0, 0, 256, 256); }, 40);
      return true; })()`);
    await main.withHost(`
      window.__failPulls = 0; window.__failed = 0; window.__packets = [];
      const open = XMLHttpRequest.prototype.open, send = XMLHttpRequest.prototype.send;
      XMLHttpRequest.prototype.open = function (m, url, ...rest) { this.__url = String(url); return open.call(this, m, url, ...rest); };
      XMLHttpRequest.prototype.send = function (...a) {
        if (window.__failPulls > 0 && this.__url.includes('/__bridge/pull')) {
          window.__failPulls--; window.__failed++;
          setTimeout(() => this.dispatchEvent(new ProgressEvent('error')), 0);
          return;
        }
        return send.apply(this, a);
      };
      window.__channel = host.createChannel((m) => {
        window.__packets.push({ at: performance.now(), bytes: m.slice() });
        host.invoke("frame_ack", { congested: false });
      });
      await host.invoke("start_capture", { monitorId: ${monitors[0].id} });
      await host.invoke("attach_frame_channel", { channel: window.__channel });
      return true;`);
    await until("frame packets at the page", async () => (await main.evaluate("window.__packets.length")) >= 5, { timeout: 15000 });
    for (const n of [2, 5]) {
      const failedBefore = await main.evaluate("window.__failed");
      await main.evaluate(`window.__failPulls = ${n}; true`);
      await until(`${n} pulls failed`, async () => (await main.evaluate("window.__failed")) === failedBefore + n, { timeout: 5000 });
      const start = await main.evaluate("performance.now()");
      const count = await main.evaluate("window.__packets.length");
      const resumed = await until(
        `the stream going on after ${n} failed pulls`,
        () => main.evaluate(`window.__packets.length > ${count} + 2 ? window.__packets[${count}].at - ${start} : 0`),
        { timeout: 10000 },
      );
      console.log(`${n} failed pulls: the next packet ${resumed.toFixed(0)} ms after the last failure`);
      // The page's back-off after five failures adds up to 625 ms; the next
      // packet came 0.3–0.7 s after the last failure here, and over 2 s on a
      // heavily loaded machine, so the bound leaves room for that. Without the retry the stream never
      // goes on (the wait above times out).
      assert.ok(resumed < 5000, `the stream went on after ${n} failed pulls within 5 s: ${resumed.toFixed(0)} ms`);
    }
    assert.equal((await main.invoke("stop_stream")).ok, true);
    // Every packet once and in order: no two alike, and the counter in the
    // picture never goes back.
    const check = await main.evaluate(`(async () => {
      const seen = new Set(); const counters = [];
      for (const { bytes } of window.__packets) {
        let h = 0; for (let i = 0; i < bytes.length; i++) h = (Math.imul(h, 31) + bytes[i]) | 0;
        const key = bytes.length + ':' + h;
        if (seen.has(key)) return { duplicate: seen.size, counters };
        seen.add(key);
        const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        if (v.getUint16(8, true) === 0) continue;
        const w = v.getUint16(14, true), hgt = v.getUint16(16, true), len = v.getUint32(18, true);
        const bitmap = await createImageBitmap(new Blob([bytes.subarray(22, 22 + len)], { type: 'image/jpeg' }));
        const c = new OffscreenCanvas(w, hgt); const g = c.getContext('2d'); g.drawImage(bitmap, 0, 0);
        const [r, gr] = g.getImageData(Math.min(128, w >> 1), Math.min(128, hgt >> 1), 1, 1).data;
        counters.push(Math.round(r / 8) + 32 * Math.round(gr / 8));
      }
      return { counters };
    })()`);
    assert.equal(check.duplicate, undefined, `a packet came twice (at ${check.duplicate}): ${JSON.stringify(check.counters)}`);
    const back = check.counters.findIndex((c, i) => i > 0 && c < check.counters[i - 1]);
    assert.equal(back, -1, `packets in the order sent: ${JSON.stringify(check.counters)}`);
    assert.ok(check.counters.length >= 10, `packets decoded: ${check.counters.length}`);
    assert.equal((await main.invoke("hide_overlay")).ok, true);
  },

  // A channel value that is not a channel of the calling page is refused:
  // an id the page never made, another page's channel, the wrong shape.
  async "bridge-channels"(agent) {
    const { main, overlay } = agent.pages;
    const prefix = "invalid args `channel` for command `attach_frame_channel`: ";
    assert.deepEqual(await invokeWithin(main, "attach_frame_channel", { channel: { __kestovaChannel: 99 } }), {
      ok: false,
      value: `${prefix}channel 99 is not a channel of the calling page`,
    });
    // The overlay page makes its first channel (id 1 in that page); the main
    // page has made none, so the same reference from main is refused.
    const made = await overlay.withHost(`window.__ch = host.createChannel(); return JSON.parse(JSON.stringify(window.__ch));`);
    assert.deepEqual(made, { __kestovaChannel: 1 });
    assert.deepEqual(await invokeWithin(main, "attach_frame_channel", { channel: made }), {
      ok: false,
      value: `${prefix}channel 1 is not a channel of the calling page`,
    });
    for (const channel of [{ channel: 1 }, { __kestovaChannel: 0 }, { __kestovaChannel: 1, more: 1 }, "1"]) {
      const r = await invokeWithin(main, "attach_frame_channel", { channel });
      assert.equal(r.ok, false, JSON.stringify(channel));
      assert.ok(r.value.startsWith(prefix), r.value);
    }
    // The page's own channel is accepted.
    assert.deepEqual(await overlay.withHost(`return await host.invoke("attach_frame_channel", { channel: window.__ch });`), null);
    assert.deepEqual(await invokeWithin(overlay, "stop_stream", {}), { ok: true, value: null });
  },

  // The page keeps one pull waiting at the host while it has a channel: the
  // host holds it while nothing is queued and answers it with the first
  // bytes. A newer waiting pull answers the older one with nothing; the page
  // then fetches on the host's notice and waits again.
  async "bridge-pull-wait"(agent) {
    const { main, overlay } = agent.pages;
    const monitors = await showOverlayOnFirstMonitor(main);
    await main.withHost(`
      window.__pulls = [];
      const open = XMLHttpRequest.prototype.open, send = XMLHttpRequest.prototype.send;
      XMLHttpRequest.prototype.open = function (m, url, ...rest) { this.__url = String(url); return open.call(this, m, url, ...rest); };
      XMLHttpRequest.prototype.send = function (...a) {
        if (this.__url.includes('/__bridge/pull')) {
          const pull = { wait: this.__url.endsWith('&wait=1'), bytes: null };
          window.__pulls.push(pull);
          this.addEventListener('loadend', () => { pull.bytes = this.status === 200 ? this.response.byteLength : -this.status; });
        }
        return send.apply(this, a);
      };
      window.__packets = 0;
      window.__channel = host.createChannel(() => window.__packets++);
      return true;`);
    await until("the page's waiting pull", async () => (await main.evaluate("window.__pulls.length")) === 1);
    await sleep(500);
    assert.deepEqual(await main.evaluate("window.__pulls"), [{ wait: true, bytes: null }], "held while nothing is queued");

    // A waiting pull beside the page's: the page's is answered with nothing.
    await main.withHost(`
      const bridge = await host.bridge;
      const x = new XMLHttpRequest();
      x.open('GET', '/__bridge/pull?token=' + encodeURIComponent(bridge.token) + '&wait=1');
      x.responseType = 'arraybuffer';
      x.send();
      return true;`);
    await until("the older pull answered", async () => (await main.evaluate("window.__pulls[0].bytes")) !== null);
    assert.deepEqual(await main.evaluate("window.__pulls"), [
      { wait: true, bytes: 0 },
      { wait: true, bytes: null },
    ]);

    // Bytes come: the first go to the waiting pull; the page is told of the
    // next ones and waits at the host again.
    await overlay.evaluate(`(() => {
      const c = document.createElement('canvas');
      c.width = 256; c.height = 256;
      c.style.cssText = 'position:fixed;left:0;top:0;width:256px;height:256px';
      document.body.appendChild(c);
      const g = c.getContext('2d');
      let n = 0;
      setInterval(() => { g.fillStyle = n++ % 2 ? '#d03050' : '#3050d0'; g.fillRect(0, 0, 256, 256); }, 40);
      return true; })()`);
    await main.withHost(`
      await host.invoke("start_capture", { monitorId: ${monitors[0].id} });
      await host.invoke("attach_frame_channel", { channel: window.__channel });
      return true;`);
    await until("frame packets at the page", async () => (await main.evaluate("window.__packets")) >= 5, { timeout: 15000 });
    const pulls = await main.evaluate("window.__pulls");
    assert.ok(pulls[1].bytes > 0, `the waiting pull took the first bytes: ${JSON.stringify(pulls[1])}`);
    assert.ok(
      pulls.every((p) => p.wait),
      "every pull of a page with a channel waits",
    );
    assert.equal(pulls.filter((p) => p.bytes === null).length, 1, "one pull waits at a time");
    assert.ok(
      pulls.slice(2, -1).every((p) => p.bytes > 0),
      `every pull answered after the older one brought bytes: ${JSON.stringify(pulls.map((p) => p.bytes))}`,
    );
    assert.equal((await main.invoke("stop_stream")).ok, true);
    assert.equal((await main.invoke("hide_overlay")).ok, true);
  },

  // A page that stops fetching its channel bytes while the screen keeps
  // changing: the agent's queue for it stops at its bound, the stream ends
  // at the send that does not fit, and a new channel streams again.
  async "bridge-queue"(agent) {
    const { main, overlay } = agent.pages;
    const pid = agent.child.pid;
    const monitors = (await main.invoke("get_monitors")).value;
    // Noise over the whole monitor, redrawn all the time, so that every
    // frame is large and different.
    assert.equal((await main.invoke("show_overlay", { monitorId: monitors[0].id })).ok, true);
    await until("the overlay shown", () => windowInfo("Kestova 표시").mapped);
    await overlay.evaluate(`(() => {
      const c = document.createElement('canvas');
      c.width = innerWidth; c.height = innerHeight;
      c.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh';
      document.body.appendChild(c);
      const g = c.getContext('2d');
      const image = g.createImageData(c.width, c.height);
      const words = new Uint32Array(image.data.buffer);
      let x = 0x9e3779b9;
      setInterval(() => {
        for (let i = 0; i < words.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x | 0xff000000; }
        g.putImageData(image, 0, 0);
      }, 40);
      return true; })()`);
    // The main page counts what reaches its channel, and can stop fetching:
    // its pulls are held back until it is told to go on.
    await main.withHost(`
      window.__bytes = 0; window.__packets = 0;
      window.__held = []; window.__hold = false;
      const open = XMLHttpRequest.prototype.open, send = XMLHttpRequest.prototype.send;
      XMLHttpRequest.prototype.open = function (m, url, ...rest) { this.__url = String(url); return open.call(this, m, url, ...rest); };
      XMLHttpRequest.prototype.send = function (...a) {
        if (window.__hold && this.__url.includes('/__bridge/pull')) { window.__held.push(() => send.apply(this, a)); return; }
        return send.apply(this, a);
      };
      window.__attach = async () => {
        const channel = host.createChannel((m) => { window.__packets++; window.__bytes += m.byteLength; });
        await host.invoke("attach_frame_channel", { channel });
      };
      await host.invoke("start_capture", { monitorId: ${monitors[0].id} });
      await window.__attach();
      return true;`);
    await until("frame packets flowing", async () => (await main.evaluate("window.__packets")) >= 3, { timeout: 15000 });
    // The page stops fetching (and so stops acknowledging).
    await main.evaluate("window.__hold = true; true");
    const held = await main.evaluate("window.__bytes");
    const rssBefore = rssKiB(pid);
    // Long enough for several times the bound to be sent without it.
    const rss = [];
    for (let i = 0; i < 25; i++) {
      await sleep(1000);
      rss.push(rssKiB(pid));
    }
    const growthMiB = (Math.max(...rss) - rssBefore) / 1024;
    // The page fetches again: it gets what was queued, at most the bound,
    // and then nothing more, however the screen changes.
    await main.evaluate("window.__hold = false; for (const go of window.__held.splice(0)) go(); true");
    let got = await main.evaluate("window.__bytes");
    for (let quiet = 0, waited = 0; quiet < 3000 && waited < 30000; waited += 500) {
      await sleep(500);
      const now = await main.evaluate("window.__bytes");
      quiet = now === got ? quiet + 500 : 0;
      got = now;
    }
    const queuedMiB = (got - held) / 1048576;
    console.log(`held ${queuedMiB.toFixed(1)} MiB for the page; agent RSS +${growthMiB.toFixed(1)} MiB while it did not fetch`);
    // Besides the bound, the page may still get what fetches already under
    // way when it stopped took out (a few full-screen noise frames of about
    // 2 MiB each); without the bound it is over 200 MiB.
    assert.ok(queuedMiB <= 32 + 8, `at most the bound (and fetches under way) was queued: ${queuedMiB.toFixed(1)} MiB`);
    await sleep(2000);
    assert.equal(await main.evaluate("window.__bytes"), got, "the stream ended at the send that did not fit");
    assert.ok(queuedMiB > 16, `the stream kept sending until the bound: ${queuedMiB.toFixed(1)} MiB`);
    assert.ok(growthMiB < 32 + 48, `the agent's memory stayed bounded: +${growthMiB.toFixed(1)} MiB`);
    // A new channel streams again.
    const before = await main.evaluate("window.__packets");
    await main.evaluate("window.__attach().then(() => true)");
    await until("a new stream", async () => (await main.evaluate("window.__packets")) > before + 2, { timeout: 15000 });
    assert.equal((await main.invoke("stop_stream")).ok, true);
    assert.equal((await main.invoke("hide_overlay")).ok, true);
  },
};
