import { describe, expect, it } from "vitest";

import { helloMessage, parseRemoteSignal, parseServerMessage, signalMessage } from "./signalling";

describe("agent messages", () => {
  it.each([
    [helloMessage(null), '{"type":"hello","role":"agent"}'],
    [helloMessage("abcdefghijklmnopqrstuvwxyz"), '{"type":"hello","role":"agent","ticket":"abcdefghijklmnopqrstuvwxyz"}'],
    [signalMessage({ kind: "offer", sdp: "v=0" }), '{"type":"signal","payload":{"kind":"offer","sdp":"v=0"}}'],
    [
      signalMessage({ kind: "ice", candidate: "candidate:1", sdpMid: null, sdpMLineIndex: null }),
      '{"type":"signal","payload":{"kind":"ice","candidate":"candidate:1","sdpMid":null,"sdpMLineIndex":null}}',
    ],
  ])("%o is written as %s", (message, text) => {
    expect(JSON.stringify(message)).toBe(text);
  });
});

describe("parseServerMessage", () => {
  it.each([
    [
      { type: "created", code: "12345678", iceServers: [{ urls: "stun:x" }], extra: 1 },
      { type: "created", code: "12345678", iceServers: [{ urls: "stun:x" }] },
    ],
    [
      { type: "created", code: 5 },
      { type: "created", code: null, iceServers: [] },
    ],
    [
      { type: "created", code: "1", iceServers: "stun:x" },
      { type: "created", code: "1", iceServers: [] },
    ],
    [{ type: "waiting" }, { type: "waiting" }],
    [{ type: "join_request" }, { type: "join_request", who: null }],
    [
      { type: "join_request", who: "Kim" },
      { type: "join_request", who: null },
    ],
    [
      { type: "join_request", who: { org: "A", name: "B", id: 3 } },
      { type: "join_request", who: { org: "A", name: "B" } },
    ],
    [
      { type: "join_request", who: { name: "B" } },
      { type: "join_request", who: { org: "", name: "B" } },
    ],
    [{ type: "approved" }, { type: "approved" }],
    [{ type: "peer_ready" }, { type: "peer_ready" }],
    [
      { type: "signal", payload: { kind: "answer", sdp: "v=0" } },
      { type: "signal", payload: { kind: "answer", sdp: "v=0" } },
    ],
    [{ type: "peer_left" }, { type: "peer_left" }],
    [{ type: "ended" }, { type: "ended" }],
    [
      { type: "error", message: "만료" },
      { type: "error", message: "만료" },
    ],
    [{ type: "error" }, { type: "error", message: null }],
    [{ type: "Created", code: "1" }, null],
    [{ type: "hello" }, null],
    [{}, null],
  ])("%o reads as %o", (value, parsed) => {
    expect(parseServerMessage(value)).toEqual(parsed);
  });

  it.each([[null], [[1]], ["created"], [3]])("%o is not a message", (value) => {
    expect(() => parseServerMessage(value)).toThrow(TypeError);
  });
});

describe("parseRemoteSignal", () => {
  it.each([
    [
      { kind: "answer", sdp: "v=0", type: "answer" },
      { kind: "answer", sdp: "v=0" },
    ],
    [{ kind: "answer" }, null],
    [{ kind: "answer", sdp: 1 }, null],
    [
      { kind: "ice", candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 },
      { kind: "ice", candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 },
    ],
    [
      { kind: "ice", candidate: "candidate:1" },
      { kind: "ice", candidate: "candidate:1", sdpMid: null, sdpMLineIndex: null },
    ],
    [{ kind: "ice", candidate: "c", sdpMid: 0, sdpMLineIndex: 0 }, null],
    [{ kind: "ice", candidate: "c", sdpMid: "0", sdpMLineIndex: 0.5 }, null],
    [{ kind: "ice", sdpMid: "0", sdpMLineIndex: 0 }, null],
    [{ kind: "offer", sdp: "v=0" }, null],
    [{ kind: "ANSWER", sdp: "v=0" }, null],
    [null, null],
    ["answer", null],
  ])("%o reads as %o", (payload, parsed) => {
    expect(parseRemoteSignal(payload)).toEqual(parsed);
  });
});
