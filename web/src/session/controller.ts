// The customer's side of a support session: the phase, the access code and
// the status line the view shows; the signalling socket and its strictly
// ordered message chain; the join-ticket intake; the customer's actions
// (start, approve, reject, end) and the teardown they cause. The WebRTC peer
// is a SessionPeer that this controller owns and drives.
import type { Host, UnlistenFn } from "../host/types";
import { type PeerRelays, SessionPeer } from "../peer/peer";
import { call } from "../protocol/commands";
import {
  type AgentMessage,
  helloMessage,
  type OutgoingSignal,
  parseServerMessage,
  type ServerMessage,
  signalMessage,
} from "../protocol/signalling";
import { failureMessage, failureText } from "../shared/failure";
import { Store } from "../shared/store";
import type { Timers } from "../shared/timers";
import { signallingUrl } from "./config";
import * as T from "./texts";

export type SessionPhase = "idle" | "waiting" | "join_request" | "live" | "ended" | "error";

export const NO_CODE = "--------";

export interface SessionSnapshot {
  readonly phase: SessionPhase;
  readonly accessCode: string;
  readonly status: string;
  /** Milliseconds since 1970 of the approval, while a session is approved. */
  readonly startTime: number | null;
  /** Whether the session's peer exists (from its set-up to its teardown). */
  readonly hasPeer: boolean;
}

/** The part of a WebSocket the controller uses. */
export interface SignallingSocket {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((event: never) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: never) => void) | null;
  onclose: ((event: never) => void) | null;
}

export interface SessionControllerOptions {
  host: Host;
  /** The monitor currently selected in the view. */
  selectedMonitor: () => number;
  relays: PeerRelays;
  /** Empties the chat history and the typed chat text. */
  resetChat: () => void;
  url?: string;
  createSocket?: (url: string) => SignallingSocket;
  createPeer?: (configuration: RTCConfiguration) => RTCPeerConnection;
  now?: () => number;
  timers?: Timers;
}

const SOCKET_OPEN = 1;

const INITIAL: SessionSnapshot = { phase: "idle", accessCode: NO_CODE, status: T.STATUS_INITIAL, startTime: null, hasPeer: false };

/** Observable through its Store: the view reads the session's snapshot. */
export class SessionController extends Store<SessionSnapshot> {
  readonly url: string;
  readonly peer: SessionPeer;
  private pendingTicket: string | null = null;
  private socket: SignallingSocket | null = null;
  private chain: Promise<void> = Promise.resolve();
  private iceServers: RTCIceServer[] = [];
  private approved = false;
  private held: OutgoingSignal[] = [];
  private unlistenTicket: UnlistenFn | null = null;
  private disposed = false;
  private setUps = 0;
  private readonly host: Host;
  private readonly now: () => number;
  private readonly createSocket: (url: string) => SignallingSocket;

  constructor(private readonly options: SessionControllerOptions) {
    super(INITIAL);
    this.host = options.host;
    this.url = options.url ?? signallingUrl();
    this.now = options.now ?? Date.now;
    this.createSocket = options.createSocket ?? ((url) => new WebSocket(url) as unknown as SignallingSocket);
    this.peer = new SessionPeer({
      host: options.host,
      createPeer: options.createPeer ?? ((configuration) => new RTCPeerConnection(configuration)),
      relays: options.relays,
      timers: options.timers,
      session: {
        iceServers: () => this.iceServers,
        holdOrSend: (payload) => this.holdOrSend(payload),
        setStatus: (text) => this.setStatus(text),
        clearApproved: () => {
          this.approved = false;
        },
        dropHeldSignals: () => {
          this.held = [];
        },
        clearStartTime: () => this.update({ startTime: null }),
      },
    });
  }

  // ---- observable state ----

  private update(change: Partial<SessionSnapshot>): void {
    const s = this.getSnapshot();
    const next = { ...s, ...change };
    if (
      next.phase === s.phase &&
      next.accessCode === s.accessCode &&
      next.status === s.status &&
      next.startTime === s.startTime &&
      next.hasPeer === s.hasPeer
    ) {
      return;
    }
    this.set(next);
  }

