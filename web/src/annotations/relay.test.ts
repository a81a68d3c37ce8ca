import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { RateLimiter } from "../chat/rateLimiter";
import { FakeHost } from "../testing/fakeHost";
import { FakeDataChannel } from "../testing/fakePeer";
import { AnnotationRelay } from "./relay";

const T0 = 1_700_000_000_000;
const clear = JSON.stringify({ kind: "clear" });

function setup(options: { limit?: number } = {}) {
  const host = new FakeHost();
  const statuses: string[] = [];
  let monitor = 3;
  const relay = new AnnotationRelay({
    host,
    limiter: new RateLimiter(options.limit ?? 240, Date.now),
    selectedMonitor: () => monitor,
    setStatus: (t) => statuses.push(t),
  });
  const channel = new FakeDataChannel("tools", undefined, []);
  channel.open();
  relay.attachChannel(channel);
  return { host, relay, channel, statuses, setMonitor: (m: number) => (monitor = m) };
}

/** The host calls in order: "show:<monitor>" for show_overlay, other commands by name, emits as label:event:payload. */
function trace(host: FakeHost): string[] {
  return host.calls.map((c) => {
    if (c.kind === "invoke") return c.command === "show_overlay" ? `show:${String(c.args?.monitorId)}` : c.command;
    if (c.kind === "emitTo") return `${c.label}:${c.event}:${JSON.stringify(c.payload)}`;
    return c.kind;
  });
}

async function flushAll(ms = 0): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

