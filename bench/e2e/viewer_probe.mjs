// What the end-to-end benchmark adds to the viewer page, from outside it:
// the arrival time and rectangles of every frame packet (a second listener on
// the "frames" channel), the time each decoded region is drawn (a wrapper
// around the canvas's drawImage, which the viewer calls as soon as a region's
// JPEG is decoded), and waits on those. Times are the page's clock moved onto
// the system's real-time clock (see calibratedClock), in milliseconds.

/** Defines clock() in a page: performance.now() on the real-time clock, sub-millisecond. */
export const calibratedClock = `(() => {
  // Date.now() is the real-time clock cut to whole milliseconds: averaged
  // over many readings, its distance to timeOrigin + now() gives the offset
  // well below a millisecond (a cut loses 0.5 ms on average).
  let sum = 0;
  const n = 2000;
  for (let i = 0; i < n; i++) sum += Date.now() - (performance.timeOrigin + performance.now());
  const offset = sum / n + 0.5;
  window.__clock = () => performance.timeOrigin + performance.now() + offset;
  return true;
})()`;

/** Installs window.__bench in the viewer; run once "frames" is open. */
export const installViewerProbe = `(() => {
  if (window.__bench) return true;
  const clock = window.__clock;
  const b = { packets: [], draws: [], counts: { packets: 0, regions: 0, bytes: 0, draws: 0 }, waiters: new Set() };
  window.__bench = b;
  const overlaps = (r, s) => r[0] < s[0] + s[2] && s[0] < r[0] + r[2] && r[1] < s[1] + s[3] && s[1] < r[1] + r[3];
  b.overlaps = overlaps;
  window.kestovaViewer.state.channels.frames.addEventListener("message", (e) => {
    const t = clock();
    const buf = e.data;
    if (!(buf instanceof ArrayBuffer) || buf.byteLength < 10) return;
    const v = new DataView(buf);
    const n = v.getUint16(8, true);
    const rects = [];
    let off = 10;
    for (let i = 0; i < n && off + 12 <= buf.byteLength; i++) {
      rects.push([v.getUint16(off, true), v.getUint16(off + 2, true), v.getUint16(off + 4, true), v.getUint16(off + 6, true)]);
      off += 12 + v.getUint32(off + 8, true);
    }
    b.counts.packets++;
    b.counts.regions += n;
    b.counts.bytes += buf.byteLength;
    b.packets.push({ t, bytes: buf.byteLength, rects });
    if (b.packets.length > 5000) b.packets.splice(0, 2500);
  });
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    const result = drawImage.apply(this, args);
    if (this.canvas.id === "screen" && args.length >= 5) {
      const d = { t: clock(), rect: args.slice(1, 5).map(Number) };
      b.counts.draws++;
      b.draws.push(d);
      if (b.draws.length > 20000) b.draws.splice(0, 10000);
      for (const w of [...b.waiters]) w(d);
    }
    return result;
  };
  b.reset = () => {
    b.packets = [];
    b.draws = [];
    b.counts = { packets: 0, regions: 0, bytes: 0, draws: 0 };
  };
  // Resolves with the first draw from \`since\` on for which accept(draw) is
  // true, or null after \`ms\`.
  b.waitDraw = (since, accept, ms) =>
    new Promise((resolve) => {
      const done = (d) => {
        clearTimeout(timer);
        b.waiters.delete(check);
        resolve(d);
      };
      const check = (d) => {
        if (d.t >= since && accept(d)) done(d);
      };
      const timer = setTimeout(() => done(null), ms);
      b.waiters.add(check);
      for (const d of b.draws) if (d.t >= since && accept(d)) return done(d);
    });
  // The first packet from \`since\` on with a region over rect.
  b.packetOver = (since, rect) => b.packets.find((p) => p.t >= since && p.rects.some((r) => overlaps(r, rect))) ?? null;
  // Resolves once regions drawn from \`since\` on cover every 64×64 tile of
  // a width×height picture: the draw that completed it, and the packets that
  // arrived in between (sizes, first and last arrival).
  b.waitCoverage = (since, width, height, ms) => {
    const cols = Math.ceil(width / 64), rows = Math.ceil(height / 64);
    const covered = new Uint8Array(cols * rows);
    let left = cols * rows;
    const mark = (d) => {
      const [x, y, w, h] = d.rect;
      for (let r = Math.floor(y / 64); r < Math.min(rows, Math.ceil((y + h) / 64)); r++)
        for (let c = Math.floor(x / 64); c < Math.min(cols, Math.ceil((x + w) / 64)); c++)
          if (!covered[r * cols + c]) {
            covered[r * cols + c] = 1;
            left--;
          }
      return left === 0;
    };
    return b.waitDraw(since, mark, ms).then((d) => {
      if (!d) return null;
      const packets = b.packets.filter((p) => p.t >= since && p.t <= d.t);
      return { t: d.t, packets: packets.map((p) => p.bytes), firstPacket: packets[0]?.t ?? null, lastPacket: packets.at(-1)?.t ?? null };
    });
  };
  return true;
})()`;

