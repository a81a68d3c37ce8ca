// Session hub of the development support server: pairs one agent with one
// supporter by access code (or by a join ticket), relays "signal" payloads
// between them once the session is approved, and keeps a log per session so
// that tests and the run command can see what the agent sent and when its
// socket closed.
//
// Sockets are anything with send(text) and close(); the hub never touches the
// network itself, so it is driven directly by unit tests.
//
// Agent side (messages the agent understands):
//   created {code, iceServers}, waiting, join_request {who?}, approved,
//   signal {payload}, peer_left, ended, error {message}
// Supporter side (our own design):
//   supporter -> server: join {code, who?} | join {ticket}, signal {payload}, leave
//   server -> supporter: joined {code, iceServers}, waiting_agent, approved,
//   rejected, signal {payload}, ended, error {message}

import { randomBytes, randomInt } from "node:crypto";

import limits from "../../web/src/protocol/limits.json" with { type: "json" };

const CODE_DIGITS = limits.accessCodeDigits;
const TICKET_BYTES = 24; // 32 base64url characters, well over the 20-byte minimum
const MAX_LOG = 500;
const MAX_WHO_TEXT = limits.supporterTextMax;

/** Texts the supporter sees when a join fails. */
export const SUPPORTER_ERRORS = {
  badMessage: "잘못된 메시지입니다.",
  unknownCode: "접속 코드를 찾을 수 없습니다.",
  busy: "이미 다른 지원자가 접속 중입니다.",
  unknownTicket: "참가 티켓이 유효하지 않습니다.",
  alreadyJoined: "이미 세션에 참가했습니다.",
};

