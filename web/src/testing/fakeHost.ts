// A recording fake of the page interface for unit tests: every invoke, emit
// and attention request is recorded in order; command answers are scripted;
// events and focus changes are driven by the test.
import type { AttentionKind, ChannelMessage, CurrentWindow, EventHandler, Host, PageChannel, UnlistenFn } from "../host/types";

export type Recorded =
  | { kind: "invoke"; command: string; args: Record<string, unknown> | undefined }
  | { kind: "emitTo"; label: string; event: string; payload: unknown }
  | { kind: "attention"; attention: AttentionKind }
  | { kind: "openUrl"; url: string };

/** A channel of the fake host; `closed` tells whether the page closed it. */
export interface FakeChannel extends PageChannel {
  closed: boolean;
}

/** Answers a call: a value, or a promise of one. */
type Responder = (args: Record<string, unknown> | undefined) => unknown;

export class FakeHost implements Host {
  readonly calls: Recorded[] = [];
  /** Every channel made, closed ones included. */
  readonly channels: FakeChannel[] = [];
  version = "0.5.2";
  focused = true;
  minimized = false;
  label = "main";
  private responders = new Map<string, Responder>();
  private listeners = new Map<string, Set<EventHandler<unknown>>>();
  private focusHandlers = new Set<(focused: boolean) => void>();

  /** Scripts a command's answer: a value, or a function of the args. Throwing (or a rejected promise) fails the call. */
  respond(command: string, responder: unknown): void {
    this.responders.set(command, typeof responder === "function" ? (responder as Responder) : () => responder);
  }

  /** Makes a command fail with the given text. */
  fail(command: string, text: string): void {
    this.responders.set(command, () => Promise.reject(text));
  }

  invokes(command?: string): Array<Record<string, unknown> | undefined> {
    return this.calls
      .filter((c): c is Extract<Recorded, { kind: "invoke" }> => c.kind === "invoke" && (!command || c.command === command))
      .map((c) => c.args);
  }

  commandNames(): string[] {
    return this.calls.filter((c) => c.kind === "invoke").map((c) => (c as { command: string }).command);
  }

  async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    this.calls.push({ kind: "invoke", command, args });
    const responder = this.responders.get(command);
    return (responder ? await responder(args) : null) as T;
  }

  async listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler as EventHandler<unknown>);
    return () => set.delete(handler as EventHandler<unknown>);
  }

  /** Delivers a native event to this page's listeners. */
  fireEvent(event: string, payload: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h({ event, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
    this.calls.push({ kind: "emitTo", label, event, payload });
  }

  async getVersion(): Promise<string> {
    return this.version;
  }

  currentWindow(): CurrentWindow {
    return {
      label: this.label,
      isFocused: async () => this.focused,
      isMinimized: async () => this.minimized,
      onFocusChanged: async (handler) => {
        this.focusHandlers.add(handler);
        return () => this.focusHandlers.delete(handler);
      },
      requestUserAttention: async (attention) => {
        this.calls.push({ kind: "attention", attention });
      },
    };
  }

  /** Changes the focus state and notifies the focus handlers. */
  setFocused(focused: boolean): void {
    this.focused = focused;
    for (const h of [...this.focusHandlers]) h(focused);
  }

  async openUrl(url: string): Promise<void> {
    this.calls.push({ kind: "openUrl", url });
  }

  createChannel(onmessage?: (message: ChannelMessage) => void): FakeChannel {
    const channel: FakeChannel = {
      onmessage: onmessage ?? (() => {}),
      closed: false,
      close() {
        channel.closed = true;
      },
    };
    this.channels.push(channel);
    return channel;
  }

  /** The channels made and not yet closed, oldest first. */
  openChannels(): FakeChannel[] {
    return this.channels.filter((c) => !c.closed);
  }
}
