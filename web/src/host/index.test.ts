import { describe, expect, it } from "vitest";

import { type BridgeObject, FragmentJoiner, MAX_REQUEST_FRAGMENT, type NativeMessage, sendRequest, splitBatch, xhrPull } from "./bridge";
import { BridgeHost, pullRetryDelay } from "./index";

// A recording bridge: every request the page makes, and a way to deliver
// native messages (optionally in fragments) like the host does.
class FakeBridge implements BridgeObject {
  label = "main";
  token = "tok";
  requests: Array<{ id: number; cmd: string; args: Record<string, unknown> }> = [];
  /** Every text the page sent, parsed, in order: calls and channel notices. */
  sent: unknown[] = [];
  /** Every text that crossed to the native side, fragments included. */
  crossed: string[] = [];
  private partial = new Map<number, string>();
  private handlers: Array<(text: string, end: boolean) => void> = [];
  deliver = { connect: (h: (text: string, end: boolean) => void) => void this.handlers.push(h) };
  // Like the native side: the pieces of a call wait until its last one.
  call_part(id: number, text: string, last: boolean): void {
    this.crossed.push(text);
    const whole = (this.partial.get(id) ?? "") + text;
    if (!last) {
      this.partial.set(id, whole);
      return;
    }
    this.partial.delete(id);
    this.take(whole);
    expect(this.requests[this.requests.length - 1].id, "the pieces hold the call they name").toBe(id);
  }
  call(text: string): void {
    this.crossed.push(text);
    this.take(text);
  }
  private take(text: string): void {
    const request = JSON.parse(text);
    this.sent.push(request);
    if (!("channel_created" in request) && !("channel_closed" in request)) this.requests.push(request);
  }
  send(message: NativeMessage, pieces = 1): void {
    const text = JSON.stringify(message);
    const size = Math.ceil(text.length / pieces);
    for (let i = 0; i < pieces; i++) {
      for (const h of this.handlers) h(text.slice(i * size, (i + 1) * size), i === pieces - 1);
    }
  }
  answer(ok: boolean, value: unknown): void {
    const last = this.requests[this.requests.length - 1];
    this.send({ t: "answer", id: last.id, ok, value });
  }
}

