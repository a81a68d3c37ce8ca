import { beforeEach, describe, expect, it } from "vitest";

// @ts-expect-error plain ES module of the development server
import { cleanWho, Hub, SUPPORTER_ERRORS } from "./hub.mjs";

class FakeSocket {
  sent: any[] = [];
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  types() {
    return this.sent.map((m) => m.type);
  }
  last() {
    return this.sent[this.sent.length - 1];
  }
}

const ICE = [{ urls: "stun:192.0.2.1:3478" }];
const digits = "1234567890".split("").map(Number);

function setup() {
  let i = 0;
  let t = 0;
  const hub = new Hub({
    iceServers: ICE,
    random: () => digits[i++ % digits.length],
    ticketBytes: () => Buffer.from(`ticket-bytes-${++t}-abcdefghijk`),
  });
  const agent = () => {
    const socket = new FakeSocket();
    const h = hub.agentConnected(socket);
    const say = (m: object) => h.message(JSON.stringify(m));
    return { socket, h, say };
  };
  const supporter = () => {
    const socket = new FakeSocket();
    const h = hub.supporterConnected(socket);
    const say = (m: object) => h.message(JSON.stringify(m));
    return { socket, h, say };
  };
  return { hub, agent, supporter };
}

describe("agent side", () => {
  let s: ReturnType<typeof setup>;
  beforeEach(() => (s = setup()));

  it("answers hello with created: an eight-digit code and the ICE servers", () => {
    const a = s.agent();
    a.say({ type: "hello", role: "agent" });
    expect(a.socket.sent).toEqual([{ type: "created", code: "12345678", iceServers: ICE }]);
    const b = s.agent();
    b.say({ type: "hello", role: "agent" });
    expect(b.socket.last().code).toBe("90123456");
  });

  it("draws a new code when the first is taken", () => {
    let calls = 0;
    const seq = [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2];
    const hub = new Hub({ random: () => seq[calls++] });
    const a = new FakeSocket();
    const b = new FakeSocket();
    hub.agentConnected(a).message('{"type":"hello","role":"agent"}');
    hub.agentConnected(b).message('{"type":"hello","role":"agent"}');
    expect([a.last().code, b.last().code]).toEqual(["11111111", "22222222"]);
  });

  it.each([
    ["not JSON", "hello"],
    ["a second hello", '{"type":"hello","role":"agent"}'],
    ["an unknown type", '{"type":"bogus"}'],
    ["a signal before any supporter", '{"type":"signal","payload":{"kind":"offer","sdp":"x"}}'],
  ])("ignores %s", (_name, text) => {
    const a = s.agent();
    a.say({ type: "hello", role: "agent" });
    a.h.message(text);
    expect(a.socket.types()).toEqual(["created"]);
  });

  it("logs what the agent sent, and the close of its socket", () => {
    const a = s.agent();
    a.say({ type: "hello", role: "agent" });
    a.say({ type: "leave" });
    a.h.close();
    const { sessions, finished } = s.hub.snapshot();
    expect(sessions).toEqual([]);
    expect(finished).toHaveLength(1);
    expect(finished[0]).toMatchObject({ code: "12345678", left: true, agentConnected: false, endReason: "agent-left" });
    expect(finished[0].log.map((e: any) => `${e.dir}:${e.type}`)).toEqual([
      "from-agent:hello",
      "to-agent:created",
      "from-agent:leave",
      "agent:socket-closed",
    ]);
  });
});