/**
 * Installs window.__benchSent in the agent's main page: the time and region
 * rectangles of every packet the page's frame relay hands to the "frames"
 * data channel (found through the harness's peer probe).
 */
export const installAgentProbe = `(() => {
  if (window.__benchSent) return true;
  const sent = [];
  window.__benchSent = sent;
  // The bridge's pulls of channel bytes: when each was asked for (after the
  // host's notice, or beforehand to wait at the host) and when its bytes
  // were there.
  const pulls = [];
  window.__benchPulls = pulls;
  const open = XMLHttpRequest.prototype.open;
  const xsend = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    this.__benchPull = String(url).includes("/__bridge/pull");
    return open.call(this, method, url, ...rest);
  };
  XMLHttpRequest.prototype.send = function (...args) {
    if (this.__benchPull) {
      const entry = { asked: window.__clock(), loaded: null };
      pulls.push(entry);
      if (pulls.length > 5000) pulls.splice(0, 2500);
      // readystatechange comes before "load", whose handler hands the bytes on.
      this.addEventListener("readystatechange", () => {
        if (this.readyState === 4 && entry.loaded === null) entry.loaded = window.__clock();
      });
    }
    return xsend.apply(this, args);
  };
  const frames = window.__kestovaProbe.channels.filter((c) => c.label === "frames").pop();
  const send = frames.send;
  frames.send = function (data) {
    const t = window.__clock();
    // The relay sends views of the pulled bytes; an ArrayBuffer is read whole.
    const bytes = ArrayBuffer.isView(data) ? data : data instanceof ArrayBuffer ? new Uint8Array(data) : null;
    if (bytes && bytes.byteLength >= 10) {
      const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const rects = [];
      let off = 10;
      for (let i = 0; i < v.getUint16(8, true) && off + 12 <= bytes.byteLength; i++) {
        rects.push([v.getUint16(off, true), v.getUint16(off + 2, true), v.getUint16(off + 4, true), v.getUint16(off + 6, true)]);
        off += 12 + v.getUint32(off + 8, true);
      }
      sent.push({ t, rects });
      if (sent.length > 5000) sent.splice(0, 2500);
    }
    return send.call(this, data);
  };
  return true;
})()`;

/**
 * In the agent's main page: the time of the first packet relayed from since
 * on with a region over rect, and the pull that brought it (the last pull
 * whose bytes were there by then).
 */
export const agentSentOver = (since, rect) => `(() => {
  const [x, y, w, h] = ${JSON.stringify(rect)};
  const hit = window.__benchSent.find((p) => p.t >= ${since} && p.rects.some((r) => r[0] < x + w && x < r[0] + r[2] && r[1] < y + h && y < r[1] + r[3]));
  if (!hit) return null;
  const pull = window.__benchPulls.filter((p) => p.loaded !== null && p.loaded <= hit.t).pop() ?? null;
  return { t: hit.t, pullAsked: pull?.asked ?? null, pullLoaded: pull?.loaded ?? null };
})()`;
