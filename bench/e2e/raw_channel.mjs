// A data channel of the benchmark's own between the agent's main page (in the
// agent's web engine) and the viewer page, over the same namespace address
// the session's peers meet on: the yardstick for the session's figures.
// The agent's end echoes strings and answers "burst:[sizes]" with buffers of
// those sizes, the first one starting with its send time (float64, clock()).

const agentSide = {
  offer: `(async () => {
    const pc = new RTCPeerConnection();
    const dc = pc.createDataChannel("bench-raw", { ordered: true });
    dc.binaryType = "arraybuffer";
    window.__raw = { pc, dc };
    dc.onmessage = async (e) => {
      if (typeof e.data !== "string" || !e.data.startsWith("burst:")) return dc.send(e.data);
      const sizes = JSON.parse(e.data.slice(6));
      dc.bufferedAmountLowThreshold = 1 << 20;
      const start = window.__clock();
      for (let i = 0; i < sizes.length; i++) {
        if (dc.bufferedAmount > 4 << 20) await new Promise((r) => (dc.onbufferedamountlow = r));
        const buf = new ArrayBuffer(Math.max(8, sizes[i]));
        if (i === 0) new DataView(buf).setFloat64(0, start, true);
        dc.send(buf);
      }
    };
    await pc.setLocalDescription(await pc.createOffer());
    if (pc.iceGatheringState !== "complete") await new Promise((r) => pc.addEventListener("icegatheringstatechange", () => pc.iceGatheringState === "complete" && r()));
    return pc.localDescription.sdp;
  })()`,
  answer: (sdp) => `window.__raw.pc.setRemoteDescription({ type: "answer", sdp: ${JSON.stringify(sdp)} }).then(() => true)`,
};

const viewerSide = {
  answer: (sdp) => `(async () => {
    const pc = new RTCPeerConnection();
    const opened = new Promise((resolve) => (pc.ondatachannel = (e) => {
      const dc = e.channel;
      dc.binaryType = "arraybuffer";
      window.__raw = { pc, dc, listeners: new Set() };
      dc.onmessage = (m) => { for (const l of [...window.__raw.listeners]) l(m.data); };
      dc.readyState === "open" ? resolve() : (dc.onopen = resolve);
    }));
    window.__rawOpened = opened;
    await pc.setRemoteDescription({ type: "offer", sdp: ${JSON.stringify(sdp)} });
    await pc.setLocalDescription(await pc.createAnswer());
    if (pc.iceGatheringState !== "complete") await new Promise((r) => pc.addEventListener("icegatheringstatechange", () => pc.iceGatheringState === "complete" && r()));
    return pc.localDescription.sdp;
  })()`,
  opened: `window.__rawOpened.then(() => true)`,
  // Round trips of a 100-byte string (an input event's size), one at a time.
  roundTrips: (n) => `(async () => {
    const { dc, listeners } = window.__raw;
    const out = [];
    const text = "x".repeat(100);
    for (let i = 0; i < ${n}; i++) {
      const t = performance.now();
      await new Promise((resolve) => { const l = () => { listeners.delete(l); resolve(); }; listeners.add(l); dc.send(text); });
      out.push(performance.now() - t);
    }
    return out;
  })()`,
  // The agent's end sends buffers of these sizes: ms from its first send to
  // the last byte here.
  burst: (sizes) => `(async () => {
    const { dc, listeners } = window.__raw;
    const sizes = ${JSON.stringify(sizes)};
    let got = 0, start = 0;
    return await new Promise((resolve) => {
      const l = (data) => {
        if (!(data instanceof ArrayBuffer)) return;
        if (got === 0) start = new DataView(data).getFloat64(0, true);
        if (++got === sizes.length) { listeners.delete(l); resolve(window.__clock() - start); }
      };
      listeners.add(l);
      dc.send("burst:" + JSON.stringify(sizes));
    });
  })()`,
};

/** Opens the channel: agentPage is a DevToolsPage, viewer a Playwright page. */
export async function openRawChannel(agentPage, viewer) {
  const offer = await agentPage.evaluate(agentSide.offer);
  const answer = await viewer.evaluate(viewerSide.answer(offer));
  await agentPage.evaluate(agentSide.answer(answer));
  await viewer.evaluate(viewerSide.opened);
  return {
    roundTrips: (n) => viewer.evaluate(viewerSide.roundTrips(n)),
    burst: (sizes) => viewer.evaluate(viewerSide.burst(sizes)),
  };
}