describe("pairing by code", () => {
  let s: ReturnType<typeof setup>;
  let a: ReturnType<ReturnType<typeof setup>["agent"]>;
  let v: ReturnType<ReturnType<typeof setup>["supporter"]>;
  beforeEach(() => {
    s = setup();
    a = s.agent();
    a.say({ type: "hello", role: "agent" });
    v = s.supporter();
  });

  it("sends join_request with who, relays signals only after approve, both ways", () => {
    v.say({ type: "join", code: "1234 5678", who: { org: "Kestova", name: "김지원", extra: 1 } });
    expect(v.socket.sent).toEqual([{ type: "joined", code: "12345678", iceServers: ICE }]);
    expect(a.socket.last()).toEqual({ type: "join_request", who: { org: "Kestova", name: "김지원" } });

    v.say({ type: "signal", payload: { kind: "answer", sdp: "early" } });
    a.say({ type: "signal", payload: { kind: "offer", sdp: "early" } });
    expect(a.socket.types()).toEqual(["created", "join_request"]);
    expect(v.socket.types()).toEqual(["joined"]);

    a.say({ type: "approve" });
    expect(v.socket.last()).toEqual({ type: "approved" });
    a.say({ type: "signal", payload: { kind: "offer", sdp: "o" } });
    a.say({ type: "signal", payload: { kind: "ice", candidate: "c", sdpMid: null, sdpMLineIndex: null } });
    v.say({ type: "signal", payload: { kind: "answer", sdp: "a" } });
    v.say({ type: "signal", payload: "not an object" });
    expect(v.socket.sent.slice(-2)).toEqual([
      { type: "signal", payload: { kind: "offer", sdp: "o" } },
      { type: "signal", payload: { kind: "ice", candidate: "c", sdpMid: null, sdpMLineIndex: null } },
    ]);
    expect(a.socket.last()).toEqual({ type: "signal", payload: { kind: "answer", sdp: "a" } });
  });

  it("sends join_request without who when the supporter names nobody", () => {
    v.say({ type: "join", code: "12345678", who: { org: 5 } });
    expect(a.socket.last()).toEqual({ type: "join_request" });
  });

  it.each([
    ["an unknown code", { type: "join", code: "00000000" }, SUPPORTER_ERRORS.unknownCode],
    ["no code", { type: "join" }, SUPPORTER_ERRORS.unknownCode],
    ["an unknown ticket", { type: "join", ticket: "x".repeat(32) }, SUPPORTER_ERRORS.unknownTicket],
  ])("refuses %s", (_name, m, error) => {
    v.say(m);
    expect(v.socket.sent).toEqual([{ type: "error", message: error }]);
    expect(a.socket.types()).toEqual(["created"]);
  });

  it("ignores approve and reject while no supporter is there", () => {
    a.say({ type: "approve" });
    a.say({ type: "reject" });
    v.say({ type: "join", code: "12345678" });
    v.say({ type: "signal", payload: { kind: "answer", sdp: "x" } });
    expect(a.socket.types()).toEqual(["created", "join_request"]);
    expect(v.socket.types()).toEqual(["joined"]);
  });

  it.each([
    ["not JSON", "{", SUPPORTER_ERRORS.badMessage],
    ["no type", "{}", SUPPORTER_ERRORS.badMessage],
    ["a second join", '{"type":"join","code":"12345678"}', SUPPORTER_ERRORS.alreadyJoined],
  ])("answers a joined supporter's %s with an error and keeps the session", (_name, text, error) => {
    v.say({ type: "join", code: "12345678" });
    v.h.message(text);
    expect(v.socket.last()).toEqual({ type: "error", message: error });
    expect(a.socket.types()).toEqual(["created", "join_request"]);
  });

  it("refuses a second supporter while one is there, accepts one after", () => {
    v.say({ type: "join", code: "12345678" });
    const w = s.supporter();
    w.say({ type: "join", code: "12345678" });
    expect(w.socket.sent).toEqual([{ type: "error", message: SUPPORTER_ERRORS.busy }]);
    a.say({ type: "reject" });
    expect(v.socket.last()).toEqual({ type: "rejected" });
    w.say({ type: "join", code: "12345678" });
    expect(w.socket.types()).toEqual(["error", "joined"]);
  });

  it("reports a supporter that goes away as peer_left and clears the approval", () => {
    v.say({ type: "join", code: "12345678" });
    a.say({ type: "approve" });
    v.h.close();
    expect(a.socket.last()).toEqual({ type: "peer_left" });
    const w = s.supporter();
    w.say({ type: "join", code: "12345678" });
    w.say({ type: "signal", payload: { kind: "answer", sdp: "x" } });
    expect(a.socket.types().slice(-2)).toEqual(["peer_left", "join_request"]);
  });

  it.each([
    ["leave", (x: any) => x.say({ type: "leave" })],
    ["socket close", (x: any) => x.h.close()],
  ])("tells the supporter the session ended on the agent's %s", (_name, end) => {
    v.say({ type: "join", code: "12345678" });
    end(a);
    expect(v.socket.last()).toEqual({ type: "ended" });
    const w = s.supporter();
    w.say({ type: "join", code: "12345678" });
    expect(w.socket.last()).toEqual({ type: "error", message: SUPPORTER_ERRORS.unknownCode });
  });

  it.each([
    ["approved", "approved"],
    ["peer_ready", "peer_ready"],
  ])("approves from the server's side with %s: signals flow both ways", (_name, type) => {
    v.say({ type: "join", code: "12345678" });
    expect(s.hub.sendToAgent("12345678", { type })).toBe(true);
    expect(a.socket.last()).toEqual({ type });
    expect(v.socket.last()).toEqual({ type: "approved" });
    a.say({ type: "signal", payload: { kind: "offer", sdp: "o" } });
    v.say({ type: "signal", payload: { kind: "answer", sdp: "a" } });
    expect(v.socket.last()).toEqual({ type: "signal", payload: { kind: "offer", sdp: "o" } });
    expect(a.socket.last()).toEqual({ type: "signal", payload: { kind: "answer", sdp: "a" } });
  });

  it.each([
    [{ type: "waiting" }, true, { type: "waiting" }],
    [{ type: "error", message: "점검" }, true, { type: "error", message: "점검" }],
    [{ type: "ended" }, true, { type: "ended" }],
    [{ type: "created" }, false, { type: "created", code: "12345678", iceServers: ICE }],
    [{}, false, { type: "created", code: "12345678", iceServers: ICE }],
  ])("sends the agent %j from the server's side: %s", (message, ok, last) => {
    expect(s.hub.sendToAgent("12345678", message)).toBe(ok);
    expect(a.socket.last()).toEqual(last);
  });

  it("sends nothing for an unknown session", () => {
    expect(s.hub.sendToAgent("00000000", { type: "waiting" })).toBe(false);
  });

  it("ends and errors from the server side", () => {
    v.say({ type: "join", code: "12345678" });
    expect(s.hub.errorToAgent("12345678", "점검 중")).toBe(true);
    expect(a.socket.last()).toEqual({ type: "error", message: "점검 중" });
    expect(s.hub.endByServer("12345678")).toBe(true);
    expect(a.socket.last()).toEqual({ type: "ended" });
    expect(v.socket.last()).toEqual({ type: "ended" });
    expect(s.hub.endByServer("12345678")).toBe(false);
  });
});

