// Property tests of the session controller under hostile signalling: any
// message text (well-formed, malformed, not JSON, binary), any order of server
// messages, socket events, customer actions, ticket events, peer failures and
// slow or failing start_capture answers. Whatever came before: no handler
// throws, the phase is one of the six and follows the table for the message
// just handled, a replaced socket changes nothing, and the customer can always
// end a session that has a peer and always start a new one.
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { FakePeer } from "../testing/fakePeer";
import { FakeRelays } from "../testing/fakeRelays";
import { FakeSocket } from "../testing/fakeSocket";
import { NO_CODE, SessionController, type SessionPhase, type SignallingSocket } from "./controller";
import * as T from "./texts";

// Generous, so that a loaded machine does not cut a run of many cases short.
const PROPERTY_TIMEOUT_MS = 120_000;

const URL = "wss://support.test:8443/ws";
const PHASES: readonly SessionPhase[] = ["idle", "waiting", "join_request", "live", "ended", "error"];
const END_OFFERED: readonly SessionPhase[] = ["waiting", "join_request", "live"];

async function settle(): Promise<void> {
  for (let i = 0; i < 40; i++) await Promise.resolve();
}

// ---- generators -----------------------------------------------------------

const anyJson = fc.jsonValue({ maxDepth: 3 });
const someText = fc.oneof(fc.string({ maxLength: 12 }), fc.constantFrom("", "12345678", "서버 점검 중"));
const payload = fc.oneof(
  fc.record({ kind: fc.constant("answer"), sdp: fc.oneof(fc.constant("v=0 answer"), anyJson) }),
  fc.record(
    {
      kind: fc.constant("ice"),
      candidate: fc.oneof(fc.constant("candidate:1 1 udp 1 192.0.2.1 9 typ host"), anyJson),
      sdpMid: fc.oneof(fc.constant("0"), anyJson),
      sdpMLineIndex: fc.oneof(fc.constant(0), anyJson),
    },
    { requiredKeys: ["kind"] },
  ),
  anyJson,
);
/** Server messages of every type, with fields of the right and of any shape and extra keys. */
const shapedMessage = fc
  .tuple(
    fc.oneof(
      fc.record(
        {
          type: fc.constant("created"),
          code: fc.oneof(fc.constant("12345678"), anyJson),
          iceServers: fc.oneof(fc.constant([{ urls: "stun:192.0.2.1:3478" }]), anyJson),
        },
        { requiredKeys: ["type"] },
      ),
      fc.record({ type: fc.constantFrom("waiting", "approved", "peer_ready", "peer_left", "ended") }),
      fc.record(
        { type: fc.constant("join_request"), who: fc.oneof(fc.record({ org: someText, name: someText }), anyJson) },
        { requiredKeys: ["type"] },
      ),
      fc.record({ type: fc.constant("signal"), payload }, { requiredKeys: ["type"] }),
      fc.record({ type: fc.constant("error"), message: fc.oneof(someText, anyJson) }, { requiredKeys: ["type"] }),
      fc.record({ type: fc.oneof(anyJson, fc.constantFrom("Created", " waiting", "hello", "join-request")) }),
    ),
    fc.dictionary(fc.string({ maxLength: 6 }), anyJson, { maxKeys: 3 }),
  )
  .map(([message, extra]) => JSON.stringify({ ...extra, ...message }));
const messageData: fc.Arbitrary<string | ArrayBuffer> = fc.oneof(
  { weight: 6, arbitrary: shapedMessage },
  { weight: 2, arbitrary: anyJson.map((v) => JSON.stringify(v)) },
  { weight: 1, arbitrary: fc.string({ maxLength: 20 }) },
  { weight: 1, arbitrary: fc.constantFrom("{", "}{", "[1,", "\u0000", "null", '"created"', '{"type":"created"') },
  { weight: 1, arbitrary: fc.uint8Array({ maxLength: 8 }).map((b) => b.buffer) },
);

type Step =
  | { k: "message"; data: string | ArrayBuffer }
  | { k: "oldMessage"; data: string | ArrayBuffer; back: number }
  | { k: "open" }
  | { k: "socketError" }
  | { k: "socketClose" }
  | { k: "start" }
  | { k: "approve" }
  | { k: "reject" }
  | { k: "end" }
  | { k: "ticket"; ticket: unknown }
  | { k: "peerFailed" }
  | { k: "release"; ok: boolean }
  | { k: "time"; ms: number };

