// End to end for the supporter's side alone: the viewer in headless Chromium
// against the development server and a stand-in for the agent's page (a
// second Chromium page that speaks the agent's side of the protocol and opens
// the four channels), inside the private network namespace. Checks that the
// viewer answers, draws frame packets where their rectangles say, and sends
// input, chat and annotations as the agent expects them.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { MEET_ADDRESS, startEnvironment, viewerState, waitFor } from "./harness.mjs";

let envr;
let agentPage;

/** The agent's side, run in a browser page: hello, offer on join_request, approve on demand. */
function standInAgent(wsUrl) {
  const S = (window.standin = { log: [], input: [], chat: [], tools: [], states: {}, code: null });
  const ws = new WebSocket(wsUrl);
  let pc = null;
  let approved = false;
  let held = [];
  const channels = {};
  const send = (m) => ws.send(JSON.stringify(m));
  const signal = (p) => (approved ? send({ type: "signal", payload: p }) : held.push(p));
  ws.onopen = () => send({ type: "hello", role: "agent" });
  ws.onmessage = async (e) => {
    const m = JSON.parse(e.data);
    S.log.push(m.type);
    if (m.type === "created") {
      S.code = m.code;
      S.iceServers = m.iceServers;
    } else if (m.type === "join_request") {
      S.who = m.who ?? null;
      pc = new RTCPeerConnection({ iceServers: S.iceServers });
      for (const label of ["input", "chat", "tools", "frames"]) {
        const ch = pc.createDataChannel(label);
        channels[label] = ch;
        const track = () => (S.states[label] = ch.readyState);
        ch.onopen = track;
        ch.onclose = track;
        if (label !== "frames") ch.onmessage = (ev) => S[label].push(JSON.parse(ev.data));
      }
      pc.onicecandidate = (ev) => {
        if (ev.candidate)
          signal({
            kind: "ice",
            candidate: ev.candidate.candidate,
            sdpMid: ev.candidate.sdpMid,
            sdpMLineIndex: ev.candidate.sdpMLineIndex,
          });
      };
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      signal({ kind: "offer", sdp: pc.localDescription.sdp });
    } else if (m.type === "signal") {
      const p = m.payload;
      if (p.kind === "answer") await pc.setRemoteDescription({ type: "answer", sdp: p.sdp });
      else if (p.kind === "ice")
        await pc.addIceCandidate({ candidate: p.candidate, sdpMid: p.sdpMid, sdpMLineIndex: p.sdpMLineIndex }).catch(() => {});
    }
  };
  S.approve = () => {
    send({ type: "approve" });
    approved = true;
    for (const p of held) send({ type: "signal", payload: p });
    held = [];
  };
  S.sendChat = (text) => channels.chat.send(JSON.stringify({ kind: "chat", id: "s1", text, at: Date.now() }));
  /** Sends one frame packet of a 320×240 frame with a red region at 0,0 and a blue one at 256,208. */
  S.sendFrame = async () => {
    const jpeg = async (colour) => {
      const c = new OffscreenCanvas(64, 32);
      const g = c.getContext("2d");
      g.fillStyle = colour;
      g.fillRect(0, 0, 64, 32);
      return new Uint8Array(await (await c.convertToBlob({ type: "image/jpeg", quality: 0.95 })).arrayBuffer());
    };
    const regions = [
      { x: 0, y: 0, w: 64, h: 32, data: await jpeg("#ff0000") },
      { x: 256, y: 208, w: 64, h: 32, data: await jpeg("#0000ff") },
    ];
    const size = 10 + regions.reduce((n, r) => n + 12 + r.data.length, 0);
    const buf = new ArrayBuffer(size);
    const v = new DataView(buf);
    const bytes = new Uint8Array(buf);
    v.setUint8(0, 0x4b);
    v.setUint8(1, 0x56);
    v.setUint8(2, 1);
    v.setUint8(3, 1);
    v.setUint16(4, 320, true);
    v.setUint16(6, 240, true);
    v.setUint16(8, regions.length, true);
    let o = 10;
    for (const r of regions) {
      v.setUint16(o, r.x, true);
      v.setUint16(o + 2, r.y, true);
      v.setUint16(o + 4, r.w, true);
      v.setUint16(o + 6, r.h, true);
      v.setUint32(o + 8, r.data.length, true);
      bytes.set(r.data, o + 12);
      o += 12 + r.data.length;
    }
    channels.frames.send(buf);
  };
}

