import { beforeEach, describe, expect, it } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { FakeDataChannel } from "../testing/fakePeer";
import { Chat, HISTORY_MAX, runChatCardTrigger, watchMainWindowFocus } from "./chat";
import { RateLimiter } from "./rateLimiter";

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

const incoming = (text: string, id = "s1") => JSON.stringify({ kind: "chat", id, text, at: 1 });

function setup() {
  const c = { t: 1_700_000_000_000 };
  const now = () => c.t;
  const host = new FakeHost();
  const chat = new Chat({
    host,
    outgoing: new RateLimiter(5, now),
    incoming: new RateLimiter(20, now),
    now,
    random: () => 0.25,
  });
  const channel = new FakeDataChannel("chat", undefined, []);
  chat.attachChannel(channel);
  return { c, host, chat, channel };
}

describe("chat sending", () => {
  let s: ReturnType<typeof setup>;
  beforeEach(() => {
    s = setup();
    s.channel.open();
  });

  it("sends the trimmed text as a ChatMessage and appends it as mine", () => {
    s.chat.setTyped("  안녕하세요 \n");
    expect(s.chat.send()).toBe(true);
    expect(s.channel.sent).toHaveLength(1);
    const sent = JSON.parse(s.channel.sent[0] as string);
    expect(Object.keys(sent)).toEqual(["kind", "id", "text", "at"]);
    expect(sent).toMatchObject({ kind: "chat", text: "안녕하세요", at: s.c.t });
    expect(sent.id).toBe((0.25).toString(36).slice(2, 10) + s.c.t.toString(36));
    expect(s.chat.getSnapshot().history).toEqual([{ id: sent.id, text: "안녕하세요", mine: true }]);
    expect(s.chat.getSnapshot().typed).toBe("");
  });

  it("keeps the field at 500 code units and sends at most that", () => {
    s.chat.setTyped("x".repeat(600));
    expect(s.chat.getSnapshot().typed).toHaveLength(500);
    s.chat.send();
    expect(JSON.parse(s.channel.sent[0] as string).text).toHaveLength(500);
  });

  it.each([
    { name: "an empty field", typed: "" },
    { name: "only blanks", typed: " \t  " },
  ])("sends nothing for $name", ({ typed }) => {
    s.chat.setTyped(typed);
    expect(s.chat.send()).toBe(false);
    expect(s.channel.sent).toEqual([]);
    expect(s.chat.getSnapshot().typed).toBe(typed);
  });

  it("refuses a sixth message within one second and keeps its text, then sends again 1,000 ms after the first", () => {
    for (let i = 0; i < 5; i++) {
      s.chat.setTyped(`m${i}`);
      expect(s.chat.send()).toBe(true);
      s.c.t += 100;
    }
    s.chat.setTyped("sixth");
    expect(s.chat.send()).toBe(false);
    expect(s.chat.getSnapshot().typed).toBe("sixth");
    s.c.t = 1_700_000_000_000 + 1000;
    expect(s.chat.send()).toBe(true);
    expect(s.channel.sent).toHaveLength(6);
  });

  it("does not use up the limit while the channel is not open", () => {
    const t = setup();
    for (let i = 0; i < 10; i++) {
      t.chat.setTyped("early");
      expect(t.chat.send()).toBe(false);
    }
    expect(t.chat.getSnapshot().typed).toBe("early");
    t.channel.open();
    for (let i = 0; i < 5; i++) {
      t.chat.setTyped(`m${i}`);
      expect(t.chat.send()).toBe(true);
    }
  });

  it("sends nothing without a channel", () => {
    s.chat.teardown();
    s.chat.setTyped("hello");
    expect(s.chat.send()).toBe(false);
    expect(s.chat.getSnapshot().typed).toBe("hello");
  });
});

describe("chat receiving", () => {
  let s: ReturnType<typeof setup>;
  beforeEach(() => {
    s = setup();
    s.channel.open();
  });

  it("appends a received message as theirs", () => {
    s.channel.receive(incoming("hi", "abc"));
    expect(s.chat.getSnapshot().history).toEqual([{ id: "abc", text: "hi", mine: false }]);
  });

  it("drops the 21st message within one second, and invalid ones count against the 20", () => {
    s.channel.receive(new ArrayBuffer(3));
    s.channel.receive("{bad");
    for (let i = 0; i < 18; i++) s.channel.receive(incoming(`m${i}`, `${i}`));
    s.channel.receive(incoming("21st"));
    expect(s.chat.getSnapshot().history).toHaveLength(18);
    s.c.t += 1000;
    s.channel.receive(incoming("later"));
    expect(s.chat.getSnapshot().history.at(-1)?.text).toBe("later");
  });

  it("keeps the last 100 entries after 101 messages", () => {
    for (let i = 0; i < 101; i++) {
      s.channel.receive(incoming(`m${i}`, `${i}`));
      s.c.t += 60; // stays under 20 a second
    }
    const history = s.chat.getSnapshot().history;
    expect(history).toHaveLength(HISTORY_MAX);
    expect(history[0]?.text).toBe("m1");
    expect(history[99]?.text).toBe("m100");
  });

  it("shows the first 500 units in the history and hands the full cut text to the card", async () => {
    s.host.focused = false;
    s.channel.receive(incoming("가".repeat(600)));
    await settle();
    expect(s.chat.getSnapshot().history[0]?.text).toBe("가".repeat(500));
    expect(s.host.invokes("show_chat_toast")).toEqual([{ text: "가".repeat(500) }]);
  });

  it("tracks the channel's open and close", () => {
    const t = setup();
    expect(t.chat.getSnapshot().open).toBe(false);
    t.channel.open();
    expect(t.chat.getSnapshot().open).toBe(true);
    t.channel.closeFromRemote();
    expect(t.chat.getSnapshot().open).toBe(false);
  });
});

