// Input relay: passes the supporter's remote input events from the "input"
// data channel to inject_input, coalescing mouse moves so that at most one
// move, the latest, goes out per 8 ms. The first rejection's text is kept for
// the input-error panel until the customer closes it.
import type { Host } from "../host/types";
import { call, type PermissionState } from "../protocol/commands";
import { failureText } from "../shared/failure";
import { Store } from "../shared/store";
import { browserTimers, type Timers } from "../shared/timers";

export const MOVE_INTERVAL_MS = 8;

export interface InputRelayOptions {
  host: Host;
  timers?: Timers;
  /** Receives the answer of get_permissions after each rejected event (not when the read fails). */
  onPermissions?: (state: PermissionState) => void;
}

/** The relay's observable state: the input-error text, or null when none. */
export class InputRelay extends Store<string | null> {
  private readonly host: Host;
  private readonly timers: Timers;
  private readonly onPermissions: (state: PermissionState) => void;
  private pendingMove: unknown = undefined;
  private hasPendingMove = false;
  private moveTimer: unknown = undefined;
  private timerRunning = false;

  constructor(options: InputRelayOptions) {
    super(null);
    this.host = options.host;
    this.timers = options.timers ?? browserTimers;
    this.onPermissions = options.onPermissions ?? (() => {});
  }

  get inputError(): string | null {
    return this.getSnapshot();
  }

  /** A message's data as it arrived on "input": text holding JSON. */
  handleMessage(data: unknown): void {
    if (typeof data !== "string") return;
    let value: unknown;
    try {
      value = JSON.parse(data);
    } catch {
      return;
    }
    this.handleEvent(value);
  }

  /** A parsed input value; null is dropped, everything else goes on. */
  handleEvent(value: unknown): void {
    if (value === null || value === undefined) return;
    if (typeof value === "object" && (value as { type?: unknown }).type === "mouse_move") {
      this.pendingMove = value;
      this.hasPendingMove = true;
      if (!this.timerRunning) {
        this.timerRunning = true;
        this.moveTimer = this.timers.setTimeout(() => {
          this.timerRunning = false;
          this.flush();
        }, MOVE_INTERVAL_MS);
      }
      return;
    }
    this.flush();
    this.inject(value);
  }

  /** Passes the pending move on now, if there is one. */
  flush(): void {
    this.cancelTimer();
    if (!this.hasPendingMove) return;
    const move = this.pendingMove;
    this.pendingMove = undefined;
    this.hasPendingMove = false;
    this.inject(move);
  }

  /** Peer teardown: the pending move is discarded, never injected. */
  teardown(): void {
    this.cancelTimer();
    this.pendingMove = undefined;
    this.hasPendingMove = false;
  }

  /** The input-error panel was closed: the next rejection is stored again. */
  clearInputError(): void {
    this.set(null);
  }

  private cancelTimer(): void {
    if (this.timerRunning) this.timers.clearTimeout(this.moveTimer);
    this.timerRunning = false;
    this.moveTimer = undefined;
  }

  private inject(event: unknown): void {
    call(this.host, "inject_input", { event }).catch((error: unknown) => this.rejected(error));
  }

  private rejected(error: unknown): void {
    if (this.getSnapshot() === null) this.set(failureText(error));
    call(this.host, "get_permissions").then(
      (state) => {
        if (state) this.onPermissions(state);
      },
      () => {},
    );
  }
}
