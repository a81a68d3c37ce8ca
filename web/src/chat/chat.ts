// The main page's chat: sending the customer's messages, receiving the
// supporter's, the history for the chat panel and the chat card trigger.
import type { Host, UnlistenFn } from "../host/types";
import { encodeChatMessage, makeMessageId, parseChatMessage } from "../protocol/chat";
import { call, fire } from "../protocol/commands";
import { CHAT_TEXT_MAX } from "../protocol/limits";
import { Store } from "../shared/store";
import type { RateLimiter } from "./rateLimiter";

export const HISTORY_MAX = 100;

export interface ChatEntry {
  id: string;
  text: string;
  /** True for the customer's own messages. */
  mine: boolean;
}

export interface ChatState {
  /** True from the channel's "open" to its "close" or the teardown. */
  open: boolean;
  typed: string;
  history: readonly ChatEntry[];
}

/** What the chat uses of the "chat" RTCDataChannel. */
export interface ChatDataChannel {
  readonly readyState: string;
  send(data: string): void;
  close(): void;
  addEventListener(type: "open" | "close", listener: () => void): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

export interface ChatOptions {
  host: Host;
  outgoing: RateLimiter;
  incoming: RateLimiter;
  now?: () => number;
  random?: () => number;
}

export class Chat extends Store<ChatState> {
  private readonly host: Host;
  private readonly outgoing: RateLimiter;
  private readonly incoming: RateLimiter;
  private readonly now: () => number;
  private readonly random: () => number;
  private channel: ChatDataChannel | null = null;

  constructor(options: ChatOptions) {
    super({ open: false, typed: "", history: [] });
    this.host = options.host;
    this.outgoing = options.outgoing;
    this.incoming = options.incoming;
    this.now = options.now ?? Date.now;
    this.random = options.random ?? Math.random;
  }

  /** Takes over a new "chat" channel: its open, close and message handlers. */
  attachChannel(channel: ChatDataChannel): void {
    this.channel = channel;
    channel.addEventListener("open", () => {
      if (this.channel === channel) this.update({ open: true });
    });
    channel.addEventListener("close", () => {
      if (this.channel === channel) this.update({ open: false });
    });
    channel.addEventListener("message", (event) => {
      if (this.channel === channel) this.receive(event.data);
    });
  }

  /** The field's text changed; it holds at most 500 code units. */
  setTyped(text: string): void {
    this.update({ typed: text.slice(0, CHAT_TEXT_MAX) });
  }

  /** Enter or the send button. Answers whether a message went out. */
  send(): boolean {
    const text = this.getSnapshot().typed.trim().slice(0, CHAT_TEXT_MAX);
    if (text.length === 0) return false;
    const channel = this.channel;
    if (!channel || channel.readyState !== "open") return false;
    if (!this.outgoing.allow()) return false;
    const at = this.now();
    const id = makeMessageId(at, this.random);
    try {
      channel.send(encodeChatMessage(id, text, at));
    } catch {
      // The channel closed between the check and the send: keep the text.
      return false;
    }
    this.update({ history: append(this.getSnapshot().history, { id, text, mine: true }), typed: "" });
    return true;
  }

  /** One message as it arrived on "chat". */
  receive(data: unknown): void {
    if (!this.incoming.allow()) return;
    const message = parseChatMessage(data);
    if (!message) return;
    this.update({ history: append(this.getSnapshot().history, { ...message, mine: false }) });
    void runChatCardTrigger(this.host, message.text);
  }

  /** A session start empties the history and the typed text. */
  resetForSessionStart(): void {
    this.update({ history: [], typed: "" });
  }

  /** Peer teardown: chat closed, the channel closed and forgotten, the card hidden. */
  teardown(): void {
    this.update({ open: false });
    const channel = this.channel;
    this.channel = null;
    if (channel) {
      try {
        channel.close();
      } catch {
        // Closing an already closed channel changes nothing.
      }
    }
    fire(this.host, "hide_chat_toast");
  }

  private update(change: Partial<ChatState>): void {
    const current = this.getSnapshot();
    const next = { ...current, ...change };
    if (next.open === current.open && next.typed === current.typed && next.history === current.history) return;
    this.set(next);
  }
}

function append(history: readonly ChatEntry[], entry: ChatEntry): readonly ChatEntry[] {
  const next = [...history, entry];
  return next.length > HISTORY_MAX ? next.slice(next.length - HISTORY_MAX) : next;
}

/**
 * Raises the chat card for a received text unless the main window is in
 * front (focused and not minimized), then asks for the user's attention.
 * Any failure ends the run silently; runs are not queued behind each other.
 */
export async function runChatCardTrigger(host: Host, text: string): Promise<void> {
  try {
    const window = host.currentWindow();
    const focused = await window.isFocused();
    const minimized = await window.isMinimized();
    if (focused && !minimized) return;
    await call(host, "show_chat_toast", { text });
    await window.requestUserAttention("critical");
  } catch {
    // No card, or a card without the attention request.
  }
}

/** For the page's whole life: the main window gaining focus hides the card. */
export function watchMainWindowFocus(host: Host): Promise<UnlistenFn> {
  return host.currentWindow().onFocusChanged((focused) => {
    if (focused) fire(host, "hide_chat_toast");
  });
}
