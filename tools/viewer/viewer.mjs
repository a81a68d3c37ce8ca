// The supporter's viewer: joins a session by access code (or join ticket)
// through the development server, answers the agent's offer, takes the four
// data channels the agent opens, draws the frame packets on a canvas and sends
// input, chat and annotations. Test and demo equipment.
//
// window.kestovaViewer exposes the state and a few actions for the
// end-to-end tests.

import * as msg from "./messages.mjs";
import { parseFramePacket } from "./packet.mjs";

const $ = (id) => document.getElementById(id);
const canvas = /** @type {HTMLCanvasElement} */ ($("screen"));
const ctx = canvas.getContext("2d");

// The fields hold what the protocol's limits let through.
$("org").maxLength = msg.limits.supporterTextMax;
$("name").maxLength = msg.limits.supporterTextMax;
$("chat-input").maxLength = msg.limits.chatTextMax;

const state = {
  phase: "idle", // idle, joining, waiting_approval, approved, connected, ended, error
  status: "",
  code: "",
  iceServers: [],
  channels: /** @type {Record<string, RTCDataChannel>} */ ({}),
  channelStates: /** @type {Record<string, string>} */ ({}),
  frames: { packets: 0, regions: 0, width: 0, height: 0, bad: 0, drawn: 0 },
  chat: /** @type {{mine: boolean, text: string}[]} */ ([]),
  connectionState: "new",
  offers: 0,
  tool: "control", // control, pen, laser
  color: "#ff3b30",
  penWidth: 4,
};

let socket = null;
let peer = null;
let remoteCandidates = [];
let drawChain = Promise.resolve();

function setStatus(text) {
  state.status = text;
  $("status").textContent = text;
}

function setPhase(phase) {
  state.phase = phase;
  document.body.dataset.phase = phase;
}

function renderChat() {
  const log = $("chat-log");
  log.replaceChildren(
    ...state.chat.map((entry) => {
      const li = document.createElement("li");
      li.className = entry.mine ? "mine" : "theirs";
      li.textContent = `${entry.mine ? "나" : "고객"}: ${entry.text}`;
      return li;
    }),
  );
  log.scrollTop = log.scrollHeight;
}

// ---- signalling --------------------------------------------------------

function sendSignal(payload) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "signal", payload }));
}