  /** Replaces the status line (also used by the peer, the annotation relay and the update check). */
  setStatus(text: string): void {
    this.update({ status: text });
  }

  isApproved(): boolean {
    return this.approved;
  }

  heldSignals(): readonly OutgoingSignal[] {
    return this.held;
  }

  // ---- page life ----

  /** Listens for "join-ticket" and takes a ticket stored before the page loaded. */
  setUp(): void {
    // A set-up may follow a dispose (a view mounted again); only the latest
    // set-up's listener is kept.
    this.disposed = false;
    const setUp = ++this.setUps;
    this.host
      .listen("join-ticket", () => {
        void this.intakeTicket();
      })
      .then((unlisten) => {
        if (this.disposed || setUp !== this.setUps) unlisten();
        else this.unlistenTicket = unlisten;
      })
      .catch(() => {});
    void this.intakeTicket();
  }

  /** The page goes: the session ends with "leave" and the ticket listener is removed. */
  dispose(): void {
    this.disposed = true;
    this.teardown(true);
    this.unlistenTicket?.();
    this.unlistenTicket = null;
  }

  async intakeTicket(): Promise<void> {
    let ticket: string | null;
    try {
      ticket = await call(this.host, "take_join_ticket");
    } catch {
      return;
    }
    if (this.disposed || ticket === null) return;
    this.pendingTicket = ticket;
    this.start();
  }

  // ---- the customer's actions ----

  start(): void {
    this.teardown(false);
    this.chain = Promise.resolve();
    this.options.resetChat();
    this.update({ phase: "waiting", status: T.STATUS_CONNECTING });

    let ws: SignallingSocket;
    try {
      ws = this.createSocket(this.url);
    } catch {
      // A socket that cannot even be made fails like one that cannot connect.
      this.update({ phase: "error", status: T.socketFailed(this.url) });
      return;
    }
    this.socket = ws;
    // Events of a socket that this page has already replaced or closed are
    // ignored, so they cannot overwrite the state of the session after it.
    const current = () => this.socket === ws;
    ws.onopen = () => {
      if (!current()) return;
      const ticket = this.pendingTicket;
      this.pendingTicket = null;
      this.send(helloMessage(ticket));
    };
    // Each step checks, when it runs and again after each of its waits, that
    // its socket is still the session's: steps queued by a socket that a
    // start replaced, or that End or "ended" closed, are dropped, and a step
    // that was waiting then stops without touching the session after it.
    ws.onmessage = (event) => {
      if (!current()) return;
      const data = event.data;
      this.chain = this.chain
        .then(() => (current() ? this.handleMessage(data, current) : undefined))
        .catch((error: unknown) => {
          if (current()) this.setStatus(T.messageFailed(failureText(error)));
        });
    };
    ws.onerror = () => {
      if (!current()) return;
      this.update({ phase: "error", status: T.socketFailed(this.url) });
    };
    ws.onclose = () => {
      if (!current()) return;
      const phase = this.getSnapshot().phase;
      if (phase === "waiting" || phase === "live") this.setStatus(T.STATUS_SOCKET_CLOSED);
    };
  }

  approve(): void {
    if (this.getSnapshot().phase !== "join_request") return;
    this.send({ type: "approve" });
    this.approved = true;
    this.flush();
    this.update({
      startTime: this.getSnapshot().startTime ?? this.now(),
      phase: "live",
      status: T.STATUS_APPROVING,
    });
    call(this.host, "start_capture", { monitorId: this.options.selectedMonitor() }).catch((error: unknown) => {
      this.setStatus(T.captureFailed(failureText(error)));
    });
    this.setUpPeer().catch((error: unknown) => {
      this.setStatus(T.peerSetUpFailed(failureText(error)));
    });
    this.peer.armWatchdog();
  }

  reject(): void {
    if (this.getSnapshot().phase !== "join_request") return;
    this.send({ type: "reject" });
    this.tearDownPeer();
    this.update({ phase: "waiting", status: T.STATUS_REJECTED });
  }

