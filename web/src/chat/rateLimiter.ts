// Sliding-window limiter: accepts a call while fewer than `max` calls were
// accepted within the last 1,000 ms of the wall clock. A refused call leaves
// no trace, so it never counts against later calls.

export const RATE_WINDOW_MS = 1000;

export class RateLimiter {
  private readonly stamps: number[] = [];

  constructor(
    readonly max: number,
    private readonly now: () => number = Date.now,
  ) {}

  allow(): boolean {
    const now = this.now();
    // Every expired stamp goes, wherever it stands: after the wall clock was
    // set back, a later stamp can be older than an earlier one.
    let kept = 0;
    for (const stamp of this.stamps) if (now - stamp < RATE_WINDOW_MS) this.stamps[kept++] = stamp;
    this.stamps.length = kept;
    if (this.stamps.length >= this.max) return false;
    this.stamps.push(now);
    return true;
  }
}

export const OUTGOING_CHAT_PER_SECOND = 5;
export const INCOMING_CHAT_PER_SECOND = 20;
export const ANNOTATIONS_PER_SECOND = 240;

export interface PageLimiters {
  outgoingChat: RateLimiter;
  incomingChat: RateLimiter;
  annotations: RateLimiter;
}

export function createPageLimiters(now: () => number = Date.now): PageLimiters {
  return {
    outgoingChat: new RateLimiter(OUTGOING_CHAT_PER_SECOND, now),
    incomingChat: new RateLimiter(INCOMING_CHAT_PER_SECOND, now),
    annotations: new RateLimiter(ANNOTATIONS_PER_SECOND, now),
  };
}

/**
 * The main page's three limiters, made once when the page's script loads and
 * kept for its whole life: neither a session start nor a teardown resets them.
 */
export const pageLimiters: PageLimiters = createPageLimiters();
