// Messages of the "chat" data channel, the same in both directions:
// {"kind":"chat","id":…,"text":…,"at":…}. Lengths are UTF-16 code units.
import { isObject } from "../shared/json";
import { CHAT_ID_MAX, CHAT_TEXT_MAX } from "./limits";

export interface ChatMessage {
  kind: "chat";
  id: string;
  text: string;
  at: number;
}

/** A received message after validation and cutting; `at` is not read. */
export interface ReceivedChat {
  id: string;
  text: string;
}

/**
 * A new message id: up to eight random base-36 digits (taken from the digits
 * of a uniformly random fraction) followed by the time in lower-case base 36.
 */
export function makeMessageId(nowMs: number, random: () => number = Math.random): string {
  const digits = random().toString(36).slice(2, 10);
  return digits + Math.floor(nowMs).toString(36);
}

/** The JSON text of an outgoing message, keys in the order kind, id, text, at. */
export function encodeChatMessage(id: string, text: string, at: number): string {
  const message: ChatMessage = { kind: "chat", id, text, at };
  return JSON.stringify(message);
}

/**
 * Reads one received message. Anything that is not a text message holding an
 * object with kind exactly "chat", a string id and a string text gives null;
 * so does a text that is empty after the cut. The text is not trimmed.
 */
export function parseChatMessage(data: unknown): ReceivedChat | null {
  if (typeof data !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (!isObject(value)) return null;
  const record = value;
  if (record.kind !== "chat" || typeof record.id !== "string" || typeof record.text !== "string") return null;
  const text = record.text.slice(0, CHAT_TEXT_MAX);
  if (text.length === 0) return null;
  return { id: record.id.slice(0, CHAT_ID_MAX), text };
}