const step: fc.Arbitrary<Step> = fc.oneof(
  { weight: 10, arbitrary: messageData.map((data) => ({ k: "message" as const, data })) },
  { weight: 2, arbitrary: fc.record({ k: fc.constant("oldMessage" as const), data: messageData, back: fc.nat(3) }) },
  { weight: 2, arbitrary: fc.constantFrom<Step>({ k: "open" }, { k: "socketError" }, { k: "socketClose" }) },
  { weight: 4, arbitrary: fc.constantFrom<Step>({ k: "start" }, { k: "approve" }, { k: "reject" }, { k: "end" }) },
  { weight: 1, arbitrary: fc.oneof(fc.constant("tkt-0123456789abcdefghij"), anyJson).map((ticket) => ({ k: "ticket" as const, ticket })) },
  { weight: 1, arbitrary: fc.constant<Step>({ k: "peerFailed" }) },
  { weight: 2, arbitrary: fc.boolean().map((ok) => ({ k: "release" as const, ok })) },
  { weight: 1, arbitrary: fc.constantFrom(5, 1000, 15_000).map((ms) => ({ k: "time" as const, ms })) },
);
/** How each start_capture call answers: at once, with a failure, or when a "release" step comes. */
const captureAnswers = fc.array(fc.constantFrom("ok", "fail", "held"), { minLength: 1, maxLength: 8 });

// ---- the page under test ------------------------------------------------------

function page(answers: readonly string[]) {
  const host = new FakeHost();
  const relays = new FakeRelays([], host);
  let ticket: unknown = null;
  host.respond("take_join_ticket", () => {
    const t = ticket;
    ticket = null;
    return t;
  });
  const held: Array<{ resolve: () => void; reject: (e: unknown) => void }> = [];
  let calls = 0;
  host.respond("start_capture", () => {
    const answer = answers[calls++ % answers.length];
    if (answer === "fail") return Promise.reject("capture refused");
    if (answer === "held") return new Promise<void>((resolve, reject) => held.push({ resolve, reject }));
    return null;
  });
  const c = new SessionController({
    host,
    relays,
    url: URL,
    selectedMonitor: () => 0,
    resetChat: () => {},
    createSocket: (url) => new FakeSocket(url) as unknown as SignallingSocket,
    createPeer: (configuration) => new FakePeer(configuration) as unknown as RTCPeerConnection,
    now: () => 1_000_000,
  });
  c.setUp();
  const socket = () => FakeSocket.instances[FakeSocket.instances.length - 1] ?? null;
  return {
    host,
    c,
    socket,
    held,
    setTicket: (t: unknown) => {
      ticket = t;
    },
    releaseAll(ok: boolean) {
      for (const h of held.splice(0)) {
        if (ok) h.resolve();
        else h.reject("capture refused");
      }
    },
  };
}
type Page = ReturnType<typeof page>;

