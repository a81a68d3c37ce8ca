// Signalling messages between the agent and the support server, and the
// signal payloads that carry the WebRTC offer, answer and candidates. Each
// message is one JSON object told apart by `type`; builders write the keys in
// the order the server expects, and parsers read only the keys they need and
// drop what does not have the expected shape.
import { isObject } from "../shared/json";

/** A signal payload that the agent sends (through "signal"). */
export type OutgoingSignal =
  { kind: "offer"; sdp: string } | { kind: "ice"; candidate: string; sdpMid: string | null; sdpMLineIndex: number | null };

/** A signal payload that the viewer sends and the agent applies. */
export type RemoteSignal =
  { kind: "answer"; sdp: string } | { kind: "ice"; candidate: string; sdpMid: string | null; sdpMLineIndex: number | null };

export interface Requester {
  org: string;
  name: string;
}

export type ServerMessage =
  | { type: "created"; code: string | null; iceServers: RTCIceServer[] }
  | { type: "waiting" }
  | { type: "join_request"; who: Requester | null }
  | { type: "approved" }
  | { type: "peer_ready" }
  | { type: "signal"; payload: unknown }
  | { type: "peer_left" }
  | { type: "ended" }
  | { type: "error"; message: string | null };

export type AgentMessage =
  | { type: "hello"; role: "agent"; ticket?: string }
  | { type: "signal"; payload: OutgoingSignal }
  | { type: "approve" }
  | { type: "reject" }
  | { type: "leave" };

export function helloMessage(ticket: string | null): AgentMessage {
  return ticket === null ? { type: "hello", role: "agent" } : { type: "hello", role: "agent", ticket };
}

export function signalMessage(payload: OutgoingSignal): AgentMessage {
  return { type: "signal", payload };
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

/**
 * Reads one server message from its parsed JSON value. Answers null for a
 * message of an unknown `type` (which the agent ignores); throws when the
 * value is not a JSON object.
 */
export function parseServerMessage(value: unknown): ServerMessage | null {
  if (!isObject(value)) throw new TypeError("server message is not a JSON object");
  switch (value.type) {
    case "created":
      return {
        type: "created",
        code: text(value.code),
        iceServers: Array.isArray(value.iceServers) ? (value.iceServers as RTCIceServer[]) : [],
      };
    case "join_request": {
      const who = value.who;
      return {
        type: "join_request",
        who: isObject(who) ? { org: text(who.org) ?? "", name: text(who.name) ?? "" } : null,
      };
    }
    case "signal":
      return { type: "signal", payload: value.payload };
    case "error":
      return { type: "error", message: text(value.message) };
    case "waiting":
    case "approved":
    case "peer_ready":
    case "peer_left":
    case "ended":
      return { type: value.type };
    default:
      return null;
  }
}

const nullableText = (v: unknown): v is string | null => v === null || typeof v === "string";
const nullableIndex = (v: unknown): v is number | null => v === null || Number.isInteger(v);

/**
 * Reads a remote signal payload. Answers null for a payload of another
 * `kind` or with fields of the wrong type, which the agent ignores. A missing
 * `sdpMid` or `sdpMLineIndex` reads as null.
 */
export function parseRemoteSignal(payload: unknown): RemoteSignal | null {
  if (!isObject(payload)) return null;
  if (payload.kind === "answer") {
    return typeof payload.sdp === "string" ? { kind: "answer", sdp: payload.sdp } : null;
  }
  if (payload.kind === "ice") {
    const sdpMid = payload.sdpMid ?? null;
    const sdpMLineIndex = payload.sdpMLineIndex ?? null;
    if (typeof payload.candidate !== "string" || !nullableText(sdpMid) || !nullableIndex(sdpMLineIndex)) return null;
    return { kind: "ice", candidate: payload.candidate, sdpMid, sdpMLineIndex };
  }
  return null;
}