describe("chat lifecycle", () => {
  it("teardown closes and forgets the channel, clears open, hides the card and keeps the history", async () => {
    const s = setup();
    s.channel.open();
    s.channel.receive(incoming("kept"));
    s.chat.teardown();
    expect(s.chat.getSnapshot().open).toBe(false);
    expect(s.channel.readyState).toBe("closing");
    expect(s.host.commandNames()).toContain("hide_chat_toast");
    expect(s.chat.getSnapshot().history.map((e) => e.text)).toEqual(["kept"]);
    s.channel.receive(incoming("after teardown"));
    expect(s.chat.getSnapshot().history).toHaveLength(1);
  });

  it("an old channel's close does not close a new one", async () => {
    const s = setup();
    s.channel.open();
    s.chat.teardown();
    const next = new FakeDataChannel("chat", undefined, []);
    s.chat.attachChannel(next);
    next.open();
    await settle(); // the old channel's close event fires now
    expect(s.chat.getSnapshot().open).toBe(true);
  });

  it("a session start empties the history and the typed text", () => {
    const s = setup();
    s.channel.open();
    s.channel.receive(incoming("old"));
    s.chat.setTyped("draft");
    s.chat.resetForSessionStart();
    expect(s.chat.getSnapshot()).toMatchObject({ history: [], typed: "" });
  });
});

describe("chat card trigger", () => {
  it.each([
    { focused: true, minimized: false, card: false },
    { focused: true, minimized: true, card: true },
    { focused: false, minimized: false, card: true },
    { focused: false, minimized: true, card: true },
  ])("focused $focused, minimized $minimized: card $card", async ({ focused, minimized, card }) => {
    const host = new FakeHost();
    host.focused = focused;
    host.minimized = minimized;
    await runChatCardTrigger(host, "hello");
    const expected = card
      ? [
          { kind: "invoke", command: "show_chat_toast", args: { text: "hello" } },
          { kind: "attention", attention: "critical" },
        ]
      : [];
    expect(host.calls).toEqual(expected);
  });

  it("asks whether the window is focused, then whether it is minimized", async () => {
    const host = new FakeHost();
    const asked: string[] = [];
    const base = host.currentWindow();
    host.currentWindow = () => ({
      ...base,
      isFocused: async () => (asked.push("focused"), false),
      isMinimized: async () => (asked.push("minimized"), false),
    });
    await runChatCardTrigger(host, "x");
    expect(asked).toEqual(["focused", "minimized"]);
  });

  it("does not queue a run behind one still waiting for its card", async () => {
    const s = setup();
    s.channel.open();
    s.host.focused = false;
    const releases: Array<() => void> = [];
    s.host.respond("show_chat_toast", () => new Promise<void>((r) => releases.push(r)));
    s.channel.receive(incoming("first"));
    s.channel.receive(incoming("second"));
    await settle();
    expect(s.host.invokes("show_chat_toast")).toEqual([{ text: "first" }, { text: "second" }]);
    expect(s.host.calls.filter((c) => c.kind === "attention")).toEqual([]);
    releases[1]();
    await settle();
    expect(s.host.calls.filter((c) => c.kind === "attention")).toHaveLength(1);
    releases[0]();
    await settle();
    expect(s.host.calls.filter((c) => c.kind === "attention")).toHaveLength(2);
  });

  it("asks for no attention when show_chat_toast fails", async () => {
    const host = new FakeHost();
    host.focused = false;
    host.fail("show_chat_toast", "알림 창이 준비되지 않았습니다.");
    await expect(runChatCardTrigger(host, "x")).resolves.toBeUndefined();
    expect(host.calls.filter((c) => c.kind === "attention")).toEqual([]);
  });

  it("ends silently when a window query fails", async () => {
    const host = new FakeHost();
    host.currentWindow = () => ({
      label: "main",
      isFocused: () => Promise.reject(new Error("gone")),
      isMinimized: async () => false,
      onFocusChanged: async () => () => {},
      requestUserAttention: async () => {},
    });
    await expect(runChatCardTrigger(host, "x")).resolves.toBeUndefined();
    expect(host.invokes("show_chat_toast")).toEqual([]);
  });

  it("hides the card each time the main window gains focus", async () => {
    const host = new FakeHost();
    const unlisten = await watchMainWindowFocus(host);
    host.setFocused(false);
    expect(host.invokes("hide_chat_toast")).toHaveLength(0);
    host.setFocused(true);
    host.setFocused(false);
    host.setFocused(true);
    expect(host.invokes("hide_chat_toast")).toHaveLength(2);
    unlisten();
    host.setFocused(true);
    expect(host.invokes("hide_chat_toast")).toHaveLength(2);
  });
});
