// The page side of the native bridge. The native host injects Qt's web
// channel into every page of its own origin and publishes one object,
// "bridge", per page:
//   call(text)         page → native: one whole JSON request
//   call_part(id, text, last)
//                      page → native: a piece of the long request of call
//                      `id`, `last` on its final piece; the page cuts
//                      requests for the same reason the native side cuts its
//                      messages (see sendRequest). The native side holds at
//                      most a bounded length of unfinished pieces per page
//                      and refuses a call past it by its id.
//   deliver(text, end) native → page: one JSON message in fragments; the
//                      native side keeps every fragment well below the length
//                      at which V8 string creation slows down
//   label, token       the page's window label and its pull token
// Channel bytes never travel as strings: the page pulls every queued message
// as raw bytes from the host's own origin, on a "channels" message or with a
// pull left waiting at the host.

import type { ChannelMessage } from "./types";

export interface BridgeObject {
  label: string;
  token: string;
  call(text: string): void;
  call_part(id: number, text: string, last: boolean): void;
  deliver: { connect(handler: (text: string, end: boolean) => void): void };
}

export type NativeMessage =
  | { t: "answer"; id: number; ok: boolean; value: unknown }
  | { t: "event"; event: string; payload: unknown }
  | { t: "focus"; focused: boolean }
  | { t: "channels" };

/**
 * Longest piece of a request in UTF-16 units. The web channel wraps each piece
 * in its own JSON envelope, where escaping can make a character six long, so
 * the envelope stays below the 131,056 characters from which the engine's
 * string creation is many times slower — even for the worst text.
 */
export const MAX_REQUEST_FRAGMENT = 16_384;

/**
 * Sends the request text of call `id`, in pieces of at most `max` UTF-16 units
 * when it is longer; never cuts a surrogate pair. A piece must hold a whole
 * pair, so `max` is a whole number of at least 2.
 */
export function sendRequest(bridge: BridgeObject, id: number, text: string, max = MAX_REQUEST_FRAGMENT): void {
  if (!Number.isInteger(max) || max < 2) throw new RangeError(`a request piece holds at least 2 UTF-16 units, not ${max}`);
  if (text.length <= max) {
    bridge.call(text);
    return;
  }
  let at = 0;
  while (text.length - at > max) {
    let end = at + max;
    const last = text.charCodeAt(end - 1);
    if (last >= 0xd800 && last <= 0xdbff) end--;
    bridge.call_part(id, text.slice(at, end), false);
    at = end;
  }
  bridge.call_part(id, text.slice(at), true);
}

/**
 * Fetches the bytes queued for this page: [u32 channel][u32 length][bytes]…
 * little-endian. With `wait` the host holds the pull while nothing is queued
 * and answers it when the first message comes.
 */
export type PullBytes = (token: string, wait: boolean) => Promise<ArrayBuffer>;

/** Joins the fragments of native messages and hands each whole message on. */
export class FragmentJoiner {
  private parts: string[] = [];
  constructor(private readonly onMessage: (message: NativeMessage) => void) {}

  push(text: string, end: boolean): void {
    this.parts.push(text);
    if (!end) return;
    const whole = this.parts.length === 1 ? this.parts[0] : this.parts.join("");
    this.parts = [];
    let parsed: NativeMessage;
    try {
      parsed = JSON.parse(whole) as NativeMessage;
    } catch {
      return;
    }
    this.onMessage(parsed);
  }
}

/**
 * Splits one pulled batch into its messages, in order; each one a view of its
 * bytes in the batch. (A copy of each would cost an allocation per message,
 * and fresh pages: about 5 ms for 800 KB of packets on this machine kind.)
 */
export function splitBatch(batch: ArrayBuffer): Array<{ channel: number; message: ChannelMessage }> {
  const view = new DataView(batch);
  const out: Array<{ channel: number; message: ChannelMessage }> = [];
  let offset = 0;
  while (offset + 8 <= batch.byteLength) {
    const channel = view.getUint32(offset, true);
    const length = view.getUint32(offset + 4, true);
    offset += 8;
    if (offset + length > batch.byteLength) break;
    out.push({ channel, message: new Uint8Array(batch, offset, length) });
    offset += length;
  }
  return out;
}

/** The real pull: one XHR to the host's own origin (fetch() of the custom scheme is unsupported). */
export const xhrPull: PullBytes = (token, wait) =>
  new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("GET", `/__bridge/pull?token=${encodeURIComponent(token)}${wait ? "&wait=1" : ""}`);
    xhr.responseType = "arraybuffer";
    xhr.onload = () => (xhr.status === 200 ? resolve(xhr.response as ArrayBuffer) : reject(new Error(`pull ${xhr.status}`)));
    xhr.onerror = () => reject(new Error("pull failed"));
    xhr.onabort = () => reject(new Error("pull aborted"));
    xhr.ontimeout = () => reject(new Error("pull timed out"));
    xhr.send();
  });

interface QtGlobals {
  QWebChannel?: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown;
  qt?: { webChannelTransport?: unknown };
}

/** Connects to the injected web channel; rejects when the page runs outside the host. */
export function connectWebChannel(): Promise<BridgeObject> {
  return new Promise((resolve, reject) => {
    const g = globalThis as unknown as QtGlobals;
    if (!g.QWebChannel || !g.qt?.webChannelTransport) {
      reject(new Error("the native bridge is not available"));
      return;
    }
    new g.QWebChannel(g.qt.webChannelTransport, (channel) => resolve(channel.objects.bridge as BridgeObject));
  });
}
