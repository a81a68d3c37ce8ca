import { describe, expect, it } from "vitest";

import { createPageLimiters, pageLimiters, RateLimiter } from "./rateLimiter";

function clock(start = 1_700_000_000_000) {
  const c = { t: start, now: () => c.t };
  return c;
}

describe("RateLimiter", () => {
  it.each([1, 5, 20, 240])("accepts %i calls in one instant and refuses the next", (n) => {
    const c = clock();
    const limiter = new RateLimiter(n, c.now);
    for (let i = 0; i < n; i++) expect(limiter.allow()).toBe(true);
    expect(limiter.allow()).toBe(false);
  });

  it.each([
    { name: "999 ms after the first", wait: 999, accepted: false },
    { name: "exactly 1,000 ms after the first", wait: 1000, accepted: true },
    { name: "1,001 ms after the first", wait: 1001, accepted: true },
  ])("a sixth call $name", ({ wait, accepted }) => {
    const c = clock();
    const limiter = new RateLimiter(5, c.now);
    for (let i = 0; i < 5; i++) {
      expect(limiter.allow()).toBe(true);
      c.t += 10;
    }
    c.t = 1_700_000_000_000 + wait;
    expect(limiter.allow()).toBe(accepted);
  });

  it("frees one slot per expired stamp", () => {
    const c = clock(0);
    const limiter = new RateLimiter(5, c.now);
    for (let i = 0; i < 5; i++) {
      limiter.allow();
      c.t += 100;
    }
    c.t = 1000; // only the stamp at 0 has expired
    expect(limiter.allow()).toBe(true);
    expect(limiter.allow()).toBe(false);
  });

  it("drops an expired stamp that follows a newer one after the clock was set back", () => {
    const c = clock(5000);
    const limiter = new RateLimiter(2, c.now);
    expect(limiter.allow()).toBe(true);
    c.t = 4000;
    expect(limiter.allow()).toBe(true);
    expect(limiter.allow()).toBe(false);
    c.t = 5100; // the stamp at 4000 is 1,100 ms old, the one at 5000 only 100 ms
    expect(limiter.allow()).toBe(true);
    expect(limiter.allow()).toBe(false);
  });

  it("lets refused calls leave no trace", () => {
    const c = clock(0);
    const limiter = new RateLimiter(2, c.now);
    expect(limiter.allow()).toBe(true);
    expect(limiter.allow()).toBe(true);
    for (let t = 10; t < 1000; t += 10) {
      c.t = t;
      expect(limiter.allow()).toBe(false);
    }
    c.t = 1000;
    expect(limiter.allow()).toBe(true);
    expect(limiter.allow()).toBe(true);
    expect(limiter.allow()).toBe(false);
  });

  it("makes the page's three limiters with 5, 20 and 240", () => {
    expect(createPageLimiters()).toMatchObject({
      outgoingChat: { max: 5 },
      incomingChat: { max: 20 },
      annotations: { max: 240 },
    });
    expect(pageLimiters.annotations).toBeInstanceOf(RateLimiter);
  });
});