before(async () => {
  envr = await startEnvironment({ agent: false, windowManager: false });
  agentPage = await envr.context.newPage();
  await agentPage.goto(`${envr.viewerUrl}download/stand-in`);
  await agentPage.evaluate(standInAgent, `wss://${MEET_ADDRESS}:${envr.port}/ws`);
});
after(async () => {
  await envr?.stop();
});

const standin = () => agentPage.evaluate(() => JSON.parse(JSON.stringify(window.standin)));

test("joins, answers, draws frames and sends input, chat and annotations", async () => {
  const code = await waitFor(async () => (await standin()).code, "an access code for the stand-in");
  const v = envr.viewer;
  await v.goto(envr.viewerUrl);
  await v.bringToFront();
  await v.fill("#code", `${code.slice(0, 4)} ${code.slice(4)}`);
  await v.fill("#org", "Kestova");
  await v.fill("#name", "김지원");
  await v.click("#join");
  await waitFor(async () => (await standin()).log.includes("join_request"), "the join request");
  assert.deepEqual((await standin()).who, { org: "Kestova", name: "김지원" });
  assert.equal((await viewerState(envr)).phase, "waiting_approval");

  await agentPage.evaluate(() => window.standin.approve());
  await waitFor(
    async () => {
      const s = await standin();
      return ["input", "chat", "tools", "frames"].every((l) => s.states[l] === "open");
    },
    "all four channels open",
    20000,
  );
  const vs = await viewerState(envr);
  assert.deepEqual(Object.keys(vs.channelStates).sort(), ["chat", "frames", "input", "tools"]);

  // Frames: each region lands at its rectangle; the rest stays untouched.
  await agentPage.evaluate(() => window.standin.sendFrame());
  await waitFor(async () => (await viewerState(envr)).frames.drawn >= 1, "the packet drawn");
  const px = (x, y) => v.evaluate(([x, y]) => window.kestovaViewer.pixel(x, y), [x, y]);
  const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 24);
  assert.deepEqual(await v.evaluate(() => [document.getElementById("screen").width, document.getElementById("screen").height]), [320, 240]);
  assert.ok(near(await px(32, 16), [255, 0, 0, 255]), `red region at 32,16: ${await px(32, 16)}`);
  assert.ok(near(await px(288, 224), [0, 0, 255, 255]), `blue region at 288,224: ${await px(288, 224)}`);
  assert.equal((await px(160, 120))[3], 0, "nothing drawn outside the regions");

  // Mouse: positions normalised to the picture, buttons by name, wheel.
  const box = await v.locator("#screen").boundingBox();
  await v.mouse.click(box.x + box.width * 0.25, box.y + box.height * 0.75);
  await v.mouse.click(box.x + box.width * 0.5, box.y + box.height * 0.5, { button: "right" });
  await v.mouse.wheel(0, 120);
  // Keys with modifiers, pasted text and the text field.
  await v.keyboard.press("Shift+KeyA");
  await v.evaluate(() => {
    const dt = new DataTransfer();
    dt.setData("text/plain", "붙여넣기");
    document.getElementById("screen").dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
  });
  await v.fill("#text-input", "hello");
  await v.press("#text-input", "Enter");
  const input = await waitFor(async () => {
    const s = await standin();
    return s.input.some((e) => e.type === "text" && e.text === "hello") ? s.input : null;
  }, "the input events");
  const down = input.filter((e) => e.type === "mouse_down");
  assert.equal(down.length, 2);
  assert.equal(down[0].button, "left");
  assert.ok(Math.abs(down[0].x - 0.25) < 0.01 && Math.abs(down[0].y - 0.75) < 0.01, JSON.stringify(down[0]));
  assert.equal(down[1].button, "right");
  assert.deepEqual(
    input.filter((e) => e.type === "mouse_up").map((e) => e.button),
    ["left", "right"],
  );
  const wheel = input.find((e) => e.type === "mouse_wheel");
  assert.ok(wheel && wheel.deltaY > 0 && wheel.deltaX === 0, JSON.stringify(wheel));
  assert.ok(
    input.some((e) => e.type === "mouse_move"),
    "moves are sent",
  );
  const keyA = input.find((e) => e.type === "key_down" && e.code === "KeyA");
  assert.deepEqual(keyA, { type: "key_down", key: "A", code: "KeyA", ctrlKey: false, altKey: false, shiftKey: true, metaKey: false });
  assert.ok(input.some((e) => e.type === "key_up" && e.code === "KeyA"));
  assert.ok(input.some((e) => e.type === "text" && e.text === "붙여넣기"));

  // Chat both ways; the supporter's page shows the customer's text as plain text.
  await agentPage.evaluate(() => window.standin.sendChat("<b>안녕하세요</b>"));
  await waitFor(
    () => v.evaluate(() => document.getElementById("chat-log").textContent.includes("<b>안녕하세요</b>")),
    "the customer's chat in the viewer",
  );
  assert.equal(await v.evaluate(() => document.querySelectorAll("#chat-log b").length), 0);
  await v.fill("#chat-input", "  도와드릴게요  ");
  await v.press("#chat-input", "Enter");
  const chat = await waitFor(async () => (await standin()).chat[0], "the supporter's chat");
  assert.deepEqual(Object.keys(chat), ["kind", "id", "text", "at"]);
  assert.equal(chat.kind, "chat");
  assert.equal(chat.text, "도와드릴게요");
  assert.equal(await v.inputValue("#chat-input"), "");

  // Annotations: a pen stroke, the laser and its hiding, undo, clear.
  await v.click('[data-tool="pen"]');
  await v.mouse.move(box.x + box.width * 0.1, box.y + box.height * 0.1);
  await v.mouse.down();
  await v.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5, { steps: 5 });
  await v.mouse.up();
  await v.click('[data-tool="laser"]');
  await v.mouse.move(box.x + box.width * 0.9, box.y + box.height * 0.2);
  await v.click('[data-tool="control"]');
  await v.click("#undo");
  await v.click("#clear");
  const tools = await waitFor(async () => {
    const s = await standin();
    return s.tools.some((m) => m.kind === "clear") ? s.tools : null;
  }, "the annotation messages");
  const strokes = tools.filter((m) => m.kind === "stroke");
  assert.ok(strokes.length >= 2, "a stroke in several messages");
  assert.equal(new Set(strokes.map((m) => m.id)).size, 1, "one stroke id");
  assert.ok(strokes.every((m) => /^#[0-9a-f]{6}$/i.test(m.color) && m.width === 4));
  const first = strokes[0].points[0];
  assert.ok(Math.abs(first.x - 0.1) < 0.01 && Math.abs(first.y - 0.1) < 0.01, JSON.stringify(first));
  const laser = tools.find((m) => m.kind === "laser");
  assert.ok(laser && Math.abs(laser.x - 0.9) < 0.01 && Math.abs(laser.y - 0.2) < 0.01, JSON.stringify(laser));
  const kinds = tools.map((m) => m.kind).filter((k) => k !== "stroke" && k !== "laser");
  assert.deepEqual(kinds, ["laser_hide", "undo", "clear"]);
  // No input was sent while a tool was active.
  assert.ok(!(await standin()).input.slice(input.length).some((e) => e.type === "mouse_down"), "pen and laser send no clicks");

  // The supporter leaves: the agent's side sees peer_left.
  await v.click("#leave");
  await waitFor(async () => (await standin()).log.includes("peer_left"), "peer_left at the agent's side");
});
