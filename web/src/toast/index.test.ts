// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { startToast } from "./index";
import { DEFAULT_CARD_TEXT } from "./texts";

function shell(): void {
  document.body.innerHTML =
    '<button class="card" id="open" type="button"><span class="who">지원자 채팅</span><span class="text" id="text">새 메시지가 도착했습니다.</span></button>';
}

describe("chat card page", () => {
  let host: FakeHost;
  beforeEach(() => {
    shell();
    host = new FakeHost();
    startToast(host);
  });

  const text = () => document.getElementById("text")!;

  it.each([
    { name: "a text", payload: "안녕하세요, 지원자입니다", shown: "안녕하세요, 지원자입니다" },
    { name: "an empty text", payload: "", shown: DEFAULT_CARD_TEXT },
    { name: "no payload", payload: undefined, shown: DEFAULT_CARD_TEXT },
    { name: "null", payload: null, shown: DEFAULT_CARD_TEXT },
    { name: "markup, as plain text", payload: "<b>bold</b><img src=x>", shown: "<b>bold</b><img src=x>" },
  ])("shows $name", ({ payload, shown }) => {
    text().textContent = "previous";
    host.fireEvent("chat-toast", payload);
    expect(text().textContent).toBe(shown);
    expect(text().children).toHaveLength(0);
  });

  it("keeps the text of the latest event", () => {
    host.fireEvent("chat-toast", "first");
    host.fireEvent("chat-toast", "second");
    expect(text().textContent).toBe("second");
  });

  it("brings the main window back on a click", () => {
    document.getElementById("open")!.click();
    expect(host.commandNames()).toEqual(["open_main_from_toast"]);
  });

  it("ignores a failing open_main_from_toast", async () => {
    host.fail("open_main_from_toast", "no main window");
    document.getElementById("open")!.click();
    await Promise.resolve();
    expect(host.commandNames()).toEqual(["open_main_from_toast"]);
  });
});
