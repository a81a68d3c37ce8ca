// The real page interface: commands, events, channels and the current
// window's queries over the native bridge (see ./bridge.ts).
import {
  type BridgeObject,
  connectWebChannel,
  FragmentJoiner,
  type NativeMessage,
  type PullBytes,
  sendRequest,
  splitBatch,
  xhrPull,
} from "./bridge";
import type { AttentionKind, ChannelMessage, CurrentWindow, EventHandler, Host, PageChannel, UnlistenFn } from "./types";

const CHANNEL_KEY = "__kestovaChannel";

/** The wait before the next try of a failed pull: 25 ms, doubled up to 250 ms. */
export function pullRetryDelay(failures: number): number {
  return Math.min(250, 25 * 2 ** Math.min(failures, 4));
}

const sleepFor = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

class BridgeChannel implements PageChannel {
  constructor(
    readonly id: number,
    public onmessage: (message: ChannelMessage) => void,
    private readonly release: (id: number) => void,
  ) {}
  close(): void {
    this.release(this.id);
  }
  // How a channel travels inside command arguments.
  toJSON(): Record<string, number> {
    return { [CHANNEL_KEY]: this.id };
  }
}

export class BridgeHost implements Host {
  private bridge: Promise<BridgeObject> | null = null;
  private nextCall = 1;
  private nextChannel = 1;
  private readonly pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  private readonly listeners = new Map<string, Set<EventHandler<unknown>>>();
  private readonly focusHandlers = new Set<(focused: boolean) => void>();
  private readonly channels = new Map<number, BridgeChannel>();
  // Channels made but not yet announced to the native side.
  private unannounced: number[] = [];
  private pulling = false;
  private pullAgain = false;
  private label = "";

  constructor(
    private readonly connect: () => Promise<BridgeObject> = connectWebChannel,
    private readonly pull: PullBytes = xhrPull,
    private readonly sleep: (ms: number) => Promise<void> = sleepFor,
  ) {}

  private ready(): Promise<BridgeObject> {
    if (!this.bridge) {
      this.bridge = this.connect().then((bridge) => {
        this.label = bridge.label;
        const joiner = new FragmentJoiner((m) => this.onNative(m));
        bridge.deliver.connect((text, end) => joiner.push(text, end));
        return bridge;
      });
    }
    return this.bridge;
  }

  private onNative(message: NativeMessage): void {
    switch (message.t) {
      case "answer": {
        const call = this.pending.get(message.id);
        if (!call) return;
        this.pending.delete(message.id);
        if (message.ok) call.resolve(message.value);
        else call.reject(message.value);
        return;
      }
      case "event":
        for (const handler of [...(this.listeners.get(message.event) ?? [])]) {
          handler({ event: message.event, payload: message.payload });
        }
        return;
      case "focus":
        for (const handler of [...this.focusHandlers]) handler(message.focused);
        return;
      case "channels":
        void this.drain();
        return;
    }
  }

  // One pull at a time; a notice during a pull asks for one more, so every
  // message is fetched once and channels see them in the order sent. While
  // the page has a channel, the next pull goes out as soon as one brought
  // bytes, and waits at the host for the next ones: they then come without a
  // notice and a request first. A waiting pull answered with nothing (the
  // host gave it up) ends that; the next notice starts it again. A pull that
  // fails (or is aborted) is tried again after a short wait while the page
  // has a channel: the host keeps the bytes until a pull takes them.
  private async drain(): Promise<void> {
    if (this.pulling) {
      this.pullAgain = true;
      return;
    }
    this.pulling = true;
    try {
      const bridge = await this.ready();
      let more = false;
      let failures = 0;
      do {
        this.pullAgain = false;
        let batch: ArrayBuffer;
        try {
          batch = await this.pull(bridge.token, this.channels.size > 0);
        } catch (error) {
          // Without a channel the host's next notice starts a pull again.
          if (this.channels.size === 0 && !this.pullAgain) throw error;
          await this.sleep(pullRetryDelay(failures++));
          more = true;
          continue;
        }
        failures = 0;
        more = batch.byteLength > 0 && this.channels.size > 0;
        for (const { channel, message } of splitBatch(batch)) {
          const target = this.channels.get(channel);
          if (!target) continue;
          try {
            target.onmessage(message);
          } catch (error) {
            console.error(error);
          }
        }
      } while (this.pullAgain || more);
    } catch (error) {
      console.error(error);
    } finally {
      this.pulling = false;
    }
  }