describe("annotation relay", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows the overlay once, waits 120 ms, then emits; later messages only emit", async () => {
    const s = setup();
    s.channel.receive(clear);
    s.channel.receive('{"kind":"undo"}');
    await flushAll(119);
    expect(trace(s.host)).toEqual(["show:3"]);
    await flushAll(1);
    expect(trace(s.host)).toEqual(["show:3", 'overlay:pen:{"kind":"clear"}', 'overlay:pen:{"kind":"undo"}']);
    expect(s.relay.overlayShown).toBe(true);
    s.channel.receive('{"kind":"laser_hide"}');
    await flushAll();
    expect(trace(s.host).slice(3)).toEqual(['overlay:pen:{"kind":"laser_hide"}']);
  });

  it("passes any JSON value on, a bare number included", async () => {
    const s = setup();
    s.channel.receive("42");
    await flushAll(120);
    expect(trace(s.host)).toEqual(["show:3", "overlay:pen:42"]);
  });

  it("uses the monitor selected when the step runs", async () => {
    const s = setup();
    s.setMonitor(7);
    s.channel.receive(clear);
    await flushAll(120);
    expect(s.host.invokes("show_overlay")).toEqual([{ monitorId: 7 }]);
  });

  it.each([
    { name: "binary", data: new ArrayBuffer(2) },
    { name: "invalid JSON", data: "{kind" },
  ])("drops a $name message but counts it against the limit", async ({ data }) => {
    const s = setup({ limit: 2 });
    s.channel.receive(data);
    s.channel.receive(clear);
    s.channel.receive(clear);
    await flushAll(200);
    expect(s.host.calls.filter((c) => c.kind === "emitTo")).toHaveLength(1);
  });

  it("drops the 241st message within one second", async () => {
    const s = setup();
    for (let i = 0; i < 241; i++) s.channel.receive(JSON.stringify({ kind: "laser", x: 0, y: 0, color: "#ffffff", i }));
    await flushAll(200);
    const emits = s.host.calls.filter((c) => c.kind === "emitTo");
    expect(emits).toHaveLength(240);
    expect((emits.at(-1) as { payload: { i: number } }).payload.i).toBe(239);
    vi.setSystemTime(T0 + 1000);
    s.channel.receive(clear);
    await flushAll();
    expect(s.host.calls.filter((c) => c.kind === "emitTo")).toHaveLength(241);
  });

  it("on a failed show_overlay writes the status, drops 3,000 ms of messages, then shows again", async () => {
    const s = setup();
    s.host.fail("show_overlay", "모니터를 찾을 수 없습니다.");
    s.channel.receive(clear);
    await flushAll();
    expect(s.statuses).toEqual(["화면 표시를 열지 못했습니다: 모니터를 찾을 수 없습니다."]);
    expect(s.relay.overlayShown).toBe(false);
    expect(s.relay.backoffDeadline).toBe(Date.now() + 3000);
    const failedAt = Date.now();

    s.host.respond("show_overlay", null);
    vi.setSystemTime(failedAt + 2999);
    s.channel.receive(clear);
    await flushAll();
    expect(s.host.invokes("show_overlay")).toHaveLength(1);

    vi.setSystemTime(failedAt + 3000);
    s.channel.receive(clear);
    await flushAll(120);
    expect(s.host.invokes("show_overlay")).toHaveLength(2);
    expect(s.host.calls.filter((c) => c.kind === "emitTo")).toHaveLength(1);
  });

  it("runs steps appended before a failure, each showing the overlay again, one at a time and in order", async () => {
    const s = setup();
    let n = 0;
    let inProgress = 0;
    let maxInProgress = 0;
    s.host.respond("show_overlay", async () => {
      inProgress++;
      maxInProgress = Math.max(maxInProgress, inProgress);
      await Promise.resolve();
      inProgress--;
      if (++n === 1) throw "표시 창이 준비되지 않았습니다.";
    });
    for (let i = 0; i < 3; i++) s.channel.receive(JSON.stringify({ kind: "undo", i }));
    await flushAll(500);
    expect(trace(s.host)).toEqual(["show:3", "show:3", 'overlay:pen:{"kind":"undo","i":1}', 'overlay:pen:{"kind":"undo","i":2}']);
    expect(maxInProgress).toBe(1);
    expect(s.statuses).toEqual(["화면 표시를 열지 못했습니다: 표시 창이 준비되지 않았습니다."]);
  });

  it("treats a failed emit like a failed show", async () => {
    const s = setup();
    s.host.emitTo = () => Promise.reject(new Error("no window"));
    s.channel.receive(clear);
    await flushAll(120);
    expect(s.statuses).toEqual(["화면 표시를 열지 못했습니다: Error: no window"]);
    expect(s.relay.overlayShown).toBe(false);
    Reflect.deleteProperty(s.host, "emitTo");
    vi.setSystemTime(Date.now() + 3000);
    s.channel.receive(clear);
    await flushAll(120);
    expect(s.host.invokes("show_overlay")).toHaveLength(2);
  });

  it("teardown closes the channel, ends the back-off and hides a shown overlay", async () => {
    const s = setup();
    s.channel.receive(clear);
    await flushAll(120);
    s.relay.teardown();
    expect(s.channel.readyState).toBe("closing");
    expect(s.relay.overlayShown).toBe(false);
    expect(s.host.commandNames().at(-1)).toBe("hide_overlay");
    s.channel.receive(clear);
    await flushAll(200);
    expect(s.host.invokes("show_overlay")).toHaveLength(1);
  });

  it("teardown without a shown overlay does not hide it, and clears the back-off", async () => {
    const s = setup();
    s.host.fail("show_overlay", "x");
    s.channel.receive(clear);
    await flushAll();
    s.relay.teardown();
    expect(s.host.invokes("hide_overlay")).toEqual([]);
    expect(s.relay.backoffDeadline).toBe(0);
    const next = new FakeDataChannel("tools", undefined, []);
    s.relay.attachChannel(next);
    s.host.respond("show_overlay", null);
    next.receive(clear);
    await flushAll(120);
    expect(s.host.invokes("show_overlay")).toHaveLength(2);
    expect(s.host.calls.filter((c) => c.kind === "emitTo")).toHaveLength(1);
  });

  it("cuts short steps of a torn-down session", async () => {
    const s = setup();
    s.channel.receive(clear);
    await flushAll(50); // shown, waiting the 120 ms
    s.channel.receive('{"kind":"undo"}');
    s.relay.teardown();
    await flushAll(200);
    expect(s.host.calls.filter((c) => c.kind === "emitTo")).toEqual([]);
  });

  it("hides an overlay whose show completed after the teardown", async () => {
    const s = setup();
    let release!: () => void;
    s.host.respond("show_overlay", () => new Promise<void>((r) => (release = r)));
    s.channel.receive(clear);
    await flushAll();
    s.relay.teardown();
    expect(s.host.invokes("hide_overlay")).toEqual([]);
    release();
    await flushAll(200);
    expect(s.host.invokes("hide_overlay")).toHaveLength(1);
    expect(s.relay.overlayShown).toBe(false);
    expect(s.host.calls.filter((c) => c.kind === "emitTo")).toEqual([]);
  });
});
