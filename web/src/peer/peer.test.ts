import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { OutgoingSignal } from "../protocol/signalling";
import { STATUS_ICE_RESTART, STATUS_ICE_RESTART_FAILED } from "../session/texts";
import { FakeHost } from "../testing/fakeHost";
import { FakePeer } from "../testing/fakePeer";
import { FakeRelays } from "../testing/fakeRelays";
import { SessionPeer, WATCHDOG_MS } from "./peer";

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

interface Harness {
  host: FakeHost;
  relays: FakeRelays;
  sent: OutgoingSignal[];
  statuses: string[];
  /** Session hooks and the three commands append here; a test may point it at a FakePeer's ops. */
  log: string[];
  peer: SessionPeer;
  setServers(s: RTCIceServer[]): void;
}

function makePeer(iceServers: RTCIceServer[] = [{ urls: "stun:192.0.2.1:3478" }], prepare?: (fake: FakePeer) => void): Harness {
  let servers = iceServers;
  const host = new FakeHost();
  const t = {
    host,
    relays: new FakeRelays([], host),
    sent: [] as OutgoingSignal[],
    statuses: [] as string[],
    log: [] as string[],
    setServers: (s: RTCIceServer[]) => {
      servers = s;
    },
  } as Harness;
  for (const cmd of ["hide_chat_toast", "hide_overlay", "stop_stream"]) t.host.respond(cmd, () => void t.log.push(`invoke:${cmd}`));
  t.peer = new SessionPeer({
    host: t.host,
    relays: t.relays,
    createPeer: (configuration) => {
      const fake = new FakePeer(configuration);
      prepare?.(fake);
      return fake as unknown as RTCPeerConnection;
    },
    session: {
      iceServers: () => servers,
      holdOrSend: (p) => t.sent.push(p),
      setStatus: (text) => t.statuses.push(text),
      clearApproved: () => t.log.push("clearApproved"),
      dropHeldSignals: () => t.log.push("dropHeldSignals"),
      clearStartTime: () => t.log.push("clearStartTime"),
    },
  });
  return t;
}