function batch(...messages: Array<[number, number[]]>): ArrayBuffer {
  const size = messages.reduce((n, [, bytes]) => n + 8 + bytes.length, 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let offset = 0;
  for (const [channel, bytes] of messages) {
    view.setUint32(offset, channel, true);
    view.setUint32(offset + 4, bytes.length, true);
    out.set(bytes, offset + 8);
    offset += 8 + bytes.length;
  }
  return out.buffer;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

// The host's side of the pull, as the native pull point keeps it: queued
// batches go to the next pull; a waiting pull with nothing queued is held
// until a batch comes; with no pull waiting the page gets the notice.
// The notice goes out once until a pull takes the queued bytes. `failNext`
// pulls fail on their way, before they reach the queue (an XHR error).
class FakePullPoint {
  /** The `wait` flag of every pull the page made, in order. */
  pulls: boolean[] = [];
  failNext = 0;
  private queued: ArrayBuffer[] = [];
  private notified = false;
  private waiting: ((batch: ArrayBuffer) => void) | null = null;
  constructor(private readonly bridge: FakeBridge) {}
  pull = (token: string, wait: boolean): Promise<ArrayBuffer> => {
    expect(token).toBe("tok");
    expect(this.waiting, "one pull at a time").toBeNull();
    this.pulls.push(wait);
    if (this.failNext > 0) {
      this.failNext--;
      return Promise.reject(new Error("pull failed"));
    }
    this.notified = false;
    const next = this.queued.shift();
    if (next || !wait) return Promise.resolve(next ?? new ArrayBuffer(0));
    return new Promise((resolve) => (this.waiting = resolve));
  };
  get held(): boolean {
    return this.waiting !== null;
  }
  queue(b: ArrayBuffer): void {
    if (this.waiting) return this.answer(b);
    this.queued.push(b);
    if (this.notified) return;
    this.notified = true;
    this.bridge.send({ t: "channels" });
  }
  /** Answers the waiting pull with nothing, as a newer pull or a page load does. */
  giveUp(): void {
    this.answer(new ArrayBuffer(0));
  }
  private answer(b: ArrayBuffer): void {
    const w = this.waiting;
    this.waiting = null;
    w?.(b);
  }
}

function setup() {
  const bridge = new FakeBridge();
  const point = new FakePullPoint(bridge);
  /** The waits before each retried pull, in ms. */
  const waits: number[] = [];
  const host = new BridgeHost(
    async () => bridge,
    point.pull,
    async (ms) => void waits.push(ms),
  );
  return { bridge, host, point, waits };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
};

describe("FragmentJoiner", () => {
  it.each([1, 2, 7])("joins a message delivered in %i fragments", (pieces) => {
    const got: NativeMessage[] = [];
    const joiner = new FragmentJoiner((m) => got.push(m));
    const text = JSON.stringify({ t: "event", event: "pen", payload: { s: "x".repeat(100) } });
    const size = Math.ceil(text.length / pieces);
    for (let i = 0; i < pieces; i++) joiner.push(text.slice(i * size, (i + 1) * size), i === pieces - 1);
    expect(got).toEqual([JSON.parse(text)]);
  });

  it("drops a malformed message and keeps working", () => {
    const got: NativeMessage[] = [];
    const joiner = new FragmentJoiner((m) => got.push(m));
    joiner.push("{broken", true);
    joiner.push(JSON.stringify({ t: "channels" }), true);
    expect(got).toEqual([{ t: "channels" }]);
  });
});

describe("splitBatch", () => {
  it.each([
    { name: "empty", input: batch(), want: [] },
    { name: "one", input: batch([3, [1, 2, 3]]), want: [{ channel: 3, bytes: [1, 2, 3] }] },
    {
      name: "several in order, an empty one kept",
      input: batch([1, [9]], [2, []], [1, [7, 8]]),
      want: [
        { channel: 1, bytes: [9] },
        { channel: 2, bytes: [] },
        { channel: 1, bytes: [7, 8] },
      ],
    },
    { name: "truncated tail dropped", input: batch([1, [5, 6]]).slice(0, 9), want: [] },
  ])("$name", ({ input, want }) => {
    const got = splitBatch(input).map((m) => ({ channel: m.channel, bytes: [...new Uint8Array(m.message)] }));
    expect(got).toEqual(want);
  });

  it("gives each message as a view of its bytes in the batch, not a copy", () => {
    const input = batch([1, [9]], [2, [7, 8]]);
    const got = splitBatch(input).map((m) => [m.message.buffer === input, m.message.byteOffset, m.message.byteLength]);
    expect(got).toEqual([
      [true, 8, 1],
      [true, 17, 2],
    ]);
  });
});

describe("BridgeHost", () => {
  it("sends a command and resolves with its answer", async () => {
    const { bridge, host } = setup();
    const answer = host.invoke("get_monitors", { a: 1 });
    await tick();
    expect(bridge.requests).toEqual([{ id: 1, cmd: "get_monitors", args: { a: 1 } }]);
    bridge.answer(true, [{ id: 0 }]);
    await expect(answer).resolves.toEqual([{ id: 0 }]);
  });

  it("rejects with the command's failure text unchanged", async () => {
    const { bridge, host } = setup();
    const answer = host.invoke("show_overlay", { monitorId: 4 });
    await tick();
    bridge.answer(false, "모니터를 찾을 수 없습니다.");
    await expect(answer).rejects.toBe("모니터를 찾을 수 없습니다.");
  });

  it("matches answers to their calls when they come back out of order", async () => {
    const { bridge, host } = setup();
    const first = host.invoke("a");
    const second = host.invoke("b");
    await tick();
    const [a, b] = bridge.requests;
    bridge.send({ t: "answer", id: b.id, ok: true, value: "B" });
    bridge.send({ t: "answer", id: a.id, ok: true, value: "A" }, 3);
    await expect(Promise.all([first, second])).resolves.toEqual(["A", "B"]);
  });

  it("registers an event once, delivers it to every handler, and unregisters after the last", async () => {
    const { bridge, host } = setup();
    const seen: unknown[] = [];
    const listening = [host.listen("pen", (e) => seen.push(["one", e.payload])), host.listen("pen", (e) => seen.push(["two", e.payload]))];
    await tick();
    expect(bridge.requests.map((r) => [r.cmd, r.args])).toEqual([["plugin:event|listen", { event: "pen" }]]);
    bridge.answer(true, null);
    const [un1, un2] = await Promise.all(listening);
    bridge.send({ t: "event", event: "pen", payload: { kind: "clear" } });
    bridge.send({ t: "event", event: "other", payload: 1 });
    expect(seen).toEqual([
      ["one", { kind: "clear" }],
      ["two", { kind: "clear" }],
    ]);
    un1();
    un1();
    expect(bridge.requests).toHaveLength(1);
    un2();
    await tick();
    expect(bridge.requests.map((r) => r.cmd)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
    bridge.send({ t: "event", event: "pen", payload: 2 });
    expect(seen).toHaveLength(2);
  });

  it.each([
    {
      name: "emitTo",
      run: (h: BridgeHost) => h.emitTo("overlay", "pen", { kind: "clear" }),
      cmd: "plugin:event|emit_to",
      args: { target: "overlay", event: "pen", payload: { kind: "clear" } },
    },
    { name: "getVersion", run: (h: BridgeHost) => h.getVersion(), cmd: "plugin:app|version", args: {} },
    {
      name: "openUrl",
      run: (h: BridgeHost) => h.openUrl("https://x.test/a"),
      cmd: "plugin:opener|open_url",
      args: { url: "https://x.test/a" },
    },
    { name: "isFocused", run: (h: BridgeHost) => h.currentWindow().isFocused(), cmd: "plugin:window|is_focused", args: { label: "main" } },
    {
      name: "isMinimized",
      run: (h: BridgeHost) => h.currentWindow().isMinimized(),
      cmd: "plugin:window|is_minimized",
      args: { label: "main" },
    },
    {
      name: "requestUserAttention",
      run: (h: BridgeHost) => h.currentWindow().requestUserAttention("critical"),
      cmd: "plugin:window|request_user_attention",
      args: { label: "main", value: "critical" },
    },
  ])("$name calls $cmd", async ({ run, cmd, args }) => {
    const { bridge, host } = setup();
    const done = run(host);
    for (let i = 0; i < 5 && bridge.requests.length === 0; i++) await tick();
    expect(bridge.requests.map((r) => [r.cmd, r.args])).toEqual([[cmd, args]]);
    bridge.answer(true, "0.5.2");
    await done;
  });

  it("passes focus changes to the focus handlers until they unsubscribe", async () => {
    const { bridge, host } = setup();
    const seen: boolean[] = [];
    const unlisten = await host.currentWindow().onFocusChanged((f) => seen.push(f));
    bridge.send({ t: "focus", focused: false });
    bridge.send({ t: "focus", focused: true });
    unlisten();
    bridge.send({ t: "focus", focused: false });
    expect(seen).toEqual([false, true]);
  });

  it.each([
    { name: "a 700,000-character payload", text: "가".repeat(700_000) },
    { name: "surrogate pairs across every fragment boundary", text: "a" + "😀".repeat(40_000) },
  ])("sends $name in pieces short of the slow string length, joined whole", async ({ text }) => {
    const { bridge, host } = setup();
    void host.emitTo("overlay", "pen", { text });
    for (let i = 0; i < 5 && bridge.requests.length === 0; i++) await tick();
    expect(bridge.requests.map((r) => r.args)).toEqual([{ target: "overlay", event: "pen", payload: { text } }]);
    expect(bridge.crossed.length).toBeGreaterThan(1);
    expect(Math.max(...bridge.crossed.map((t) => t.length))).toBeLessThanOrEqual(MAX_REQUEST_FRAGMENT);
    // A fragment that ended in half a pair would reach the native side as U+FFFD.
    expect(bridge.crossed.filter((t) => /[\uD800-\uDBFF]$/.test(t))).toEqual([]);
  });

  it("puts a channel reference into command arguments, announced once before the request", async () => {
    const { bridge, host } = setup();
    const one = host.createChannel();
    const two = host.createChannel();
    void host.invoke("attach_frame_channel", { channel: two });
    await tick();
    void host.invoke("attach_frame_channel", { channel: two });
    await tick();
    expect(bridge.sent).toEqual([
      { channel_created: 1 },
      { channel_created: 2 },
      { id: 1, cmd: "attach_frame_channel", args: { channel: { __kestovaChannel: 2 } } },
      { id: 2, cmd: "attach_frame_channel", args: { channel: { __kestovaChannel: 2 } } },
    ]);
    expect(one).not.toBe(two);
  });

  it("announces a channel made after the bridge is up before the call that passes it", async () => {
    const { bridge, host } = setup();
    const version = host.getVersion();
    await tick();
    bridge.answer(true, "0.5.2");
    await version;
    bridge.sent = [];
    void host.invoke("attach_frame_channel", { channel: host.createChannel() });
    const later = host.createChannel();
    for (let i = 0; i < 3; i++) await tick();
    // Both were made before the call went out: both are announced first.
    expect(bridge.sent).toEqual([
      { channel_created: 1 },
      { channel_created: 2 },
      { id: 2, cmd: "attach_frame_channel", args: { channel: { __kestovaChannel: 1 } } },
    ]);
    expect(later).toBeDefined();
  });

  it("keeps one pull waiting while it has a channel, and falls back to the notice when the host gives it up", async () => {
    const { host, point } = setup();
    const got: Array<[string, number[]]> = [];
    host.createChannel((m) => got.push(["one", [...new Uint8Array(m)]]));
    host.createChannel((m) => got.push(["two", [...new Uint8Array(m)]]));
    await settle();
    expect(point.held).toBe(true);
    point.queue(batch([1, [1]], [2, [20]], [1, [2, 3]]));
    await settle();
    expect(point.held).toBe(true);
    point.queue(batch([1, [4]]));
    await settle();
    // Given up: the page waits for the notice, then waits at the host again.
    point.giveUp();
    await settle();
    expect(point.held).toBe(false);
    point.queue(batch([2, [5]]));
    await settle();
    expect(point.held).toBe(true);
    expect(point.pulls).toEqual([true, true, true, true, true]);
    expect(got).toEqual([
      ["one", [1]],
      ["two", [20]],
      ["one", [2, 3]],
      ["one", [4]],
      ["two", [5]],
    ]);
  });

  it("pulls once more when a notice arrives while a pull is under way, never two at once", async () => {
    const bridge = new FakeBridge();
    const releases: Array<(b: ArrayBuffer) => void> = [];
    const host = new BridgeHost(
      async () => bridge,
      () => new Promise<ArrayBuffer>((resolve) => releases.push(resolve)),
    );
    const got: number[] = [];
    host.createChannel((m) => got.push(new Uint8Array(m)[0]));
    await settle();
    expect(releases).toHaveLength(1);
    bridge.send({ t: "channels" });
    bridge.send({ t: "channels" });
    await settle();
    expect(releases).toHaveLength(1);
    // Nothing in the first answer, but a notice came meanwhile: one more.
    releases[0](new ArrayBuffer(0));
    await settle();
    expect(releases).toHaveLength(2);
    releases[1](batch([1, [2]]));
    await settle();
    expect(releases).toHaveLength(3);
    expect(got).toEqual([2]);
  });

  it("drops bytes for a channel the page never made", async () => {
    const { host, point } = setup();
    const got: number[][] = [];
    host.createChannel((m) => got.push([...new Uint8Array(m)]));
    await settle();
    point.queue(batch([9, [1]], [1, [5]]));
    await settle();
    expect(got).toEqual([[5]]);
  });

  it("forgets a closed channel, and stops waiting once none is left", async () => {
    const { bridge, host, point } = setup();
    const got: Array<[string, number[]]> = [];
    const one = host.createChannel((m) => got.push(["one", [...new Uint8Array(m)]]));
    const two = host.createChannel((m) => got.push(["two", [...new Uint8Array(m)]]));
    await settle();
    point.queue(batch([1, [1]], [2, [2]]));
    await settle();
    one.close();
    one.close();
    point.queue(batch([1, [3]], [2, [4]]));
    await settle();
    two.close();
    point.queue(batch([2, [6]]));
    await settle();
    // No channel: the pull that brought those bytes was the last waiting one.
    expect(point.held).toBe(false);
    bridge.send({ t: "channels" });
    await settle();
    expect(point.pulls).toEqual([true, true, true, false]);
    expect(got).toEqual([
      ["one", [1]],
      ["two", [2]],
      ["two", [4]],
    ]);
  });

  it.each([2, 5])("goes on pulling after %i failed pulls in a row, with a short back-off, every message once and in order", async (n) => {
    const { host, point, waits } = setup();
    const got: number[] = [];
    host.createChannel((m) => got.push(new Uint8Array(m)[0]));
    await settle();
    expect(point.held).toBe(true);
    point.queue(batch([1, [1]]));
    await settle();
    // The next pulls fail on their way: the bytes stay queued at the host,
    // which has told the page once.
    point.failNext = n;
    point.queue(batch([1, [2]], [1, [3]]));
    point.queue(batch([1, [4]]));
    for (let i = 0; i < 4 * n; i++) await settle();
    point.queue(batch([1, [5]]));
    await settle();
    expect(got).toEqual([1, 2, 3, 4, 5]);
    expect(point.held).toBe(true);
    expect(waits).toEqual(Array.from({ length: n }, (_, i) => pullRetryDelay(i)));
    expect(waits.reduce((a, b) => a + b, 0)).toBeLessThan(1000);
  });

  it("retries a failed pull only while the page has a channel", async () => {
    const { bridge, host, point, waits } = setup();
    const channel = host.createChannel();
    await settle();
    channel.close();
    point.giveUp();
    await settle();
    point.failNext = 1;
    bridge.send({ t: "channels" });
    await settle();
    expect(point.pulls).toEqual([true, false]);
    expect(waits).toEqual([]);
  });

  it("tells the native side of each announced channel it closes, once", async () => {
    const { bridge, host } = setup();
    const one = host.createChannel();
    await settle();
    one.close();
    one.close();
    await settle();
    // Closed before the bridge was up: never announced, nothing to tell.
    const { bridge: early, host: other } = setup();
    other.createChannel().close();
    await settle();
    void other.getVersion();
    await settle();
    expect(bridge.sent).toEqual([{ channel_created: 1 }, { channel_closed: 1 }]);
    expect(early.sent.filter((r) => !(r as { cmd?: string }).cmd)).toEqual([]);
  });

  it("rejects calls when the page runs outside the host", async () => {
    const host = new BridgeHost(async () => {
      throw new Error("the native bridge is not available");
    });
    await expect(host.invoke("x")).rejects.toThrow("not available");
  });
});

describe("sendRequest", () => {
  const recorder = () => {
    const got: Array<["call", string] | ["part", number, string, boolean]> = [];
    const bridge = {
      call: (text: string) => void got.push(["call", text]),
      call_part: (id: number, text: string, last: boolean) => void got.push(["part", id, text, last]),
    } as unknown as BridgeObject;
    return { bridge, got };
  };

  it.each([1, 0, -3, 1.5, Number.NaN])("refuses a limit of %s at once, sending nothing", (max) => {
    const { bridge, got } = recorder();
    expect(() => sendRequest(bridge, 7, "😀x", max)).toThrow(RangeError);
    expect(got).toEqual([]);
  });

  it.each([
    {
      max: 2,
      text: "😀x",
      want: [
        ["part", 7, "😀", false],
        ["part", 7, "x", true],
      ],
    },
    {
      max: 2,
      text: "a😀b",
      want: [
        ["part", 7, "a", false],
        ["part", 7, "😀", false],
        ["part", 7, "b", true],
      ],
    },
    {
      max: 3,
      text: "a😀😀",
      want: [
        ["part", 7, "a😀", false],
        ["part", 7, "😀", true],
      ],
    },
    { max: 3, text: "abc", want: [["call", "abc"]] },
  ])("cuts $text at $max into pieces that name their call", ({ max, text, want }) => {
    const { bridge, got } = recorder();
    sendRequest(bridge, 7, text, max);
    expect(got).toEqual(want);
  });
});

describe("xhrPull", () => {
  it.each(["onerror", "onabort", "ontimeout"] as const)("ends its wait when the request ends with %s", async (end) => {
    const made: Array<Record<string, () => void>> = [];
    class FakeXhr {
      constructor() {
        made.push(this as unknown as Record<string, () => void>);
      }
      open(): void {}
      send(): void {}
    }
    const saved = globalThis.XMLHttpRequest;
    globalThis.XMLHttpRequest = FakeXhr as unknown as typeof XMLHttpRequest;
    try {
      const pulled = xhrPull("tok", true);
      made[0][end]();
      await expect(pulled).rejects.toThrow(/^pull /);
    } finally {
      globalThis.XMLHttpRequest = saved;
    }
  });
});
