import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { WATCHDOG_MS } from "../peer/peer";
import { FakeHost } from "../testing/fakeHost";
import { FakePeer } from "../testing/fakePeer";
import { FakeRelays } from "../testing/fakeRelays";
import { FakeSocket } from "../testing/fakeSocket";
import { recordTeardown } from "../testing/teardownLog";
import { NO_CODE, SessionController, type SessionPhase, type SignallingSocket } from "./controller";
import * as T from "./texts";

const URL = "wss://support.test:8443/ws";
const CODE = "12345678";
const ICE = [{ urls: "stun:192.0.2.1:3478" }];
const TICKET = "tkt-0123456789abcdefghij";

async function settle(): Promise<void> {
  for (let i = 0; i < 40; i++) await Promise.resolve();
}

interface Options {
  ticket?: unknown;
  prepare?: (fake: FakePeer) => void;
}

function harness(options: Options = {}) {
  const host = new FakeHost();
  host.respond("take_join_ticket", options.ticket ?? null);
  const relays = new FakeRelays([], host);
  const state = { monitor: 0, chatResets: 0, now: 1_000_000 };
  const c = new SessionController({
    host,
    relays,
    url: URL,
    selectedMonitor: () => state.monitor,
    resetChat: () => {
      state.chatResets += 1;
    },
    createSocket: (url) => new FakeSocket(url) as unknown as SignallingSocket,
    createPeer: (configuration) => {
      const fake = new FakePeer(configuration);
      options.prepare?.(fake);
      return fake as unknown as RTCPeerConnection;
    },
    now: () => state.now,
  });
  const sock = () => FakeSocket.last();
  const snap = () => c.getSnapshot();
  const receive = async (message: unknown) => {
    sock().receive(message);
    await settle();
  };
  const toWaiting = async () => {
    c.start();
    sock().open();
    await receive({ type: "created", code: CODE, iceServers: ICE });
  };
  const toJoinRequest = async () => {
    await toWaiting();
    await receive({ type: "join_request", who: { org: "케스토바", name: "김지원" } });
  };
  const toLive = async () => {
    await toJoinRequest();
    c.approve();
    await settle();
  };
  const toEnded = async () => {
    await toWaiting();
    c.end();
  };
  const toError = async () => {
    await toWaiting();
    await receive({ type: "error", message: "서버 점검 중" });
  };
  const reach: Record<SessionPhase, () => Promise<void>> = {
    idle: async () => {},
    waiting: toWaiting,
    join_request: toJoinRequest,
    live: toLive,
    ended: toEnded,
    error: toError,
  };
  return { host, relays, state, c, sock, snap, receive, reach };
}

type H = ReturnType<typeof harness>;