function parse(text) {
  try {
    const value = JSON.parse(String(text));
    return value && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

function send(socket, message) {
  if (!socket) return;
  try {
    socket.send(JSON.stringify(message));
  } catch {
    // A socket that is already gone: its close handler cleans up.
  }
}

/** Keeps only two short texts of a supporter's `who`; anything else is dropped. */
export function cleanWho(who) {
  if (!who || typeof who !== "object") return undefined;
  const org = typeof who.org === "string" ? who.org.slice(0, MAX_WHO_TEXT) : "";
  const name = typeof who.name === "string" ? who.name.slice(0, MAX_WHO_TEXT) : "";
  if (!org && !name) return undefined;
  return { org, name };
}

/** A signal payload relayed as it stands, but only objects with a text `kind`. */
function validPayload(payload) {
  return payload && typeof payload === "object" && !Array.isArray(payload) && typeof payload.kind === "string";
}

export class Hub {
  /**
   * @param {{iceServers?: object[], random?: (n: number) => number,
   *   ticketBytes?: () => Buffer, now?: () => number, onEvent?: (e: object) => void}} options
   */
  constructor(options = {}) {
    this.iceServers = options.iceServers ?? [];
    this.random = options.random ?? ((n) => randomInt(n));
    this.ticketBytes = options.ticketBytes ?? (() => randomBytes(TICKET_BYTES));
    this.now = options.now ?? (() => Date.now());
    this.onEvent = options.onEvent ?? (() => {});
    /** @type {Map<string, object>} code -> session */
    this.sessions = new Map();
    /** @type {Map<string, object>} ticket -> {who, supporter, code} */
    this.tickets = new Map();
    /** @type {Map<string, string>} ticket -> code, taken by an agent, supporter not yet there */
    this.ticketSessions = new Map();
    /** Sessions that ended, newest last, kept for inspection. */
    this.finished = [];
  }

  // ---- tickets ---------------------------------------------------------

  /** Issues a single-use join ticket; the agent that says "hello" with it is approved. */
  issueTicket(who) {
    const ticket = this.ticketBytes().toString("base64url");
    this.tickets.set(ticket, { who: cleanWho(who), supporter: null, code: null });
    return ticket;
  }

  // ---- agent side ------------------------------------------------------

  /** Returns the per-socket handlers for an agent connection. */
  agentConnected(socket) {
    const conn = { socket, session: null };
    return {
      message: (text) => this.#agentMessage(conn, text),
      close: () => this.#agentClosed(conn),
    };
  }

  #newCode() {
    for (;;) {
      let code = "";
      for (let i = 0; i < CODE_DIGITS; i++) code += String(this.random(10));
      if (!this.sessions.has(code)) return code;
    }
  }

  #log(session, entry) {
    session.log.push({ at: this.now(), ...entry });
    if (session.log.length > MAX_LOG) session.log.shift();
  }

  #toAgent(session, message) {
    this.#log(session, { dir: "to-agent", type: message.type });
    send(session.agent, message);
  }

  #agentMessage(conn, text) {
    const msg = parse(text);
    const type = msg && typeof msg.type === "string" ? msg.type : null;
    if (conn.session) this.#log(conn.session, { dir: "from-agent", type: type ?? "(invalid)" });
    if (!type) return;
    if (type === "hello") return this.#hello(conn, msg);
    const session = conn.session;
    if (!session) return;
    switch (type) {
      case "signal":
        if (session.approved && session.supporter && validPayload(msg.payload)) {
          send(session.supporter, { type: "signal", payload: msg.payload });
        }
        return;
      case "approve":
        if (!session.supporter || session.approved) return;
        session.approved = true;
        send(session.supporter, { type: "approved" });
        this.onEvent({ event: "approved", code: session.code, by: "agent" });
        return;
      case "reject":
        if (!session.supporter) return;
        send(session.supporter, { type: "rejected" });
        session.supporter = null;
        session.approved = false;
        return;
      case "leave":
        session.left = true;
        this.#endSession(session, "agent-left");
        return;
      default:
        return;
    }
  }

  #hello(conn, msg) {
    if (conn.session || msg.role !== "agent") return;
    const code = this.#newCode();
    const session = {
      code,
      agent: conn.socket,
      supporter: null,
      supporterWho: undefined,
      approved: false,
      left: false,
      agentOpen: true,
      ticket: null,
      createdAt: this.now(),
      log: [],
    };
    conn.session = session;
    this.sessions.set(code, session);
    this.#log(session, { dir: "from-agent", type: "hello", ticket: typeof msg.ticket === "string" });
    this.#toAgent(session, { type: "created", code, iceServers: this.iceServers });
    this.onEvent({ event: "created", code });

    const entry = typeof msg.ticket === "string" ? this.tickets.get(msg.ticket) : undefined;
    if (!entry) return;
    // A ticket is good for one agent session.
    this.tickets.delete(msg.ticket);
    session.ticket = msg.ticket;
    session.supporterWho = entry.who;
    if (entry.supporter) {
      entry.supporter.ticket = null;
      this.#approveByTicket(session, entry.supporter);
    } else {
      this.ticketSessions.set(msg.ticket, code);
    }
  }

  #approveByTicket(session, supporterConn) {
    session.supporter = supporterConn.socket;
    supporterConn.session = session;
    session.approved = true;
    send(session.supporter, { type: "joined", code: session.code, iceServers: this.iceServers });
    send(session.supporter, { type: "approved" });
    this.#toAgent(session, { type: "approved" });
    this.onEvent({ event: "approved", code: session.code, by: "ticket" });
  }

  #agentClosed(conn) {
    const session = conn.session;
    if (!session) return;
    session.agentOpen = false;
    this.#log(session, { dir: "agent", type: "socket-closed" });
    this.#endSession(session, "agent-closed");
  }

  #endSession(session, reason) {
    if (!this.sessions.has(session.code)) return;
    this.sessions.delete(session.code);
    if (session.ticket) this.ticketSessions.delete(session.ticket);
    send(session.supporter, { type: "ended" });
    session.supporter = null;
    session.endReason = reason;
    this.finished.push(session);
    if (this.finished.length > 50) this.finished.shift();
    this.onEvent({ event: "ended", code: session.code, reason });
  }

  // ---- supporter side --------------------------------------------------

  supporterConnected(socket) {
    const conn = { socket, session: null, ticket: null };
    return {
      message: (text) => this.#supporterMessage(conn, text),
      close: () => this.#supporterGone(conn),
    };
  }

  #supporterMessage(conn, text) {
    const msg = parse(text);
    if (!msg || typeof msg.type !== "string") {
      send(conn.socket, { type: "error", message: SUPPORTER_ERRORS.badMessage });
      return;
    }
    switch (msg.type) {
      case "join":
        return this.#join(conn, msg);
      case "signal": {
        const session = conn.session;
        if (session && session.approved && session.supporter === conn.socket && validPayload(msg.payload)) {
          this.#toAgent(session, { type: "signal", payload: msg.payload });
        }
        return;
      }
      case "leave":
        return this.#supporterGone(conn);
      default:
        return;
    }
  }

  #join(conn, msg) {
    if (conn.session || conn.ticket) {
      send(conn.socket, { type: "error", message: SUPPORTER_ERRORS.alreadyJoined });
      return;
    }
    if (typeof msg.ticket === "string") {
      const pending = this.tickets.get(msg.ticket);
      if (pending) {
        if (pending.supporter) {
          send(conn.socket, { type: "error", message: SUPPORTER_ERRORS.busy });
          return;
        }
        pending.supporter = conn;
        conn.ticket = msg.ticket;
        send(conn.socket, { type: "waiting_agent" });
        return;
      }
      // The agent may already have said "hello" with this ticket.
      const session = this.sessions.get(this.ticketSessions.get(msg.ticket) ?? "");
      if (session && !session.supporter) {
        this.ticketSessions.delete(msg.ticket);
        this.#approveByTicket(session, conn);
        return;
      }
      send(conn.socket, { type: "error", message: SUPPORTER_ERRORS.unknownTicket });
      return;
    }
    const code = typeof msg.code === "string" ? msg.code.replace(/\s+/g, "") : "";
    const session = this.sessions.get(code);
    if (!session) {
      send(conn.socket, { type: "error", message: SUPPORTER_ERRORS.unknownCode });
      return;
    }
    if (session.supporter) {
      send(conn.socket, { type: "error", message: SUPPORTER_ERRORS.busy });
      return;
    }
    session.supporter = conn.socket;
    session.supporterWho = cleanWho(msg.who);
    session.approved = false;
    conn.session = session;
    send(conn.socket, { type: "joined", code, iceServers: this.iceServers });
    const request = { type: "join_request" };
    if (session.supporterWho) request.who = session.supporterWho;
    this.#toAgent(session, request);
  }

  #supporterGone(conn) {
    if (conn.ticket) {
      const pending = this.tickets.get(conn.ticket);
      if (pending && pending.supporter === conn) pending.supporter = null;
      conn.ticket = null;
    }
    const session = conn.session;
    conn.session = null;
    if (!session || session.supporter !== conn.socket) return;
    session.supporter = null;
    session.approved = false;
    if (this.sessions.has(session.code)) this.#toAgent(session, { type: "peer_left" });
  }

  // ---- server-side actions (control API) -------------------------------

  /** Ends a session from the server's side: the agent receives "ended". */
  endByServer(code) {
    const session = this.sessions.get(code);
    if (!session) return false;
    this.#toAgent(session, { type: "ended" });
    this.#endSession(session, "server-ended");
    return true;
  }

  /** Sends the agent an "error" message; the session stays. */
  errorToAgent(code, message) {
    const session = this.sessions.get(code);
    if (!session) return false;
    this.#toAgent(session, { type: "error", message: String(message) });
    return true;
  }

  /**
   * Sends the agent one of the server's own messages: "waiting", "approved" or
   * "peer_ready" (both approve the session from the server's side, so signals
   * flow), "ended" or "error" {message}. Answers false for an unknown session
   * or type.
   */
  sendToAgent(code, message) {
    const session = this.sessions.get(code);
    const type = message?.type;
    if (!session) return false;
    switch (type) {
      case "waiting":
        this.#toAgent(session, { type });
        return true;
      case "approved":
      case "peer_ready":
        session.approved = true;
        this.#toAgent(session, { type });
        send(session.supporter, { type: "approved" });
        this.onEvent({ event: "approved", code, by: "server" });
        return true;
      case "ended":
        return this.endByServer(code);
      case "error":
        return this.errorToAgent(code, typeof message.message === "string" ? message.message : "");
      default:
        return false;
    }
  }

  /** A plain view of the open and the recently finished sessions. */
  snapshot() {
    const view = (s, open) => ({
      code: s.code,
      open,
      agentConnected: s.agentOpen,
      supporterConnected: Boolean(s.supporter),
      approved: s.approved,
      left: s.left,
      endReason: s.endReason ?? null,
      byTicket: Boolean(s.ticket),
      createdAt: s.createdAt,
      log: s.log.slice(),
    });
    return {
      sessions: [...this.sessions.values()].map((s) => view(s, true)),
      finished: this.finished.map((s) => view(s, false)),
    };
  }
}
