// Annotation relay of the main page: limits the supporter's messages on
// "tools", makes sure the overlay is shown over the shared monitor and
// forwards every message to the overlay window as the event "pen", strictly
// in arrival order. After a failure new messages are dropped for 3 s.
import type { RateLimiter } from "../chat/rateLimiter";
import type { Host } from "../host/types";
import { call, fire } from "../protocol/commands";
import { overlayFailed } from "../session/texts";
import { failureText } from "../shared/failure";
import { browserTimers, sleep, type Timers } from "../shared/timers";

export const OVERLAY_SETTLE_MS = 120;
export const FAILURE_BACKOFF_MS = 3000;

export function overlayFailureStatus(error: unknown): string {
  return overlayFailed(failureText(error));
}

/** What the relay uses of the "tools" RTCDataChannel. */
export interface ToolsDataChannel {
  close(): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

export interface AnnotationRelayOptions {
  host: Host;
  limiter: RateLimiter;
  /** The id of the monitor selected in the main view. */
  selectedMonitor: () => number;
  /** Writes the main page's status text. */
  setStatus: (text: string) => void;
  now?: () => number;
  timers?: Timers;
}

export class AnnotationRelay {
  private readonly host: Host;
  private readonly limiter: RateLimiter;
  private readonly selectedMonitor: () => number;
  private readonly setStatus: (text: string) => void;
  private readonly now: () => number;
  private readonly timers: Timers;
  private channel: ToolsDataChannel | null = null;
  private shown = false;
  private chain: Promise<void> = Promise.resolve();
  private backoffUntil = 0;
  // Bumped by every teardown: steps of an earlier session that are still
  // queued or under way then stop before their next command or emit.
  private generation = 0;

  constructor(options: AnnotationRelayOptions) {
    this.host = options.host;
    this.limiter = options.limiter;
    this.selectedMonitor = options.selectedMonitor;
    this.setStatus = options.setStatus;
    this.now = options.now ?? Date.now;
    this.timers = options.timers ?? browserTimers;
  }

  get overlayShown(): boolean {
    return this.shown;
  }

  get backoffDeadline(): number {
    return this.backoffUntil;
  }

  /** Takes over a new "tools" channel: the relay owns its message handler. */
  attachChannel(channel: ToolsDataChannel): void {
    this.channel = channel;
    channel.addEventListener("message", (event) => {
      if (this.channel === channel) this.handleMessage(event.data);
    });
  }

  /** One message as it arrived on "tools". */
  handleMessage(data: unknown): void {
    if (!this.limiter.allow()) return;
    if (typeof data !== "string") return;
    let value: unknown;
    try {
      value = JSON.parse(data);
    } catch {
      return;
    }
    if (this.now() < this.backoffUntil) return;
    const generation = this.generation;
    this.chain = this.chain.then(() => this.step(generation, value));
  }

  /** Resolves when every step appended so far has finished. */
  whenIdle(): Promise<void> {
    return this.chain;
  }

  /** Peer teardown: forget the channel, end the back-off, hide a shown overlay. */
  teardown(): void {
    this.generation++;
    const channel = this.channel;
    this.channel = null;
    if (channel) {
      try {
        channel.close();
      } catch {
        // Already closed.
      }
    }
    this.backoffUntil = 0;
    if (this.shown) {
      this.shown = false;
      this.chain = Promise.resolve();
      fire(this.host, "hide_overlay");
    }
  }

  private async step(generation: number, value: unknown): Promise<void> {
    if (generation !== this.generation) return;
    try {
      if (!this.shown) {
        await call(this.host, "show_overlay", { monitorId: this.selectedMonitor() });
        if (generation !== this.generation) {
          // The session ended while the overlay was being shown.
          fire(this.host, "hide_overlay");
          return;
        }
        this.shown = true;
        await sleep(this.timers, OVERLAY_SETTLE_MS);
        if (generation !== this.generation) return;
      }
      await this.host.emitTo("overlay", "pen", value);
    } catch (error) {
      if (generation !== this.generation) return;
      this.shown = false;
      this.backoffUntil = this.now() + FAILURE_BACKOFF_MS;
      this.setStatus(overlayFailureStatus(error));
    }
  }
}