beforeEach(() => {
  FakeSocket.reset();
  FakePeer.reset();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("initial state", () => {
  it("is idle with the placeholder code and the first status", () => {
    const h = harness();
    expect(h.snap()).toEqual({
      phase: "idle",
      accessCode: "--------",
      status: "지원 받기를 누르면 접속 코드가 발급됩니다.",
      startTime: null,
      hasPeer: false,
    });
  });
});

describe("transition table", () => {
  type Row = {
    from: SessionPhase;
    trigger: string;
    act: (h: H) => Promise<void> | void;
    phase: SessionPhase;
    /** The status expected afterwards, or "same" for the one before. */
    status: string;
    options?: Options;
  };
  const ticketEvent = async (h: H) => {
    h.c.setUp();
    await settle();
    h.host.respond("take_join_ticket", TICKET);
    h.host.fireEvent("join-ticket", null);
    await settle();
  };
  const rows: Row[] = [
    ...(["idle", "ended", "error"] as const).map((from): Row => ({
      from,
      trigger: "start",
      act: (h) => h.c.start(),
      phase: "waiting",
      status: T.STATUS_CONNECTING,
    })),
    ...(["idle", "join_request", "live", "ended"] as const).map((from): Row => ({
      from,
      trigger: "ticket intake",
      act: ticketEvent,
      phase: "waiting",
      status: T.STATUS_CONNECTING,
    })),
    ...(["waiting", "join_request", "live", "error"] as const).map((from): Row => ({
      from,
      trigger: "created",
      act: (h) => h.receive({ type: "created", code: "87654321", iceServers: [] }),
      phase: "waiting",
      status: T.STATUS_CODE_ISSUED,
    })),
    ...(["join_request", "live", "error"] as const).map((from): Row => ({
      from,
      trigger: "waiting",
      act: (h) => h.receive({ type: "waiting" }),
      phase: "waiting",
      status: "same",
    })),
    {
      from: "waiting",
      trigger: "join_request with who",
      act: (h) => h.receive({ type: "join_request", who: { org: "ACME", name: "Lee" } }),
      phase: "join_request",
      status: "ACME Lee 님이 접속을 요청했습니다. 맞는지 확인한 뒤 승인해 주세요.",
    },
    {
      from: "live",
      trigger: "join_request without who",
      act: (h) => h.receive({ type: "join_request" }),
      phase: "join_request",
      status: "지원자가 접속을 요청했습니다. 승인하면 바로 화면이 공유됩니다.",
    },
    { from: "join_request", trigger: "approve", act: (h) => h.c.approve(), phase: "live", status: "화면 공유를 시작하는 중입니다…" },
    {
      from: "join_request",
      trigger: "reject",
      act: (h) => h.c.reject(),
      phase: "waiting",
      status: "접속을 거절했습니다. 다시 대기 중입니다.",
    },
    ...(["waiting", "join_request", "error"] as const).flatMap((from) =>
      (["approved", "peer_ready"] as const).map((type): Row => ({
        from,
        trigger: type,
        act: (h) => h.receive({ type }),
        phase: "live",
        status: "원격 지원이 진행 중입니다. 언제든지 즉시 종료할 수 있습니다.",
      })),
    ),
    {
      from: "waiting",
      trigger: "approved, start_capture fails",
      act: async (h) => {
        h.host.fail("start_capture", "capture busy");
        await h.receive({ type: "approved" });
      },
      phase: "error",
      status: "화면 공유를 시작하지 못했습니다.",
    },
    {
      from: "waiting",
      trigger: "approved, peer set-up fails",
      act: (h) => h.receive({ type: "approved" }),
      options: { prepare: (fake) => fake.failNext("createOffer", new Error("no offer for you")) },
      phase: "error",
      status: "no offer for you",
    },
    ...(["waiting", "join_request", "live", "error"] as const).map((from): Row => ({
      from,
      trigger: "peer_left",
      act: (h) => h.receive({ type: "peer_left" }),
      phase: "waiting",
      status: "지원자 연결이 끊어졌습니다. 같은 코드로 다시 접속을 기다립니다.",
    })),
    ...(["waiting", "join_request", "live", "error"] as const).map((from): Row => ({
      from,
      trigger: "ended",
      act: (h) => h.receive({ type: "ended" }),
      phase: "ended",
      status: "세션이 종료되었습니다. 지원 받기를 다시 눌러 새 코드를 받아 주세요.",
    })),
    ...(["waiting", "join_request", "live"] as const).map((from): Row => ({
      from,
      trigger: "error",
      act: (h) => h.receive({ type: "error", message: "코드 만료" }),
      phase: "error",
      status: "코드 만료",
    })),
    ...(["waiting", "join_request", "live"] as const).map((from): Row => ({
      from,
      trigger: "end",
      act: (h) => h.c.end(),
      phase: "ended",
      status: "지원을 종료했습니다.",
    })),
    ...(["waiting", "join_request", "live"] as const).map((from): Row => ({
      from,
      trigger: "socket error",
      act: (h) => h.sock().fail(),
      phase: "error",
      status: `시그널링 연결 실패: ${URL}`,
    })),
    ...(["waiting", "live"] as const).map((from): Row => ({
      from,
      trigger: "socket close",
      act: (h) => h.sock().closeFromServer(),
      phase: from,
      status: "시그널링 연결이 끊겼습니다.",
    })),
    { from: "join_request", trigger: "socket close", act: (h) => h.sock().closeFromServer(), phase: "join_request", status: "same" },
  ];

  it.each(rows.map((r) => [`${r.from} --${r.trigger}--> ${r.phase}`, r] as const))("%s", async (_name, row) => {
    const h = harness(row.options);
    await h.reach[row.from]();
    expect(h.snap().phase).toBe(row.from);
    const before = h.snap().status;
    await row.act(h);
    await settle();
    expect(h.snap().phase).toBe(row.phase);
    expect(h.snap().status).toBe(row.status === "same" ? before : row.status);
  });
});

describe("access code", () => {
  it("is set by created, kept by a start, reject and peer_left, reset by ended and end", async () => {
    const h = harness();
    await h.reach.waiting();
    expect(h.snap().accessCode).toBe(CODE);
    await h.receive({ type: "join_request" });
    h.c.reject();
    await h.receive({ type: "peer_left" });
    expect(h.snap().accessCode).toBe(CODE);
    h.sock().fail();
    h.c.start();
    expect(h.snap().accessCode).toBe(CODE);
    h.sock().open();
    await h.receive({ type: "ended" });
    expect(h.snap().accessCode).toBe(NO_CODE);
    await h.reach.waiting();
    h.c.end();
    expect(h.snap().accessCode).toBe(NO_CODE);
  });

  it("a created without a text code keeps the shown code and still waits", async () => {
    const h = harness();
    await h.reach.waiting();
    await h.receive({ type: "created", code: 12345678 });
    expect(h.snap()).toMatchObject({ phase: "waiting", accessCode: CODE, status: T.STATUS_CODE_ISSUED });
  });
});

describe("socket", () => {
  it("opens the configured URL with no sub-protocol and sends hello without ticket", async () => {
    const h = harness();
    h.c.start();
    expect(h.sock().url).toBe(URL);
    expect(h.sock().protocols).toBeUndefined();
    h.sock().open();
    expect(h.sock().sent).toEqual(['{"type":"hello","role":"agent"}']);
  });

  it("each start replaces the socket, empties the chat and closes the previous one without leave", async () => {
    const h = harness();
    await h.reach.waiting();
    const first = h.sock();
    h.c.start();
    expect(FakeSocket.instances).toHaveLength(2);
    expect(first.closedByPage).toBe(true);
    expect(first.sentTypes()).toEqual(["hello"]);
    expect(h.state.chatResets).toBe(2);
  });

  it("events of a socket the page closed itself do not touch the state", async () => {
    const h = harness();
    h.c.start();
    h.c.end(); // closed while connecting: the fake reports error and close
    expect(h.snap()).toMatchObject({ phase: "ended", status: T.STATUS_ENDED_BY_CUSTOMER });
    h.c.start();
    const old = FakeSocket.instances[0];
    old.open();
    old.receive({ type: "created", code: "99999999", iceServers: [] });
    await settle();
    expect(h.snap().accessCode).toBe(NO_CODE);
  });

  it("a socket that cannot be made reports the connection failure", async () => {
    const host = new FakeHost();
    const c = new SessionController({
      host,
      relays: new FakeRelays(),
      url: URL,
      selectedMonitor: () => 0,
      resetChat: () => {},
      createSocket: () => {
        throw new DOMException("blocked", "SecurityError");
      },
    });
    c.start();
    expect(c.getSnapshot()).toMatchObject({ phase: "error", status: `시그널링 연결 실패: ${URL}` });
  });

  it("messages to a closed socket are dropped; end still ends", async () => {
    const h = harness();
    await h.reach.join_request();
    h.sock().closeFromServer();
    h.c.end();
    expect(h.sock().sent.map((s) => JSON.parse(s).type)).toEqual(["hello"]);
    expect(h.snap().phase).toBe("ended");
  });

  it("an error message leaves the socket open; a later created brings back waiting", async () => {
    const h = harness();
    await h.reach.error();
    expect(h.sock().closedByPage).toBe(false);
    await h.receive({ type: "created", code: "11112222", iceServers: [] });
    expect(h.snap()).toMatchObject({ phase: "waiting", accessCode: "11112222" });
  });

  it("an error message without a text message keeps the status", async () => {
    const h = harness();
    await h.reach.waiting();
    await h.receive({ type: "error", message: 42 });
    expect(h.snap()).toMatchObject({ phase: "error", status: T.STATUS_CODE_ISSUED });
  });
});

describe("message chain", () => {
  it("messages behind a waiting approved step run after it, in order", async () => {
    const h = harness();
    let release!: () => void;
    h.host.respond("start_capture", () => new Promise<void>((r) => (release = r)));
    await h.reach.waiting();
    h.sock().receive({ type: "approved" });
    h.sock().receive({ type: "signal", payload: { kind: "ice", candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 } });
    h.sock().receive({ type: "signal", payload: { kind: "answer", sdp: "v=0 answer" } });
    h.sock().receive({ type: "error", message: "after" });
    await settle();
    expect(h.snap().phase).toBe("live");
    expect(FakePeer.instances).toHaveLength(0);
    release();
    await settle();
    const fake = FakePeer.last();
    expect(fake.ops.filter((o) => !o.startsWith("createDataChannel"))).toEqual([
      "createOffer",
      "setLocalDescription",
      "setRemoteDescription:answer",
      "addIceCandidate",
    ]);
    expect(h.snap()).toMatchObject({ phase: "error", status: "after" });
  });

  it.each([
    ["not JSON", "{nope", /^서버 메시지를 처리하지 못했습니다: SyntaxError: /],
    ["a JSON array", "[1,2]", /^서버 메시지를 처리하지 못했습니다: TypeError: server message is not a JSON object$/],
  ])("%s shows the failure and the chain goes on", async (_name, data, pattern) => {
    const h = harness();
    await h.reach.waiting();
    await h.receive(data);
    expect(h.snap().status).toMatch(pattern);
    await h.receive({ type: "join_request" });
    expect(h.snap().phase).toBe("join_request");
  });

  it("a failed answer shows the failure with its name", async () => {
    const h = harness({ prepare: (fake) => fake.failNext("setRemoteDescription", new DOMException("bad answer", "InvalidStateError")) });
    await h.reach.live();
    await h.receive({ type: "signal", payload: { kind: "answer", sdp: "x" } });
    expect(h.snap().status).toBe("서버 메시지를 처리하지 못했습니다: InvalidStateError: bad answer");
  });

  it("a message of another type, or a signal of another kind, changes nothing", async () => {
    const h = harness();
    await h.reach.join_request();
    const before = h.snap();
    await h.receive({ type: "hello" });
    await h.receive({ type: "signal", payload: { kind: "bye" } });
    expect(h.snap()).toBe(before);
  });

  it("a signal before any peer exists is dropped with its status", async () => {
    const h = harness();
    await h.reach.waiting();
    await h.receive({ type: "signal", payload: { kind: "answer", sdp: "v=0" } });
    expect(h.snap().status).toBe("연결 준비가 끝나기 전에 응답이 도착했습니다. 다시 시도해 주세요.");
    expect(FakePeer.instances).toHaveLength(0);
  });

  it("a join_request whose peer set-up fails says so and keeps the phase", async () => {
    const h = harness({ prepare: (fake) => fake.failNext("createOffer", "offer refused") });
    await h.reach.join_request();
    expect(h.snap()).toMatchObject({ phase: "join_request", status: "연결 준비에 실패했습니다: offer refused" });
  });
});

describe("steps of a socket that is no longer the session's", () => {
  // A start replaces the socket; End and "ended" close it. What the old
  // socket still has queued must not touch the session after it.
  type Interruption = { by: string; act: (h: H) => void; state: { phase: SessionPhase; accessCode: string; status: string } };
  const interruptions: Interruption[] = [
    {
      by: "a start",
      act: (h) => {
        h.c.start();
        h.sock().open();
      },
      state: { phase: "waiting", accessCode: CODE, status: T.STATUS_CONNECTING },
    },
    { by: "end", act: (h) => h.c.end(), state: { phase: "ended", accessCode: NO_CODE, status: T.STATUS_ENDED_BY_CUSTOMER } },
  ];
  const queued: Array<[string, unknown[]]> = [
    ["ended", [{ type: "ended" }]],
    [
      "created and error",
      [
        { type: "created", code: "99999999", iceServers: [] },
        { type: "error", message: "예전 오류" },
      ],
    ],
    ["signal", [{ type: "signal", payload: { kind: "ice", candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 } }]],
    ["waiting", [{ type: "waiting" }]],
    ["join_request", [{ type: "join_request" }]],
    ["approved", [{ type: "approved" }]],
    ["peer_left", [{ type: "peer_left" }]],
    ["not JSON", ["{nope"]],
  ];
  const rows = interruptions.flatMap((i) => queued.map(([name, messages]) => ({ ...i, name, messages })));

  it.each(rows)("a queued $name does not run after $by", async (row) => {
    let gate!: { release(): void };
    const h = harness({ prepare: (fake) => (gate = fake.gate("setRemoteDescription")) });
    await h.reach.live();
    const old = h.sock();
    // A running step (the answer waits) with the messages queued behind it.
    old.receive({ type: "signal", payload: { kind: "answer", sdp: "v=0 answer" } });
    for (const m of row.messages) old.receive(m);
    await settle();
    row.act(h);
    const next = h.sock();
    gate.release();
    await settle();
    expect(h.snap()).toEqual({ ...row.state, startTime: null, hasPeer: false });
    expect(FakePeer.instances).toHaveLength(1);
    expect(h.c.peer.exists()).toBe(false);
    if (next !== old) {
      expect(next.closedByPage).toBe(false);
      expect(next.sentTypes()).toEqual(["hello"]);
    }
  });

  it.each(
    interruptions.flatMap((i) => [
      { ...i, capture: "succeeds" },
      { ...i, capture: "fails" },
    ]),
  )("a server approval waiting for start_capture stops after $by when the capture $capture", async (row) => {
    const h = harness();
    let answer!: { resolve: () => void; reject: (e: unknown) => void };
    h.host.respond("start_capture", () => new Promise<void>((resolve, reject) => (answer = { resolve, reject })));
    await h.reach.waiting();
    h.sock().receive({ type: "approved" });
    await settle();
    expect(h.snap().phase).toBe("live");
    row.act(h);
    if (row.capture === "succeeds") answer.resolve();
    else answer.reject("캡처 실패");
    await settle();
    expect(h.snap()).toEqual({ ...row.state, startTime: null, hasPeer: false });
    expect(FakePeer.instances).toHaveLength(0);
    expect(h.c.isApproved()).toBe(false);
  });

  it("a join_request's peer set-up that fails after the session moved on leaves the new status", async () => {
    let gate!: { reject(e: unknown): void };
    const h = harness({ prepare: (fake) => (gate = fake.gate("createOffer")) });
    await h.reach.join_request();
    h.c.end();
    gate.reject("offer refused");
    await settle();
    expect(h.snap()).toEqual({ phase: "ended", accessCode: NO_CODE, status: T.STATUS_ENDED_BY_CUSTOMER, startTime: null, hasPeer: false });
  });
});

describe("held signals", () => {
  const signals = (h: H) =>
    h
      .sock()
      .sentJson()
      .filter((m) => (m as { type: string }).type === "signal")
      .map((m) => (m as { payload: unknown }).payload);

  it("are held after join_request and sent after approve, in order", async () => {
    const h = harness();
    await h.reach.join_request();
    const fake = FakePeer.last();
    fake.emitCandidate({ candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 });
    fake.emitCandidate({ candidate: "candidate:2", sdpMid: null, sdpMLineIndex: null });
    expect(signals(h)).toEqual([]);
    expect(h.c.heldSignals()).toHaveLength(3);
    h.c.approve();
    expect(h.sock().sentTypes()).toEqual(["hello", "approve", "signal", "signal", "signal"]);
    expect(signals(h)).toEqual([
      { kind: "offer", sdp: "v=0 offer 1" },
      { kind: "ice", candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 },
      { kind: "ice", candidate: "candidate:2", sdpMid: null, sdpMLineIndex: null },
    ]);
    fake.emitCandidate({ candidate: "candidate:3", sdpMid: "0", sdpMLineIndex: 0 });
    expect(signals(h)).toHaveLength(4);
    expect(h.c.heldSignals()).toEqual([]);
  });

  it("are dropped by reject and never sent", async () => {
    const h = harness();
    await h.reach.join_request();
    FakePeer.last().emitCandidate({ candidate: "candidate:1", sdpMid: "0", sdpMLineIndex: 0 });
    h.c.reject();
    expect(h.c.heldSignals()).toEqual([]);
    await h.receive({ type: "join_request" });
    h.c.approve();
    await settle();
    expect(signals(h)).toEqual([{ kind: "offer", sdp: "v=0 offer 1" }]);
    expect(FakePeer.instances).toHaveLength(2);
    expect(h.sock().sentTypes()).toEqual(["hello", "reject", "approve", "signal"]);
  });

  it("after peer_left the approval is gone and the next peer's signals are held again", async () => {
    const h = harness();
    await h.reach.live();
    expect(h.c.isApproved()).toBe(true);
    await h.receive({ type: "peer_left" });
    expect(h.c.isApproved()).toBe(false);
    expect(h.snap().startTime).toBeNull();
    await h.receive({ type: "join_request" });
    expect(h.c.heldSignals()).toEqual([{ kind: "offer", sdp: "v=0 offer 1" }]);
    expect(FakePeer.last().configuration).toEqual({ iceServers: ICE });
  });

  it("an approved with no join_request sends the new peer's offer at once", async () => {
    const h = harness();
    await h.reach.waiting();
    await h.receive({ type: "approved" });
    expect(h.sock().sentTypes()).toEqual(["hello", "signal"]);
    expect(signals(h)).toEqual([{ kind: "offer", sdp: "v=0 offer 1" }]);
  });
});

describe("customer approval against server approval", () => {
  type Case = {
    who: string;
    approve: (h: H) => Promise<void>;
    sent: string[];
    status: string;
    watchdog: boolean;
    captureFailure: { phase: SessionPhase; status: string };
  };
  const cases: Case[] = [
    {
      who: "customer",
      approve: async (h) => {
        h.c.approve();
        await settle();
      },
      sent: ["hello", "approve", "signal"],
      status: "화면 공유를 시작하는 중입니다…",
      watchdog: true,
      captureFailure: { phase: "live", status: "화면 캡처를 시작하지 못했습니다: 캡처 실패" },
    },
    {
      who: "server",
      approve: (h) => h.receive({ type: "approved" }),
      sent: ["hello", "signal"],
      status: "원격 지원이 진행 중입니다. 언제든지 즉시 종료할 수 있습니다.",
      watchdog: false,
      captureFailure: { phase: "error", status: "화면 공유를 시작하지 못했습니다." },
    },
  ];

  it.each(cases)("$who: messages, status, capture of the selected monitor, watchdog", async (c) => {
    const h = harness();
    await h.reach.join_request();
    h.state.monitor = 2;
    h.state.now = 5_000_000;
    await c.approve(h);
    expect(h.sock().sentTypes()).toEqual(c.sent);
    expect(h.snap()).toMatchObject({ phase: "live", status: c.status, startTime: 5_000_000 });
    expect(h.host.invokes("start_capture")).toEqual([{ monitorId: 2 }]);
    expect(h.c.peer.watchdogArmed()).toBe(c.watchdog);
    FakePeer.last().iceConnectionState = "checking";
    await vi.advanceTimersByTimeAsync(WATCHDOG_MS);
    expect(FakePeer.last().ops.filter((o) => o === "createOffer:iceRestart")).toHaveLength(c.watchdog ? 1 : 0);
  });

  it.each(cases)("$who: a failing start_capture", async (c) => {
    const h = harness();
    await h.reach.join_request();
    h.host.fail("start_capture", "캡처 실패");
    const before = h.host.commandNames().length;
    await c.approve(h);
    expect(h.snap()).toMatchObject(c.captureFailure);
    // Nothing is torn down.
    expect(h.host.commandNames().slice(before)).toEqual(["start_capture"]);
    expect(FakePeer.last().closed).toBe(false);
  });

  it("customer: approve creates the peer when the join_request's set-up has not, and reports its failure", async () => {
    const h = harness({ prepare: (fake) => fake.failNext("setLocalDescription", new TypeError("no local")) });
    await h.reach.join_request(); // the first set-up fails; the status says so
    expect(h.snap().status).toBe("연결 준비에 실패했습니다: TypeError: no local");
    h.c.approve();
    await settle();
    expect(h.snap()).toMatchObject({ phase: "live", status: "화면 공유를 시작하는 중입니다…" });
    expect(FakePeer.instances).toHaveLength(1);
  });

  it("an approved after the customer's approval keeps the start time, sends no second approve and reuses the peer", async () => {
    const h = harness();
    await h.reach.join_request();
    h.c.approve();
    await settle();
    const start = h.snap().startTime;
    h.state.now += 30_000;
    await h.receive({ type: "approved" });
    expect(h.snap()).toMatchObject({ startTime: start, status: T.STATUS_LIVE, phase: "live" });
    expect(
      h
        .sock()
        .sentTypes()
        .filter((t) => t === "approve"),
    ).toHaveLength(1);
    expect(h.host.invokes("start_capture")).toEqual([{ monitorId: 0 }, { monitorId: 0 }]);
    expect(FakePeer.instances).toHaveLength(1);
  });

  it("a second join_request while live keeps the peer and offers approve again", async () => {
    const h = harness();
    await h.reach.live();
    const start = h.snap().startTime;
    h.state.now += 60_000;
    await h.receive({ type: "join_request" });
    expect(h.snap().phase).toBe("join_request");
    expect(FakePeer.instances).toHaveLength(1);
    h.c.approve();
    expect(
      h
        .sock()
        .sentTypes()
        .filter((t) => t === "approve"),
    ).toHaveLength(2);
    expect(h.snap().startTime).toBe(start);
  });

  it.each([
    ["approve", "waiting"],
    ["reject", "live"],
    ["end", "idle"],
    ["end", "ended"],
  ] as const)("%s is not offered in %s and does nothing there", async (action, phase) => {
    const h = harness();
    await h.reach[phase]();
    const sent = FakeSocket.instances.length ? h.sock().sent.length : 0;
    const before = h.snap();
    h.c[action]();
    expect(h.snap()).toBe(before);
    expect(FakeSocket.instances.length ? h.sock().sent.length : 0).toBe(sent);
  });
});

describe("the end control while a peer exists", () => {
  const errors: Array<[string, (h: H) => Promise<void> | void]> = [
    ["a socket error", (h) => h.sock().fail()],
    ["a server error", (h) => h.receive({ type: "error", message: "서버 점검 중" })],
  ];
  it.each(errors)("after %s while live the peer is kept and end tears it down", async (_name, fail) => {
    const h = harness();
    await h.reach.live();
    expect(h.snap().hasPeer).toBe(true);
    await fail(h);
    expect(h.snap()).toMatchObject({ phase: "error", hasPeer: true });
    const sock = h.sock();
    const log: string[] = [];
    recordTeardown(log, h.host, sock);
    const open = sock.readyState === FakeSocket.OPEN;
    h.c.end();
    expect(h.snap()).toEqual({ phase: "ended", accessCode: NO_CODE, status: T.STATUS_ENDED_BY_CUSTOMER, startTime: null, hasPeer: false });
    expect(FakePeer.last().closed).toBe(true);
    expect(log.filter((l) => l === "invoke:stop_stream")).toHaveLength(1);
    // "leave" goes out only on a socket that is still open (the server error's).
    expect(log.includes("send:leave")).toBe(open);
  });

  it("tracks the peer from its set-up to its teardown", async () => {
    const h = harness();
    await h.reach.waiting();
    expect(h.snap().hasPeer).toBe(false);
    await h.receive({ type: "join_request" });
    expect(h.snap().hasPeer).toBe(true);
    h.c.reject();
    expect(h.snap().hasPeer).toBe(false);
    await h.receive({ type: "approved" });
    expect(h.snap().hasPeer).toBe(true);
    await h.receive({ type: "peer_left" });
    expect(h.snap().hasPeer).toBe(false);
  });

  it("end in error without a peer does nothing", async () => {
    const h = harness();
    await h.reach.error();
    const before = h.snap();
    h.c.end();
    expect(h.snap()).toBe(before);
    expect(h.sock().sentTypes()).toEqual(["hello"]);
  });
});

describe("join tickets", () => {
  const hellos = () => FakeSocket.instances.flatMap((s) => s.sentJson().filter((m) => (m as { type: string }).type === "hello"));

  it("a ticket present at set-up starts at once; its hello carries it, the next hello none", async () => {
    const h = harness({ ticket: TICKET });
    h.c.setUp();
    await settle();
    expect(h.snap().phase).toBe("waiting");
    h.sock().open();
    h.c.end();
    h.c.start();
    h.sock().open();
    expect(hellos()).toEqual([
      { type: "hello", role: "agent", ticket: TICKET },
      { type: "hello", role: "agent" },
    ]);
    expect(Object.keys(hellos()[0] as object)).toEqual(["type", "role", "ticket"]);
  });

  it("a join-ticket while live tears down without leave and starts with the ticket", async () => {
    const h = harness();
    h.c.setUp();
    await settle();
    await h.reach.live();
    const old = h.sock();
    h.host.respond("take_join_ticket", TICKET);
    h.host.fireEvent("join-ticket", { anything: true });
    await settle();
    expect(old.sentTypes()).not.toContain("leave");
    expect(old.closedByPage).toBe(true);
    expect(h.host.commandNames()).toEqual(expect.arrayContaining(["hide_chat_toast", "stop_stream"]));
    expect(h.snap()).toMatchObject({ phase: "waiting", startTime: null });
    h.sock().open();
    expect(h.sock().sentJson()).toEqual([{ type: "hello", role: "agent", ticket: TICKET }]);
  });

  it.each([
    ["null", null],
    ["an empty text", ""],
    ["a number", 7],
  ])("a join-ticket that finds %s does nothing", async (_name, answer) => {
    const h = harness();
    h.c.setUp();
    await settle();
    await h.reach.live();
    const before = h.snap();
    h.host.respond("take_join_ticket", answer);
    h.host.fireEvent("join-ticket", null);
    await settle();
    expect(h.snap()).toBe(before);
    expect(FakeSocket.instances).toHaveLength(1);
  });

  it("a failed take_join_ticket does nothing", async () => {
    const h = harness();
    h.host.fail("take_join_ticket", "lock poisoned");
    h.c.setUp();
    await settle();
    expect(h.snap().phase).toBe("idle");
    expect(FakeSocket.instances).toHaveLength(0);
  });

  it("stays pending across a socket that failed before opening and goes with the next start's hello", async () => {
    const h = harness({ ticket: TICKET });
    h.c.setUp();
    await settle();
    h.sock().fail();
    expect(h.snap().phase).toBe("error");
    h.c.start();
    h.sock().open();
    expect(h.sock().sentJson()).toEqual([{ type: "hello", role: "agent", ticket: TICKET }]);
  });

  it("dispose sends leave, tears down and stops listening", async () => {
    const h = harness();
    h.c.setUp();
    await settle();
    expect(h.host.listenerCount("join-ticket")).toBe(1);
    await h.reach.live();
    h.c.dispose();
    expect(h.sock().sentTypes().at(-1)).toBe("leave");
    expect(h.sock().closedByPage).toBe(true);
    expect(h.host.listenerCount("join-ticket")).toBe(0);
  });
});

describe("session teardown", () => {
  it("end sends leave first, then the peer teardown's commands, then closes the socket", async () => {
    const h = harness();
    await h.reach.live();
    const log = FakePeer.last().ops;
    const sock = h.sock();
    recordTeardown(log, h.host, sock);
    h.relays.overlayShown = true;
    h.c.end();
    expect(log).toEqual([
      "send:leave",
      "close:chat",
      "invoke:hide_chat_toast",
      "close:tools",
      "invoke:hide_overlay",
      "close:input",
      "close:frames",
      "close",
      "invoke:stop_stream",
      "socket:close",
    ]);
  });

  it("a start with no peer still hides the card and stops the stream, hide_overlay only when shown", async () => {
    const h = harness();
    h.c.start();
    expect(h.host.commandNames()).toEqual(["hide_chat_toast", "stop_stream"]);
  });

  it("a created while a peer exists leaves that peer's servers; the next peer takes the new list", async () => {
    const h = harness();
    await h.reach.live();
    await h.receive({ type: "created", code: CODE, iceServers: [{ urls: "turn:192.0.2.9" }] });
    expect(FakePeer.instances).toHaveLength(1);
    expect(FakePeer.last().configuration).toEqual({ iceServers: ICE });
    await h.receive({ type: "peer_left" });
    await h.receive({ type: "join_request" });
    expect(FakePeer.last().configuration).toEqual({ iceServers: [{ urls: "turn:192.0.2.9" }] });
  });

  it("the ICE server list survives teardowns", async () => {
    const h = harness();
    await h.reach.live();
    await h.receive({ type: "ended" });
    h.c.start();
    h.sock().open();
    await h.receive({ type: "approved" });
    expect(FakePeer.last().configuration).toEqual({ iceServers: ICE });
  });
});
