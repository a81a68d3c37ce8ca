// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { FakeDataChannel } from "../testing/fakePeer";
import { Chat } from "./chat";
import { ChatPanel } from "./ChatPanel";
import { RateLimiter } from "./rateLimiter";

afterEach(cleanup);

function Wired({ chat }: { chat: Chat }) {
  const state = useSyncExternalStore(chat.subscribe, chat.getSnapshot);
  return <ChatPanel history={state.history} typed={state.typed} onTyped={(t) => chat.setTyped(t)} onSend={() => chat.send()} />;
}

function setup() {
  const chat = new Chat({ host: new FakeHost(), outgoing: new RateLimiter(5), incoming: new RateLimiter(20) });
  const channel = new FakeDataChannel("chat", undefined, []);
  chat.attachChannel(channel);
  channel.open();
  const scrollIntoView = vi.fn();
  Element.prototype.scrollIntoView = scrollIntoView;
  const view = render(<Wired chat={chat} />);
  // jsdom lays nothing out: give the log a height of content and record
  // where it is scrolled to.
  const log = view.container.querySelector(".chat-log") as HTMLElement;
  const scrolls: number[] = [];
  Object.defineProperty(log, "scrollHeight", { configurable: true, get: () => 900 });
  Object.defineProperty(log, "scrollTop", { configurable: true, get: () => scrolls.at(-1) ?? 0, set: (v: number) => void scrolls.push(v) });
  return { chat, channel, scrolls, scrollIntoView, view };
}

describe("chat panel", () => {
  it("shows the empty line while the history is empty", () => {
    setup();
    expect(screen.getByText("채팅")).toBeTruthy();
    expect(document.querySelector(".chat-empty")?.textContent).toBe("지원자와 대화를 주고받을 수 있습니다.");
  });

  it("shows entries oldest first with their authors, as plain text, and scrolls to the end", () => {
    const s = setup();
    const before = s.scrolls.length;
    act(() => {
      s.channel.receive(JSON.stringify({ kind: "chat", id: "a", text: "<i>hi</i>" }));
    });
    act(() => {
      s.chat.setTyped("답장");
      s.chat.send();
    });
    const rows = [...document.querySelectorAll(".bubble-row")];
    expect(rows.map((r) => r.className)).toEqual(["bubble-row theirs", "bubble-row mine"]);
    expect(rows.map((r) => r.querySelector(".bubble-who")?.textContent)).toEqual(["지원자", "나"]);
    expect(rows[0]?.querySelector(".bubble")?.textContent).toBe("<i>hi</i>");
    expect(rows[0]?.querySelector("i")).toBeNull();
    expect(document.querySelector(".chat-empty")).toBeNull();
    // The log itself scrolls to its end after each change; nothing scrolls the page.
    expect(s.scrolls.slice(before)).toEqual([900, 900]);
    expect(s.scrollIntoView).not.toHaveBeenCalled();
  });

  it("disables 전송 for blank text and sends on Enter", () => {
    const s = setup();
    const button = screen.getByText<HTMLButtonElement>("전송");
    const input = screen.getByPlaceholderText<HTMLInputElement>("메시지 입력");
    expect(input.maxLength).toBe(500);
    fireEvent.change(input, { target: { value: "   " } });
    expect(button.disabled).toBe(true);
    fireEvent.change(input, { target: { value: " 안녕 " } });
    expect(button.disabled).toBe(false);
    const notPrevented = fireEvent.keyDown(input, { key: "Enter" });
    expect(notPrevented).toBe(false);
    expect(s.channel.sent).toHaveLength(1);
    expect(input.value).toBe("");
  });

  it.each([
    { name: "composing", init: { key: "Enter", isComposing: true } },
    { name: "key code 229 only", init: { key: "Enter", keyCode: 229 } },
  ])("an Enter that ends a composition ($name) does not send", ({ init }) => {
    const s = setup();
    const input = screen.getByPlaceholderText<HTMLInputElement>("메시지 입력");
    fireEvent.change(input, { target: { value: "안녕" } });
    fireEvent.keyDown(input, init);
    expect(s.channel.sent).toHaveLength(0);
    expect(input.value).toBe("안녕");
    fireEvent.keyDown(input, { key: "Enter", keyCode: 13 });
    expect(s.channel.sent).toHaveLength(1);
  });

  it("sends with the button and leaves other keys alone", () => {
    const s = setup();
    const input = screen.getByPlaceholderText("메시지 입력");
    fireEvent.change(input, { target: { value: "hello" } });
    expect(fireEvent.keyDown(input, { key: "a" })).toBe(true);
    expect(s.channel.sent).toHaveLength(0);
    fireEvent.click(screen.getByText("전송"));
    expect(s.channel.sent).toHaveLength(1);
  });
});
