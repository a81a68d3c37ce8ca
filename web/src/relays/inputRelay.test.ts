import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { InputRelay } from "./inputRelay";

const move = (x: number) => ({ type: "mouse_move", x, y: 0.5 });
const down = { type: "mouse_down", button: "left", x: 0.1, y: 0.2 };

function injected(host: FakeHost): unknown[] {
  return host.invokes("inject_input").map((a) => a!.event);
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

describe("input relay coalescing", () => {
  let host: FakeHost;
  let relay: InputRelay;
  beforeEach(() => {
    vi.useFakeTimers();
    host = new FakeHost();
    relay = new InputRelay({ host });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("passes the second of two moves, then the button press, and nothing when the timer would expire", () => {
    relay.handleEvent(move(0.1));
    vi.advanceTimersByTime(3);
    relay.handleEvent(move(0.2));
    vi.advanceTimersByTime(2);
    relay.handleEvent(down);
    expect(injected(host)).toEqual([move(0.2), down]);
    vi.advanceTimersByTime(50);
    expect(injected(host)).toEqual([move(0.2), down]);
  });

  it("passes a lone move on 8 ms after it arrived", () => {
    relay.handleEvent(move(0.3));
    vi.advanceTimersByTime(7);
    expect(injected(host)).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(injected(host)).toEqual([move(0.3)]);
  });

  it("passes moves arriving every 1 ms for 40 ms about five times, each the latest", () => {
    for (let t = 0; t < 40; t++) {
      relay.handleEvent(move(t / 100));
      vi.advanceTimersByTime(1);
    }
    vi.advanceTimersByTime(8);
    const events = injected(host) as Array<{ x: number }>;
    expect(events.length).toBeGreaterThanOrEqual(5);
    expect(events.length).toBeLessThanOrEqual(6);
    // Each flush carries the move that arrived just before it (the timer fires
    // 8 ms after the first move of its run, later moves do not restart it).
    expect(events.slice(0, 5).map((e) => Math.round(e.x * 100))).toEqual([7, 15, 23, 31, 39]);
  });

  it("keeps the order of non-move events without merging or limiting them", () => {
    const keys = Array.from({ length: 20 }, (_, i) => ({ type: "key_down", key: `k${i}` }));
    for (const k of keys) relay.handleEvent(k);
    expect(injected(host)).toEqual(keys);
  });

  it.each([
    { name: "JSON null", data: "null", calls: 0 },
    { name: "not JSON", data: "{oops", calls: 0 },
    { name: "binary", data: new ArrayBuffer(4), calls: 0 },
    { name: "a bare number", data: "42", calls: 1 },
    { name: "an array", data: '["mouse_down","left",0.1,0.2]', calls: 1 },
    { name: "an object of another shape", data: '{"hello":1}', calls: 1 },
  ])("message holding $name", ({ data, calls }) => {
    relay.handleMessage(data);
    vi.advanceTimersByTime(20);
    expect(injected(host)).toHaveLength(calls);
  });

  it("sends the parsed value as received", () => {
    relay.handleMessage('{"type":"text","text":"안녕","extra":true}');
    expect(injected(host)).toEqual([{ type: "text", text: "안녕", extra: true }]);
  });

  it("issues every call without awaiting the one before", () => {
    let release!: () => void;
    host.respond("inject_input", () => new Promise<void>((r) => (release = r)));
    relay.handleEvent(down);
    relay.handleEvent({ type: "mouse_up", button: "left", x: 0.1, y: 0.2 });
    expect(injected(host)).toHaveLength(2);
    release();
  });

  it("discards a pending move at teardown", () => {
    relay.handleEvent(move(0.5));
    relay.teardown();
    vi.advanceTimersByTime(50);
    expect(injected(host)).toEqual([]);
    relay.handleEvent(move(0.6));
    vi.advanceTimersByTime(8);
    expect(injected(host)).toEqual([move(0.6)]);
  });
});

describe("input relay rejections", () => {
  it("keeps the first rejection text until closed and reads permissions after each", async () => {
    const host = new FakeHost();
    const states: unknown[] = [];
    const relay = new InputRelay({ host, onPermissions: (s) => states.push(s) });
    const permission = { applicable: false, screen: true, input: true };
    host.respond("get_permissions", permission);
    let n = 0;
    host.respond("inject_input", () => Promise.reject(`failure ${++n}`));

    relay.handleMessage("42");
    await settle();
    expect(relay.inputError).toBe("failure 1");
    relay.handleMessage("43");
    await settle();
    expect(relay.inputError).toBe("failure 1");
    expect(host.invokes("get_permissions")).toHaveLength(2);
    expect(states).toEqual([permission, permission]);

    relay.clearInputError();
    expect(relay.inputError).toBeNull();
    relay.handleMessage("44");
    await settle();
    expect(relay.inputError).toBe("failure 3");
  });

  it("keeps the permission state when get_permissions fails", async () => {
    const host = new FakeHost();
    const states: unknown[] = [];
    const relay = new InputRelay({ host, onPermissions: (s) => states.push(s) });
    host.fail("inject_input", "잘못된 인자");
    host.fail("get_permissions", "down");
    relay.handleEvent(down);
    await settle();
    expect(relay.inputError).toBe("잘못된 인자");
    expect(states).toEqual([]);
  });

  it("notifies subscribers when the text changes", async () => {
    const host = new FakeHost();
    const relay = new InputRelay({ host });
    const seen: Array<string | null> = [];
    relay.subscribe(() => seen.push(relay.getSnapshot()));
    host.fail("inject_input", "x");
    relay.handleEvent(down);
    await settle();
    relay.clearInputError();
    expect(seen).toEqual(["x", null]);
  });
});
