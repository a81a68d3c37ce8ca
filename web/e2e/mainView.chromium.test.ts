// The main view in real Chromium with the real style sheet at the main
// window's size: what jsdom cannot show — where buttons land under a double
// click, what a Korean input method's Enter does, and which box scrolls.
import type { CDPSession, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { MAIN_WINDOW, type MainViewBrowser, startMainViewBrowser } from "./browser";

let chromium: MainViewBrowser;
let page: Page;

beforeAll(async () => {
  chromium = await startMainViewBrowser();
});
afterAll(async () => {
  await chromium?.close();
});
beforeEach(async () => {
  page = await chromium.fresh();
});

const session = () => page.evaluate(() => window.fixture.session());
const sent = () => page.evaluate(() => window.fixture.sent());
const buttonTexts = () => page.locator(".actions button").allTextContents();

async function centre(name: string): Promise<{ x: number; y: number }> {
  const box = (await page.getByRole("button", { name, exact: true }).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function toJoinRequest(): Promise<void> {
  await page.getByRole("button", { name: "지원 받기" }).click();
  await page.evaluate(() => {
    window.fixture.open();
    window.fixture.receive({ type: "created", code: "12345678", iceServers: [] });
    window.fixture.receive({ type: "join_request", who: { org: "케스토바", name: "김지원" } });
  });
  await page.getByRole("button", { name: "접속 승인" }).waitFor();
}

async function toLiveWithChat(): Promise<void> {
  await page.getByRole("button", { name: "지원 받기" }).click();
  await page.evaluate(() => {
    window.fixture.open();
    window.fixture.receive({ type: "created", code: "12345678", iceServers: [] });
    window.fixture.receive({ type: "approved" });
  });
  await page.locator(".live-banner").waitFor();
  await page.evaluate(() => window.fixture.peer().channel("chat").open());
  await page.locator(".chat-input input").waitFor();
}

describe("a double click", () => {
  it.each([
    { first: "지원 받기", reach: async () => {}, phase: "waiting" },
    { first: "접속 승인", reach: toJoinRequest, phase: "live" },
  ])("on $first does not end the session that its first click began", async ({ first, reach, phase }) => {
    await reach();
    const at = await centre(first);
    await page.mouse.dblclick(at.x, at.y);
    expect((await session()).phase).toBe(phase);
    expect(await sent()).not.toContain("leave");
    expect(await buttonTexts()).toEqual(["즉시 종료"]);
    // The second click did land on 즉시 종료, where the first button was.
    const end = (await page.getByRole("button", { name: "즉시 종료" }).boundingBox())!;
    expect(at.x > end.x && at.x < end.x + end.width && at.y > end.y && at.y < end.y + end.height).toBe(true);
  });

  it("on 즉시 종료 ends the session and does not start a new one", async () => {
    await page.getByRole("button", { name: "지원 받기" }).click();
    const at = await centre("즉시 종료");
    await page.mouse.dblclick(at.x, at.y);
    expect((await session()).phase).toBe("ended");
    expect(await page.evaluate(() => window.fixture.sockets())).toBe(1);
  });

  it("leaves single clicks alone: start, then end", async () => {
    await page.getByRole("button", { name: "지원 받기" }).click();
    await page.getByRole("button", { name: "즉시 종료" }).click();
    expect((await session()).phase).toBe("ended");
  });
});

describe("Korean input in the chat", () => {
  let cdp: CDPSession;
  const field = () => page.locator(".chat-input input");
  const chatSent = () => page.evaluate(() => window.fixture.chatSent());

  // 안 is composed and committed, 녕 is still being composed.
  async function composeAnnyeong(): Promise<void> {
    await field().focus();
    await cdp?.detach().catch(() => {});
    cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "안", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.insertText", { text: "안" });
    await cdp.send("Input.imeSetComposition", { text: "녀", selectionStart: 1, selectionEnd: 1 });
    await cdp.send("Input.imeSetComposition", { text: "녕", selectionStart: 1, selectionEnd: 1 });
  }

  it.each([
    { how: "with the composing flag", keyCode: 13 },
    { how: "as key code 229", keyCode: 229 },
  ])("the Enter that ends the composition ($how) does not send; the next one does", async ({ keyCode }) => {
    await toLiveWithChat();
    await composeAnnyeong();
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: keyCode });
    await cdp.send("Input.insertText", { text: "녕" });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Enter", code: "Enter", windowsVirtualKeyCode: keyCode });
    expect(await chatSent()).toEqual([]);
    expect(await field().inputValue()).toBe("안녕");
    await page.keyboard.press("Enter");
    expect(await chatSent()).toEqual(["안녕"]);
    expect(await field().inputValue()).toBe("");
    await page.keyboard.press("Enter");
    expect(await chatSent()).toEqual(["안녕"]);
  });
});

describe("the chat log", () => {
  it("scrolls to its newest message while the page stays put", async () => {
    await toLiveWithChat();
    await page.evaluate(() => {
      const chat = window.fixture.peer().channel("chat");
      for (let i = 1; i <= 15; i++) chat.receive(JSON.stringify({ kind: "chat", id: `m${i}`, text: `메시지 ${i}` }));
    });
    await page.getByText("메시지 15", { exact: true }).waitFor();
    const view = await page.evaluate(() => {
      const log = document.querySelector(".chat-log")!;
      const last = document.querySelectorAll(".bubble-row");
      const lastBox = last[last.length - 1].getBoundingClientRect();
      const logBox = log.getBoundingClientRect();
      return {
        pageOverflows: document.scrollingElement!.scrollHeight > window.innerHeight,
        pageScroll: document.scrollingElement!.scrollTop,
        logScrolls: log.scrollHeight > log.clientHeight,
        logAtEnd: log.scrollTop + log.clientHeight >= log.scrollHeight - 1,
        lastInLog: lastBox.bottom <= logBox.bottom + 1 && lastBox.top >= logBox.top - 1,
      };
    });
    // The window is too small for the whole live page, so the fault shows.
    expect(await page.evaluate(() => window.innerHeight)).toBe(MAIN_WINDOW.height);
    expect(view).toEqual({ pageOverflows: true, pageScroll: 0, logScrolls: true, logAtEnd: true, lastInLog: true });
    // The header with the session clock stays in view.
    expect((await page.locator("header .session-clock").boundingBox())!.y).toBeGreaterThanOrEqual(0);
  });
});