function join({ code, ticket, org, name }) {
  leave();
  const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/ws`;
  socket = new WebSocket(url);
  setPhase("joining");
  setStatus("서버에 연결 중…");
  const ws = socket;
  ws.onopen = () => {
    const message = ticket
      ? { type: "join", ticket }
      : { type: "join", code: String(code ?? "").replace(/\D/g, ""), who: { org: org ?? "", name: name ?? "" } };
    ws.send(JSON.stringify(message));
  };
  ws.onmessage = (event) => {
    if (ws !== socket) return;
    let m;
    try {
      m = JSON.parse(event.data);
    } catch {
      return;
    }
    onServerMessage(m).catch((e) => setStatus(`처리 실패: ${e?.message ?? e}`));
  };
  ws.onerror = () => {
    if (ws !== socket) return;
    setPhase("error");
    setStatus("서버 연결 실패");
  };
  ws.onclose = () => {
    if (ws !== socket) return;
    if (state.phase !== "ended" && state.phase !== "error") setStatus("서버 연결이 끊겼습니다.");
  };
}

async function onServerMessage(m) {
  switch (m.type) {
    case "joined":
      state.code = m.code;
      state.iceServers = Array.isArray(m.iceServers) ? m.iceServers : [];
      setPhase("waiting_approval");
      setStatus("고객의 승인을 기다리는 중…");
      return;
    case "waiting_agent":
      setPhase("waiting_approval");
      setStatus("에이전트를 기다리는 중…");
      return;
    case "approved":
      setPhase("approved");
      setStatus("승인되었습니다. 연결 중…");
      return;
    case "rejected":
      closePeer();
      setPhase("ended");
      setStatus("고객이 거절했습니다.");
      return;
    case "ended":
      closePeer();
      setPhase("ended");
      setStatus("세션이 종료되었습니다.");
      return;
    case "error":
      setPhase("error");
      setStatus(typeof m.message === "string" ? m.message : "오류");
      return;
    case "signal":
      return onSignal(m.payload);
    default:
      return;
  }
}

async function onSignal(payload) {
  if (!payload || typeof payload !== "object") return;
  if (payload.kind === "offer" && typeof payload.sdp === "string") {
    const pc = ensurePeer();
    state.offers++;
    await pc.setRemoteDescription({ type: "offer", sdp: payload.sdp });
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    sendSignal({ kind: "answer", sdp: pc.localDescription?.sdp ?? answer.sdp });
    const queued = remoteCandidates;
    remoteCandidates = [];
    for (const c of queued) await pc.addIceCandidate(c).catch(() => {});
  } else if (payload.kind === "ice" && typeof payload.candidate === "string") {
    const candidate = { candidate: payload.candidate, sdpMid: payload.sdpMid ?? null, sdpMLineIndex: payload.sdpMLineIndex ?? null };
    if (!peer || !peer.remoteDescription) remoteCandidates.push(candidate);
    else await peer.addIceCandidate(candidate).catch(() => {});
  }
}

function ensurePeer() {
  if (peer) return peer;
  const pc = new RTCPeerConnection({ iceServers: state.iceServers });
  peer = pc;
  pc.onicecandidate = (e) => {
    if (!e.candidate) return;
    sendSignal({
      kind: "ice",
      candidate: e.candidate.candidate,
      sdpMid: e.candidate.sdpMid ?? null,
      sdpMLineIndex: e.candidate.sdpMLineIndex ?? null,
    });
  };
  pc.onconnectionstatechange = () => {
    state.connectionState = pc.connectionState;
    if (pc.connectionState === "connected") {
      setPhase("connected");
      setStatus("연결되었습니다.");
    }
  };
  pc.ondatachannel = (e) => takeChannel(e.channel);
  return pc;
}

function takeChannel(channel) {
  const label = channel.label;
  state.channels[label] = channel;
  state.channelStates[label] = channel.readyState;
  const track = () => {
    state.channelStates[label] = channel.readyState;
    renderChannels();
  };
  channel.onopen = track;
  channel.onclose = track;
  if (label === "frames") {
    channel.binaryType = "arraybuffer";
    channel.onmessage = (e) => onFramePacket(e.data);
  } else if (label === "chat") {
    channel.onmessage = (e) => {
      const m = msg.readChat(e.data);
      if (!m) return;
      state.chat.push({ mine: false, text: m.text });
      renderChat();
    };
  }
  track();
}

function renderChannels() {
  $("channels").textContent = Object.entries(state.channelStates)
    .map(([label, s]) => `${label}: ${s}`)
    .join(" · ");
}

function closePeer() {
  for (const channel of Object.values(state.channels)) {
    try {
      channel.close();
    } catch {
      // already closed
    }
  }
  state.channels = {};
  remoteCandidates = [];
  if (peer) peer.close();
  peer = null;
}

function leave() {
  closePeer();
  if (socket) {
    const ws = socket;
    socket = null;
    if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ type: "leave" }));
    ws.close();
  }
}

// ---- frames ------------------------------------------------------------

function onFramePacket(data) {
  const packet = data instanceof ArrayBuffer ? parseFramePacket(data) : null;
  if (!packet) {
    state.frames.bad++;
    return;
  }
  state.frames.packets++;
  state.frames.regions += packet.regions.length;
  // Regions are decoded one after another so that a later region never lands
  // under an earlier one of the same place.
  drawChain = drawChain.then(() => drawPacket(packet)).catch(() => {});
}

async function drawPacket(packet) {
  if (canvas.width !== packet.width || canvas.height !== packet.height) {
    canvas.width = packet.width;
    canvas.height = packet.height;
    state.frames.width = packet.width;
    state.frames.height = packet.height;
  }
  for (const region of packet.regions) {
    const bitmap = await createImageBitmap(new Blob([region.jpeg], { type: "image/jpeg" }));
    ctx.drawImage(bitmap, region.x, region.y, region.width, region.height);
    bitmap.close();
  }
  state.frames.drawn++;
}

// ---- input and tools ---------------------------------------------------

function sendOn(label, value) {
  const channel = state.channels[label];
  if (!channel || channel.readyState !== "open") return false;
  channel.send(JSON.stringify(value));
  return true;
}

const at = (e) => msg.normalise(e.clientX, e.clientY, canvas.getBoundingClientRect());

let stroke = null; // {id, points}
let laserShown = false;

function sendLaser(p) {
  if (sendOn("tools", msg.laser(p.x, p.y, state.color))) laserShown = true;
}

function hideLaser() {
  if (laserShown && sendOn("tools", msg.laserHide())) laserShown = false;
}

canvas.addEventListener("contextmenu", (e) => e.preventDefault());
canvas.addEventListener("pointerdown", (e) => {
  canvas.focus();
  const p = at(e);
  if (state.tool === "control") {
    sendOn("input", msg.mouseButton("mouse_down", e.button, p.x, p.y));
  } else if (state.tool === "pen") {
    stroke = { id: msg.messageId(Date.now()), points: [p] };
    for (const m of msg.strokeMessages(stroke.id, state.color, state.penWidth, [p])) sendOn("tools", m);
  } else {
    sendLaser(p);
  }
  e.preventDefault();
});
canvas.addEventListener("pointermove", (e) => {
  const p = at(e);
  if (state.tool === "control") sendOn("input", msg.mouseMove(p.x, p.y));
  else if (state.tool === "pen" && stroke) {
    stroke.points.push(p);
    for (const m of msg.strokeMessages(stroke.id, state.color, state.penWidth, [p])) sendOn("tools", m);
  } else if (state.tool === "laser") sendLaser(p);
});
canvas.addEventListener("pointerup", (e) => {
  const p = at(e);
  if (state.tool === "control") sendOn("input", msg.mouseButton("mouse_up", e.button, p.x, p.y));
  stroke = null;
});
canvas.addEventListener("pointerleave", () => {
  hideLaser();
  stroke = null;
});
canvas.addEventListener(
  "wheel",
  (e) => {
    if (state.tool !== "control") return;
    const p = at(e);
    sendOn("input", msg.mouseWheel(e.deltaX, e.deltaY, p.x, p.y));
    e.preventDefault();
  },
  { passive: false },
);
// The paste shortcut stays local: the paste event sends the text itself.
const isPaste = (e) => (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "v";
canvas.addEventListener("keydown", (e) => {
  if (isPaste(e)) return;
  sendOn("input", msg.keyEvent("key_down", e));
  e.preventDefault();
});
canvas.addEventListener("keyup", (e) => {
  if (isPaste(e)) return;
  sendOn("input", msg.keyEvent("key_up", e));
  e.preventDefault();
});
canvas.addEventListener("paste", (e) => {
  const text = e.clipboardData?.getData("text/plain") ?? "";
  if (text) sendOn("input", msg.textEvent(text));
  e.preventDefault();
});

function sendChat(text) {
  const m = msg.chatMessage(text, Date.now());
  if (!m || !sendOn("chat", m)) return false;
  state.chat.push({ mine: true, text: m.text });
  renderChat();
  return true;
}

function setTool(tool) {
  if (tool !== "laser") hideLaser();
  state.tool = tool;
  for (const b of document.querySelectorAll("[data-tool]")) b.setAttribute("aria-pressed", String(b.dataset.tool === tool));
}

// ---- controls ------------------------------------------------------------

$("join-form").addEventListener("submit", (e) => {
  e.preventDefault();
  join({ code: $("code").value, org: $("org").value, name: $("name").value });
});
$("leave").addEventListener("click", () => {
  leave();
  setPhase("ended");
  setStatus("나갔습니다.");
});
$("chat-form").addEventListener("submit", (e) => {
  e.preventDefault();
  if (sendChat($("chat-input").value)) $("chat-input").value = "";
});
$("text-form").addEventListener("submit", (e) => {
  e.preventDefault();
  if (sendOn("input", msg.textEvent($("text-input").value))) $("text-input").value = "";
});
for (const b of document.querySelectorAll("[data-tool]")) b.addEventListener("click", () => setTool(b.dataset.tool));
$("undo").addEventListener("click", () => sendOn("tools", msg.undo()));
$("clear").addEventListener("click", () => sendOn("tools", msg.clear()));
$("color").addEventListener("input", (e) => {
  if (msg.isColour(e.target.value)) state.color = e.target.value;
});

const params = new URLSearchParams(location.search);
if (params.get("ticket")) join({ ticket: params.get("ticket") });
else if (params.get("code")) {
  $("code").value = params.get("code");
  join({ code: params.get("code"), org: params.get("org") ?? "", name: params.get("name") ?? "" });
}

setTool("control");

window.kestovaViewer = {
  state,
  join,
  leave,
  sendChat,
  setTool,
  sendInput: (event) => sendOn("input", event),
  sendTool: (message) => sendOn("tools", message),
  /** Waits until every packet received so far is drawn. */
  drawn: () => drawChain,
  /** RGBA of the canvas at picture pixel (x, y). */
  pixel(x, y) {
    return Array.from(ctx.getImageData(x, y, 1, 1).data);
  },
};