  /**
   * Offered in "waiting", "join_request" and "live", and in "error" while a
   * peer exists: an error keeps the peer, and the customer must always be
   * able to stop a supporter who may still be connected.
   */
  end(): void {
    const { phase, hasPeer } = this.getSnapshot();
    if (phase !== "waiting" && phase !== "join_request" && phase !== "live" && !(phase === "error" && hasPeer)) return;
    this.teardown(true);
    this.update({ phase: "ended", accessCode: NO_CODE, status: T.STATUS_ENDED_BY_CUSTOMER });
  }

  // ---- signalling ----

  private send(message: AgentMessage): void {
    const ws = this.socket;
    if (!ws || ws.readyState !== SOCKET_OPEN) return;
    try {
      ws.send(JSON.stringify(message));
    } catch {
      // Dropped like a message for a socket that is not open.
    }
  }

  private holdOrSend(payload: OutgoingSignal): void {
    if (this.approved) this.send(signalMessage(payload));
    else this.held.push(payload);
  }

  private flush(): void {
    const held = this.held;
    this.held = [];
    for (const payload of held) this.send(signalMessage(payload));
  }

  // The peer is recorded before its set-up first waits, so its existence can
  // be read right after the call.
  private setUpPeer(): Promise<RTCPeerConnection> {
    const setUp = this.peer.setUp();
    this.update({ hasPeer: this.peer.exists() });
    return setUp;
  }

  private tearDownPeer(): void {
    this.peer.teardown();
    this.update({ hasPeer: false });
  }

  private teardown(leave: boolean): void {
    if (leave) this.send({ type: "leave" });
    this.tearDownPeer();
    const ws = this.socket;
    this.socket = null;
    ws?.close();
  }

  private async handleMessage(data: unknown, current: () => boolean): Promise<void> {
    const text = typeof data === "string" ? data : String(data);
    const message = parseServerMessage(JSON.parse(text) as unknown);
    if (message) await this.handle(message, current);
  }

  /** `current` answers whether the message's socket is still the session's. */
  private async handle(message: ServerMessage, current: () => boolean): Promise<void> {
    switch (message.type) {
      case "created":
        this.iceServers = message.iceServers;
        this.update({
          ...(message.code !== null ? { accessCode: message.code } : {}),
          phase: "waiting",
          status: T.STATUS_CODE_ISSUED,
        });
        return;
      case "waiting":
        this.update({ phase: "waiting" });
        return;
      case "join_request":
        this.update({ phase: "join_request", status: T.joinRequested(message.who) });
        this.setUpPeer().catch((error: unknown) => {
          if (current()) this.setStatus(T.peerSetUpFailed(failureText(error)));
        });
        return;
      case "approved":
      case "peer_ready":
        await this.serverApproved(current);
        return;
      case "signal":
        if (!this.peer.exists()) {
          this.setStatus(T.STATUS_SIGNAL_TOO_EARLY);
          return;
        }
        await this.peer.applyRemote(message.payload);
        return;
      case "peer_left":
        this.tearDownPeer();
        this.update({ phase: "waiting", status: T.STATUS_PEER_LEFT });
        return;
      case "ended":
        this.update({ phase: "ended", accessCode: NO_CODE, status: T.STATUS_ENDED_BY_SERVER });
        this.teardown(false);
        return;
      case "error":
        this.update({ phase: "error", ...(message.message !== null ? { status: message.message } : {}) });
        return;
    }
  }

  private async serverApproved(current: () => boolean): Promise<void> {
    this.approved = true;
    this.flush();
    this.update({
      startTime: this.getSnapshot().startTime ?? this.now(),
      phase: "live",
      status: T.STATUS_LIVE,
    });
    try {
      await call(this.host, "start_capture", { monitorId: this.options.selectedMonitor() });
    } catch {
      if (current()) this.update({ phase: "error", status: T.STATUS_SHARING_FAILED });
      return;
    }
    if (!current()) return;
    try {
      await this.setUpPeer();
    } catch (error) {
      if (current()) this.update({ phase: "error", status: failureMessage(error) });
    }
  }
}