  // The native side accepts only channels the page has told it about, so
  // every new channel is announced before any request that may carry it.
  private announce(bridge: BridgeObject): void {
    const ids = this.unannounced;
    this.unannounced = [];
    for (const id of ids) bridge.call(JSON.stringify({ channel_created: id }));
  }

  // The page is done with a channel: the native side forgets it (it bounds
  // the channels a page holds open) and drops what is still sent on it.
  private release(id: number): void {
    if (!this.channels.delete(id)) return;
    const waiting = this.unannounced.indexOf(id);
    if (waiting >= 0) {
      this.unannounced.splice(waiting, 1);
      return;
    }
    void this.ready()
      .then((bridge) => bridge.call(JSON.stringify({ channel_closed: id })))
      .catch(() => {});
  }

  async invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const bridge = await this.ready();
    const id = this.nextCall++;
    const answer = new Promise<unknown>((resolve, reject) => this.pending.set(id, { resolve, reject }));
    this.announce(bridge);
    sendRequest(bridge, id, JSON.stringify({ id, cmd: command, args }));
    return (await answer) as T;
  }

  async listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const first = set.size === 0;
    set.add(handler as EventHandler<unknown>);
    if (first) await this.invoke("plugin:event|listen", { event });
    return () => {
      const current = this.listeners.get(event);
      if (!current?.delete(handler as EventHandler<unknown>) || current.size > 0) return;
      this.listeners.delete(event);
      void this.invoke("plugin:event|unlisten", { event }).catch(() => {});
    };
  }

  async emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
    await this.invoke("plugin:event|emit_to", { target: label, event, payload });
  }

  getVersion(): Promise<string> {
    return this.invoke<string>("plugin:app|version");
  }

  currentWindow(): CurrentWindow {
    const windowCall = <T>(command: string, args: Record<string, unknown> = {}) =>
      this.ready().then(() => this.invoke<T>(`plugin:window|${command}`, { label: this.label, ...args }));
    // The label is known once the bridge is connected: read it on each use.
    const label = () => this.label;
    return {
      get label() {
        return label();
      },
      isFocused: () => windowCall<boolean>("is_focused"),
      isMinimized: () => windowCall<boolean>("is_minimized"),
      onFocusChanged: async (handler) => {
        await this.ready();
        this.focusHandlers.add(handler);
        return () => this.focusHandlers.delete(handler);
      },
      requestUserAttention: async (kind: AttentionKind) => {
        await windowCall<null>("request_user_attention", { value: kind });
      },
    };
  }

  async openUrl(url: string): Promise<void> {
    await this.invoke("plugin:opener|open_url", { url });
  }

  createChannel(onmessage?: (message: ChannelMessage) => void): PageChannel {
    // Kept until the page closes it, so a peer's old channel (and the data
    // channel its handler holds) goes with the peer.
    const channel = new BridgeChannel(this.nextChannel++, onmessage ?? (() => {}), (id) => this.release(id));
    this.channels.set(channel.id, channel);
    this.unannounced.push(channel.id);
    void this.ready()
      .then((bridge) => this.announce(bridge))
      .catch(() => {});
    // The first bytes need not wait for a notice either.
    void this.drain();
    return channel;
  }
}

/** The host of the page this module runs in. */
export const host: Host = new BridgeHost();