beforeEach(() => {
  FakePeer.reset();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("peer set-up", () => {
  it("configures only iceServers and creates the four channels in order with default options", async () => {
    const t = makePeer([{ urls: "turn:192.0.2.1", username: "u", credential: "c" }]);
    await t.peer.setUp();
    const fake = FakePeer.last();
    expect(fake.configuration).toEqual({ iceServers: [{ urls: "turn:192.0.2.1", username: "u", credential: "c" }] });
    expect(fake.ops.filter((o) => o.startsWith("createDataChannel"))).toEqual([
      "createDataChannel:input",
      "createDataChannel:chat",
      "createDataChannel:tools",
      "createDataChannel:frames",
    ]);
    expect(fake.channels.map((c) => c.options)).toEqual([undefined, undefined, undefined, undefined]);
    expect(fake.channel("frames").binaryType).toBe("arraybuffer");
    expect(t.relays.chatChannel).toBe(fake.channel("chat"));
    expect(t.relays.toolsChannel).toBe(fake.channel("tools"));
    expect(t.sent).toEqual([{ kind: "offer", sdp: "v=0 offer 1" }]);
  });

  it("hands every input message's data to the input relay", async () => {
    const t = makePeer();
    await t.peer.setUp();
    const input = FakePeer.last().channel("input");
    input.receive('{"type":"key_down"}');
    input.receive("null");
    expect(t.relays.inputData).toEqual(['{"type":"key_down"}', "null"]);
  });

  it("shares one peer between set-ups that overlap, and makes the offer once", async () => {
    let gate: { release(): void } | null = null;
    const t = makePeer(undefined, (fake) => {
      gate = fake.gate("createOffer");
    });
    const first = t.peer.setUp();
    const second = await t.peer.setUp(); // returns at once, before the offer exists
    expect(t.sent).toEqual([]);
    gate!.release();
    expect(await first).toBe(second);
    expect(FakePeer.instances).toHaveLength(1);
    expect(t.sent).toEqual([{ kind: "offer", sdp: "v=0 offer 1" }]);
  });

  it("keeps the peer after a failed offer; a later set-up returns it without an offer", async () => {
    const t = makePeer(undefined, (fake) => fake.failNext("createOffer", new Error("boom")));
    await expect(t.peer.setUp()).rejects.toThrow("boom");
    expect(t.peer.exists()).toBe(true);
    await expect(t.peer.setUp()).resolves.toBe(FakePeer.last());
    expect(t.sent).toEqual([]);
    await t.peer.restartIce();
    expect(t.sent).toEqual([{ kind: "offer", sdp: "v=0 offer 1 restart" }]);
  });

  it("does not offer an empty SDP", async () => {
    const t = makePeer(undefined, (fake) => (fake.offerSdp = ""));
    await t.peer.setUp();
    expect(FakePeer.last().ops).toContain("setLocalDescription");
    expect(t.sent).toEqual([]);
  });

  it("a peer made after a new ICE server list uses it; an existing one keeps its own", async () => {
    const t = makePeer([{ urls: "stun:a" }]);
    await t.peer.setUp();
    t.setServers([{ urls: "stun:b" }]);
    await t.peer.setUp();
    expect(FakePeer.instances.map((p) => p.configuration)).toEqual([{ iceServers: [{ urls: "stun:a" }] }]);
    t.peer.teardown();
    await t.peer.setUp();
    expect(FakePeer.last().configuration).toEqual({ iceServers: [{ urls: "stun:b" }] });
  });
});

describe("local candidates", () => {
  it.each([
    [{ candidate: "candidate:1 1 udp 1 192.0.2.1 5000 typ host", sdpMid: "0", sdpMLineIndex: 0 }],
    [{ candidate: "candidate:2 1 udp 1 192.0.2.1 5001 typ host", sdpMid: null, sdpMLineIndex: 0 }],
    [{ candidate: "candidate:3 1 udp 1 192.0.2.1 5002 typ host", sdpMid: "0", sdpMLineIndex: null }],
  ])("go out through hold-or-send as an ice payload: %o", async (c) => {
    const t = makePeer();
    await t.peer.setUp();
    FakePeer.last().emitCandidate(c);
    expect(t.sent.slice(1)).toEqual([{ kind: "ice", ...c }]);
    expect(Object.keys(t.sent[1])).toEqual(["kind", "candidate", "sdpMid", "sdpMLineIndex"]);
  });

  it("the end of gathering sends nothing", async () => {
    const t = makePeer();
    await t.peer.setUp();
    FakePeer.last().emitCandidate(null);
    expect(t.sent).toHaveLength(1);
  });

  it("a candidate of a peer that was torn down is not sent", async () => {
    const t = makePeer();
    await t.peer.setUp();
    const old = FakePeer.last();
    t.peer.teardown();
    old.emitCandidate({ candidate: "candidate:9", sdpMid: "0", sdpMLineIndex: 0 });
    expect(t.sent).toHaveLength(1);
  });
});

describe("remote answer and candidates", () => {
  const cand = (n: number) => ({ kind: "ice", candidate: `candidate:${n}`, sdpMid: "0", sdpMLineIndex: 0 });

  it("queues candidates before the answer and adds them right after it, in order, skipping a refused one", async () => {
    const t = makePeer();
    await t.peer.setUp();
    const fake = FakePeer.last();
    fake.refuseCandidate = (c) => c.candidate === "candidate:2";
    for (const n of [1, 2, 3]) await t.peer.applyRemote(cand(n));
    expect(fake.ops).not.toContain("addIceCandidate");
    await t.peer.applyRemote({ kind: "answer", sdp: "v=0 answer" });
    expect(fake.remoteDescription).toEqual({ type: "answer", sdp: "v=0 answer" });
    expect(fake.ops.slice(fake.ops.indexOf("setRemoteDescription:answer"))).toEqual([
      "setRemoteDescription:answer",
      "addIceCandidate",
      "addIceCandidate",
      "addIceCandidate",
    ]);
    expect(fake.addedCandidates.map((c) => c.candidate)).toEqual(["candidate:1", "candidate:3"]);
    await t.peer.applyRemote(cand(4));
    expect(fake.addedCandidates.map((c) => c.candidate)).toEqual(["candidate:1", "candidate:3", "candidate:4"]);
  });

  it("a failed answer rejects and leaves the queue filling until a later answer", async () => {
    const t = makePeer();
    await t.peer.setUp();
    const fake = FakePeer.last();
    await t.peer.applyRemote(cand(1));
    fake.failNext("setRemoteDescription", new Error("bad sdp"));
    await expect(t.peer.applyRemote({ kind: "answer", sdp: "x" })).rejects.toThrow("bad sdp");
    await t.peer.applyRemote(cand(2));
    expect(fake.addedCandidates).toEqual([]);
    await t.peer.applyRemote({ kind: "answer", sdp: "v=0 answer" });
    expect(fake.addedCandidates.map((c) => c.candidate)).toEqual(["candidate:1", "candidate:2"]);
  });

  it("passes null sdpMid and sdpMLineIndex through to the peer", async () => {
    const t = makePeer();
    await t.peer.setUp();
    await t.peer.applyRemote({ kind: "answer", sdp: "v=0" });
    await t.peer.applyRemote({ kind: "ice", candidate: "candidate:5", sdpMid: null, sdpMLineIndex: null });
    expect(FakePeer.last().addedCandidates).toEqual([{ candidate: "candidate:5", sdpMid: null, sdpMLineIndex: null }]);
  });

  it.each([[{ kind: "offer", sdp: "x" }], [{ kind: "bye" }], [null], ["answer"], [{ kind: "answer" }]])(
    "ignores the payload %o",
    async (payload) => {
      const t = makePeer();
      await t.peer.setUp();
      const before = [...FakePeer.last().ops];
      await t.peer.applyRemote(payload);
      expect(FakePeer.last().ops).toEqual(before);
    },
  );
});

describe("ICE restart", () => {
  it("connection state failed restarts once per peer; a new peer may restart again", async () => {
    const t = makePeer();
    await t.peer.setUp();
    const first = FakePeer.last();
    first.setConnectionState("failed");
    await settle();
    first.setConnectionState("failed");
    await settle();
    expect(first.ops.filter((o) => o === "createOffer:iceRestart")).toHaveLength(1);
    expect(t.statuses).toEqual([STATUS_ICE_RESTART]);
    expect(t.sent.map((s) => s.kind === "offer" && s.sdp)).toEqual(["v=0 offer 1", "v=0 offer 2 restart"]);

    t.peer.teardown();
    await t.peer.setUp();
    const second = FakePeer.last();
    second.setConnectionState("failed");
    await settle();
    expect(second.ops.filter((o) => o === "createOffer:iceRestart")).toHaveLength(1);
  });

  it.each(["new", "connecting", "connected", "disconnected", "closed"] as const)("state %s does nothing", async (state) => {
    const t = makePeer();
    await t.peer.setUp();
    FakePeer.last().setConnectionState(state);
    await settle();
    expect(FakePeer.last().ops).not.toContain("createOffer:iceRestart");
  });

  it("a failed restart says so and does not restart again", async () => {
    const t = makePeer();
    await t.peer.setUp();
    const fake = FakePeer.last();
    fake.failNext("setLocalDescription", new Error("nope"));
    fake.setConnectionState("failed");
    await settle();
    fake.setConnectionState("failed");
    await settle();
    expect(t.statuses).toEqual([STATUS_ICE_RESTART, STATUS_ICE_RESTART_FAILED]);
    expect(fake.ops.filter((o) => o === "createOffer:iceRestart")).toHaveLength(1);
  });

  it("does nothing without a peer", async () => {
    const t = makePeer();
    await t.peer.restartIce();
    expect(t.statuses).toEqual([]);
  });
});

describe("watchdog", () => {
  type Case = { name: string; frames: "open" | "connecting"; ice: RTCIceConnectionState; restarts: number };
  it.each<Case>([
    { name: "frames open", frames: "open", ice: "checking", restarts: 0 },
    { name: "ICE connected", frames: "connecting", ice: "connected", restarts: 0 },
    { name: "ICE completed", frames: "connecting", ice: "completed", restarts: 0 },
    { name: "neither", frames: "connecting", ice: "checking", restarts: 1 },
    { name: "ICE disconnected", frames: "connecting", ice: "disconnected", restarts: 1 },
  ])("expiry with $name restarts $restarts time(s)", async ({ frames, ice, restarts }) => {
    const t = makePeer();
    await t.peer.setUp();
    const fake = FakePeer.last();
    t.peer.armWatchdog();
    fake.channel("frames").readyState = frames; // no open event: the watchdog stays armed
    fake.iceConnectionState = ice;
    await vi.advanceTimersByTimeAsync(WATCHDOG_MS - 1);
    expect(fake.ops).not.toContain("createOffer:iceRestart");
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.ops.filter((o) => o === "createOffer:iceRestart")).toHaveLength(restarts);
    expect(t.peer.watchdogArmed()).toBe(false);
  });

  it("opening frames disarms it before the frame relay starts", async () => {
    const t = makePeer();
    await t.peer.setUp();
    t.peer.armWatchdog();
    let armedWhenRelayStarted: boolean | null = null;
    let given: unknown[] = [];
    t.relays.framesOpened = (...args: unknown[]) => {
      armedWhenRelayStarted = t.peer.watchdogArmed();
      given = args;
    };
    FakePeer.last().channel("frames").open();
    expect(armedWhenRelayStarted).toBe(false);
    // The relay gets the channel and the connection whose transport counters it reads.
    expect(given).toEqual([FakePeer.last().channel("frames"), FakePeer.last()]);
    FakePeer.last().channel("frames").readyState = "connecting";
    await vi.advanceTimersByTimeAsync(WATCHDOG_MS * 2);
    expect(FakePeer.last().ops).not.toContain("createOffer:iceRestart");
  });

  it("re-arming restarts the 15 s; teardown disarms it", async () => {
    const t = makePeer();
    await t.peer.setUp();
    t.peer.armWatchdog();
    await vi.advanceTimersByTimeAsync(10_000);
    t.peer.armWatchdog();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(FakePeer.last().ops).not.toContain("createOffer:iceRestart");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(FakePeer.last().ops.filter((o) => o === "createOffer:iceRestart")).toHaveLength(1);

    t.peer.teardown();
    await t.peer.setUp();
    t.peer.armWatchdog();
    t.peer.teardown();
    await vi.advanceTimersByTimeAsync(WATCHDOG_MS);
    expect(t.peer.watchdogArmed()).toBe(false);
    expect(t.statuses).toEqual([STATUS_ICE_RESTART]);
  });

  it("after the restart the watchdog's expiry does not restart again", async () => {
    const t = makePeer();
    await t.peer.setUp();
    FakePeer.last().setConnectionState("failed");
    await settle();
    t.peer.armWatchdog();
    await vi.advanceTimersByTimeAsync(WATCHDOG_MS);
    expect(FakePeer.last().ops.filter((o) => o === "createOffer:iceRestart")).toHaveLength(1);
  });
});

describe("teardown", () => {
  const ORDER_WITH_OVERLAY = [
    "clearApproved",
    "dropHeldSignals",
    "clearStartTime",
    "relays:endInput",
    "relays:endChat",
    "close:chat",
    "invoke:hide_chat_toast",
    "relays:endTools",
    "close:tools",
    "invoke:hide_overlay",
    "close:input",
    "close:frames",
    "close",
    "relays:forgetFrameChannel",
    "invoke:stop_stream",
  ];

  it.each([
    { overlayShown: true, expected: ORDER_WITH_OVERLAY },
    { overlayShown: false, expected: ORDER_WITH_OVERLAY.filter((s) => s !== "invoke:hide_overlay") },
  ])("runs every step in order (overlay shown: $overlayShown)", async ({ overlayShown, expected }) => {
    const t = makePeer();
    await t.peer.setUp();
    const fake = FakePeer.last();
    t.peer.armWatchdog();
    fake.ops.length = 0;
    t.log = fake.ops;
    t.relays.log = fake.ops;
    t.relays.overlayShown = overlayShown;
    t.peer.teardown();
    expect(fake.ops).toEqual(expected);
    expect(t.peer.exists()).toBe(false);
    expect(t.peer.watchdogArmed()).toBe(false);
    expect(fake.closed).toBe(true);
  });

  it("without a peer still invokes hide_chat_toast and stop_stream, and hide_overlay only when shown", () => {
    const t = makePeer();
    t.peer.teardown();
    expect(t.host.commandNames()).toEqual(["hide_chat_toast", "stop_stream"]);
    t.relays.overlayShown = true;
    t.peer.teardown();
    expect(t.host.commandNames()).toEqual(["hide_chat_toast", "stop_stream", "hide_chat_toast", "hide_overlay", "stop_stream"]);
    expect(t.log.filter((e) => !e.startsWith("invoke:"))).toEqual([
      "clearApproved",
      "dropHeldSignals",
      "clearStartTime",
      "clearApproved",
      "dropHeldSignals",
      "clearStartTime",
    ]);
  });

  it("ignores failures of the commands it invokes", async () => {
    const t = makePeer();
    t.host.fail("hide_chat_toast", "x");
    t.host.fail("stop_stream", "y");
    t.peer.teardown();
    await settle();
    expect(t.host.commandNames()).toEqual(["hide_chat_toast", "stop_stream"]);
  });

  it("empties the remote queue and the remote-description flag", async () => {
    const t = makePeer();
    await t.peer.setUp();
    await t.peer.applyRemote({ kind: "ice", candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 });
    t.peer.teardown();
    await t.peer.setUp();
    const fresh = FakePeer.last();
    await t.peer.applyRemote({ kind: "ice", candidate: "candidate:2", sdpMid: "0", sdpMLineIndex: 0 });
    await t.peer.applyRemote({ kind: "answer", sdp: "v=0" });
    expect(fresh.addedCandidates.map((c) => c.candidate)).toEqual(["candidate:2"]);
  });
});