/** The phase that the table gives after one server message, or "same". */
function expectedPhase(data: string | ArrayBuffer, captureFailed: boolean): SessionPhase | "same" | "failed" {
  let value: unknown;
  try {
    value = JSON.parse(typeof data === "string" ? data : String(data));
  } catch {
    return "failed";
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return "failed";
  switch ((value as { type?: unknown }).type) {
    case "created":
    case "waiting":
    case "peer_left":
      return "waiting";
    case "join_request":
      return "join_request";
    case "approved":
    case "peer_ready":
      return captureFailed ? "error" : "live";
    case "ended":
      return "ended";
    case "error":
      return "error";
    default:
      return "same";
  }
}

async function run(p: Page, s: Step): Promise<void> {
  const sock = p.socket();
  switch (s.k) {
    case "message":
      // A server speaks only once its socket is open: a message opens it first.
      if (sock && sock.readyState === FakeSocket.CONNECTING) sock.open();
      if (sock && sock.readyState === FakeSocket.OPEN) sock.receive(s.data);
      break;
    case "oldMessage": {
      const old = FakeSocket.instances[FakeSocket.instances.length - 2 - s.back];
      if (old) old.receive(s.data);
      break;
    }
    case "open":
      if (sock && sock.readyState === FakeSocket.CONNECTING) sock.open();
      break;
    case "socketError":
      if (sock && sock.readyState !== FakeSocket.CLOSED) sock.fail();
      break;
    case "socketClose":
      if (sock && sock.readyState !== FakeSocket.CLOSED) sock.closeFromServer();
      break;
    case "start":
      p.c.start();
      break;
    case "approve":
      p.c.approve();
      break;
    case "reject":
      p.c.reject();
      break;
    case "end":
      p.c.end();
      break;
    case "ticket":
      p.setTicket(s.ticket);
      p.host.fireEvent("join-ticket", null);
      break;
    case "peerFailed":
      if (p.c.peer.exists()) FakePeer.last().setConnectionState("failed");
      break;
    case "release":
      p.releaseAll(s.ok);
      break;
    case "time":
      vi.advanceTimersByTime(s.ms);
      break;
  }
  await settle();
}

/** Whether the step replaces the session's socket (start, or a ticket that starts). */
const replaces = (s: Step) => s.k === "start" || (s.k === "ticket" && typeof s.ticket === "string" && s.ticket !== "");

beforeEach(() => {
  FakeSocket.reset();
  FakePeer.reset();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the session controller under any signalling", () => {
  it(
    "never throws, keeps a valid phase, and follows the table for each message handled",
    async () => {
      await fc.assert(
        fc.asyncProperty(captureAnswers, fc.array(step, { maxLength: 40 }), async (answers, steps) => {
          FakeSocket.reset();
          FakePeer.reset();
          const p = page(answers);
          p.c.start();
          for (const s of steps) {
            const heldBefore = p.held.length;
            const captures = p.host.invokes("start_capture").length;
            const delivered = s.k === "message" && p.socket() !== null && p.socket().readyState !== FakeSocket.CLOSED;
            if (delivered && p.socket().readyState === FakeSocket.CONNECTING) {
              // Opening sends "hello" and changes nothing the table looks at.
              p.socket().open();
              await settle();
            }
            const before = p.c.getSnapshot();
            await run(p, s);
            const after = p.c.getSnapshot();
            expect(PHASES).toContain(after.phase);
            expect(typeof after.status).toBe("string");
            expect(typeof after.accessCode).toBe("string");
            // The view offers the end control from this flag.
            expect(after.hasPeer).toBe(p.c.peer.exists());
            // The table holds for a message handled at once (nothing waited in the chain).
            if (delivered && s.k === "message" && heldBefore === 0 && p.held.length === 0) {
              const failedCapture = p.host.invokes("start_capture").length > captures && answers[captures % answers.length] === "fail";
              const expected = expectedPhase(s.data, failedCapture);
              if (expected === "failed") {
                expect(after.phase).toBe(before.phase);
                expect(after.status.startsWith(T.messageFailed(""))).toBe(true);
              } else if (expected === "same") {
                expect(after.phase).toBe(before.phase);
              } else {
                expect(after.phase).toBe(expected);
              }
            }
          }
        }),
        { numRuns: 300 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "ignores a replaced socket: neither its messages nor the steps it queued touch the new session",
    async () => {
      await fc.assert(
        fc.asyncProperty(
          captureAnswers,
          fc.array(step, { maxLength: 30 }),
          fc.array(step, { maxLength: 12 }),
          async (answers, first, later) => {
            FakeSocket.reset();
            FakePeer.reset();
            const p = page(answers);
            p.c.start();
            for (const s of first) await run(p, s);
            p.c.start();
            const fresh = p.socket();
            expect(p.c.getSnapshot().phase).toBe("waiting");
            expect(p.c.peer.exists()).toBe(false);
            // Until the new socket brings a message or the customer acts, nothing
            // of the old session may run: old sockets talk, held steps finish.
            for (const s of later) {
              if (s.k === "message" || s.k === "approve" || s.k === "reject" || s.k === "end" || replaces(s)) break;
              await run(p, s);
              expect(p.socket()).toBe(fresh);
              expect(p.c.peer.exists()).toBe(false);
              expect(["waiting", "error"]).toContain(p.c.getSnapshot().phase);
              expect(p.c.isApproved()).toBe(false);
            }
          },
        ),
        { numRuns: 300 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "always lets the customer end a session that has a peer, and then start a new one",
    async () => {
      await fc.assert(
        fc.asyncProperty(captureAnswers, fc.array(step, { maxLength: 40 }), async (answers, steps) => {
          FakeSocket.reset();
          FakePeer.reset();
          const p = page(answers);
          p.c.start();
          for (const s of steps) await run(p, s);

          const phase = p.c.getSnapshot().phase;
          const peer = p.c.peer.exists() ? FakePeer.last() : null;
          if (peer || END_OFFERED.includes(phase)) {
            const stops = p.host.invokes("stop_stream").length;
            const sock = p.socket();
            p.c.end();
            await settle();
            expect(p.c.getSnapshot()).toMatchObject({ phase: "ended", accessCode: NO_CODE, status: T.STATUS_ENDED_BY_CUSTOMER });
            expect(p.c.peer.exists()).toBe(false);
            if (peer) expect(peer.closed).toBe(true);
            expect(p.host.invokes("stop_stream").length).toBeGreaterThan(stops);
            if (sock) expect(sock.closeCalls).toBeGreaterThan(0);
            // What was still held from before ends nothing and starts nothing.
            p.releaseAll(true);
            await settle();
            expect(p.c.getSnapshot().phase).toBe("ended");
            expect(p.c.peer.exists()).toBe(false);
          }

          // The start control works from wherever the session is now.
          p.c.start();
          p.releaseAll(true);
          await settle();
          expect(p.c.getSnapshot()).toMatchObject({ phase: "waiting", status: T.STATUS_CONNECTING });
          p.socket().open();
          p.socket().receive({ type: "created", code: "87654321", iceServers: [] });
          await settle();
          expect(p.c.getSnapshot()).toMatchObject({ phase: "waiting", accessCode: "87654321", status: T.STATUS_CODE_ISSUED });
          expect(p.c.peer.exists()).toBe(false);
        }),
        { numRuns: 300 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );
});