describe("join tickets", () => {
  it.each([
    ["the supporter waits first", true],
    ["the agent says hello first", false],
  ])("approve the session on the agent's hello when %s", (_name, supporterFirst) => {
    const s = setup();
    const ticket = s.hub.issueTicket({ org: "K", name: "N" });
    expect(ticket.length).toBeGreaterThanOrEqual(20);
    const v = s.supporter();
    const a = s.agent();
    if (supporterFirst) v.say({ type: "join", ticket });
    a.say({ type: "hello", role: "agent", ticket });
    if (!supporterFirst) v.say({ type: "join", ticket });
    expect(a.socket.types()).toEqual(["created", "approved"]);
    expect(v.socket.types()).toEqual(supporterFirst ? ["waiting_agent", "joined", "approved"] : ["joined", "approved"]);
    a.say({ type: "signal", payload: { kind: "offer", sdp: "o" } });
    expect(v.socket.last()).toEqual({ type: "signal", payload: { kind: "offer", sdp: "o" } });
    expect(s.hub.snapshot().sessions[0].byTicket).toBe(true);
  });

  it("takes one waiting supporter per ticket", () => {
    const s = setup();
    const ticket = s.hub.issueTicket();
    const v = s.supporter();
    const w = s.supporter();
    v.say({ type: "join", ticket });
    w.say({ type: "join", ticket });
    expect(w.socket.sent).toEqual([{ type: "error", message: SUPPORTER_ERRORS.busy }]);
    const a = s.agent();
    a.say({ type: "hello", role: "agent", ticket });
    expect(v.socket.types()).toEqual(["waiting_agent", "joined", "approved"]);
    // Once used, the ticket admits nobody else.
    const x = s.supporter();
    x.say({ type: "join", ticket });
    expect(x.socket.sent).toEqual([{ type: "error", message: SUPPORTER_ERRORS.unknownTicket }]);
  });

  it("serves one agent session only", () => {
    const s = setup();
    const ticket = s.hub.issueTicket();
    s.agent().say({ type: "hello", role: "agent", ticket });
    const b = s.agent();
    b.say({ type: "hello", role: "agent", ticket });
    expect(b.socket.types()).toEqual(["created"]);
  });

  it("gives an unknown ticket a plain session", () => {
    const s = setup();
    const a = s.agent();
    a.say({ type: "hello", role: "agent", ticket: "nope-nope-nope-nope-nope" });
    expect(a.socket.types()).toEqual(["created"]);
  });

  it("frees the ticket when the waiting supporter leaves", () => {
    const s = setup();
    const ticket = s.hub.issueTicket();
    const v = s.supporter();
    v.say({ type: "join", ticket });
    v.h.close();
    const w = s.supporter();
    w.say({ type: "join", ticket });
    expect(w.socket.types()).toEqual(["waiting_agent"]);
  });
});

describe("cleanWho", () => {
  it.each([
    [undefined, undefined],
    ["text", undefined],
    [{ org: "", name: "" }, undefined],
    [{ org: "A" }, { org: "A", name: "" }],
    [
      { org: "x".repeat(100), name: "n" },
      { org: "x".repeat(64), name: "n" },
    ],
  ])("%j -> %j", (who, expected) => {
    expect(cleanWho(who)).toEqual(expected);
  });
});
