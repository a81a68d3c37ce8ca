// The main page's style sheet, judged by what it achieves in real Chromium at
// the main window's size: where the parts land, what scrolls and wraps, how
// the controls look in each state and that their texts stay readable. The
// values are the browser's computed ones, not the sheet's text.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { MAIN_WINDOW, type MainViewBrowser, startMainViewBrowser } from "./browser";

let chromium: MainViewBrowser;

beforeAll(async () => {
  chromium = await startMainViewBrowser();
});
afterAll(async () => {
  await chromium?.close();
});

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

async function box(page: Page, selector: string): Promise<Box> {
  return page
    .locator(selector)
    .first()
    .evaluate((e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    });
}

/** The computed values of some properties of the first element matching `selector`. */
async function computed(page: Page, selector: string, properties: string[]): Promise<Record<string, string>> {
  return page
    .locator(selector)
    .first()
    .evaluate((e, names) => Object.fromEntries(names.map((n) => [n, getComputedStyle(e).getPropertyValue(n)])), properties);
}

/** WCAG contrast ratio of two computed "rgb(r, g, b)" colours. */
function contrast(a: string, b: string): number {
  const luminance = (colour: string) => {
    const [r, g, bl] = colour
      .match(/[\d.]+/g)!
      .slice(0, 3)
      .map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function toLive(page: Page): Promise<void> {
  await page.getByRole("button", { name: "지원 받기" }).click();
  await page.evaluate(() => {
    window.fixture.open();
    window.fixture.receive({ type: "created", code: "12345678", iceServers: [] });
    window.fixture.receive({ type: "approved" });
  });
  await page.locator(".live-banner").waitFor();
}

async function openChat(page: Page, messages: Array<{ text: string; mine?: boolean }>): Promise<void> {
  await page.evaluate(() => window.fixture.peer().channel("chat").open());
  await page.locator(".chat-input input").waitFor();
  for (const [i, m] of messages.entries()) {
    if (m.mine) {
      await page.locator(".chat-input input").fill(m.text);
      await page.getByRole("button", { name: "전송" }).click();
    } else {
      await page.evaluate(
        ({ text, id }) =>
          window.fixture
            .peer()
            .channel("chat")
            .receive(JSON.stringify({ kind: "chat", id, text })),
        { text: m.text, id: `m${i}` },
      );
    }
  }
  await page
    .locator(".bubble-row")
    .nth(messages.length - 1)
    .waitFor();
}

describe("the page", () => {
  it("fills the window edge to edge with its column, in the page's font and colours", async () => {
    const page = await chromium.fresh();
    const shell = await box(page, "main.shell");
    expect([shell.left, shell.top, shell.width]).toEqual([0, 0, MAIN_WINDOW.width]);
    expect(shell.height).toBeGreaterThanOrEqual(MAIN_WINDOW.height);
    const root = await computed(page, "html", ["font-family", "color", "background-color", "line-height"]);
    expect(root["font-family"]).toMatch(/^"Segoe UI", "Malgun Gothic", sans-serif$/);
    expect(root).toMatchObject({ color: "rgb(232, 255, 251)", "background-color": "rgb(7, 17, 18)" });
    // 1.4 of the 16px font.
    expect(parseFloat(root["line-height"])).toBeCloseTo(22.4, 1);
    const body = await computed(page, "body", ["background-image"]);
    expect(body["background-image"]).toMatch(/^radial-gradient\(.*\), linear-gradient\(.*\)$/);
  });

  it("sizes every element with its border and padding inside", async () => {
    const page = await chromium.fresh("panels");
    await toLive(page);
    await openChat(page, [{ text: "안녕하세요" }]);
    const content = await page.evaluate(() =>
      [...document.querySelectorAll("*")].filter((e) => getComputedStyle(e).boxSizing !== "border-box").map((e) => e.tagName),
    );
    expect(content).toEqual([]);
  });

  it("stacks the parts 1rem apart inside a 1.25rem padding, the live banner pushed to the bottom", async () => {
    const page = await chromium.fresh();
    await toLive(page);
    const parts = await page.evaluate(() =>
      [...document.querySelector("main.shell")!.children].map((c) => {
        const r = c.getBoundingClientRect();
        return {
          name: c.tagName.toLowerCase() + (c.className ? `.${c.className}` : ""),
          left: r.left,
          top: r.top,
          bottom: r.bottom,
          right: r.right,
        };
      }),
    );
    expect(parts.map((p) => p.name)).toEqual(["header", "section.code-panel", "div.field", "div.actions", "div.live-banner"]);
    expect(parts[0].top).toBe(20);
    for (const p of parts) expect([p.left, p.right]).toEqual([20, MAIN_WINDOW.width - 20]);
    for (let i = 1; i < parts.length - 1; i++) expect(parts[i].top - parts[i - 1].bottom).toBeCloseTo(16, 0);
    const banner = parts[parts.length - 1];
    expect(banner.top - parts[parts.length - 2].bottom).toBeGreaterThan(16);
    expect(banner.bottom).toBe(MAIN_WINDOW.height - 20);
  });
});

describe("the texts", () => {
  it("centre the code in its panel, with digits of equal width, and the clock in a monospace font", async () => {
    const page = await chromium.fresh();
    await toLive(page);
    const panel = await box(page, ".code-panel");
    const code = await page.locator(".code").evaluate((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      const r = range.getBoundingClientRect();
      return { left: r.left, right: r.right };
    });
    expect((code.left + code.right) / 2).toBeCloseTo((panel.left + panel.right) / 2, 0);
    expect(await computed(page, ".code", ["font-variant-numeric", "font-weight"])).toEqual({
      "font-variant-numeric": "tabular-nums",
      "font-weight": "700",
    });
    const clock = await computed(page, ".session-clock", ["font-variant-numeric", "font-family"]);
    expect(clock["font-variant-numeric"]).toBe("tabular-nums");
    expect(clock["font-family"]).toMatch(/^ui-monospace, Consolas, "Courier New"/);
  });

  it.each([
    { selector: "h1", on: "html" },
    { selector: ".sub", on: "html" },
    { selector: ".code-panel .label", on: "html" },
    { selector: ".code", on: "html" },
    { selector: ".code-panel .hint", on: "html" },
    { selector: ".field label", on: "html" },
    { selector: ".update .hint", on: "html" },
  ])("$selector stays readable on the page's background", async ({ selector, on }) => {
    const page = await chromium.fresh("blocked");
    await page.locator(".update").waitFor();
    const text = await page
      .locator(selector)
      .first()
      .evaluate((e) => {
        // The text colour blended over the page background by its own opacity.
        const c = getComputedStyle(e)
          .color.match(/[\d.]+/g)!
          .map(Number);
        const alpha = c[3] ?? 1;
        const bg = [7, 17, 18];
        return `rgb(${[0, 1, 2].map((i) => Math.round(c[i] * alpha + bg[i] * (1 - alpha))).join(", ")})`;
      });
    const background = (await computed(page, on, ["background-color"]))["background-color"];
    expect(contrast(text, background)).toBeGreaterThanOrEqual(4.5);
  });

  it("labels are upper case and spaced out", async () => {
    const page = await chromium.fresh();
    expect(await computed(page, ".code-panel .label", ["text-transform", "letter-spacing"])).toEqual({
      "text-transform": "uppercase",
      "letter-spacing": "2.16px",
    });
  });
});

describe("the buttons", () => {
  it.each([
    { name: "primary", background: "rgb(45, 212, 191)", color: "rgb(4, 47, 46)", border: "0px" },
    { name: "ghost", background: "rgba(0, 0, 0, 0)", color: "rgb(204, 251, 241)", border: "1px" },
    { name: "danger", background: "rgb(251, 113, 133)", color: "rgb(76, 5, 25)", border: "0px" },
  ])("$name has its look, a pointer cursor and readable text", async ({ name, background, color, border }) => {
    const page = await chromium.fresh();
    await page.getByRole("button", { name: "지원 받기" }).click();
    await page.evaluate(() => {
      window.fixture.open();
      window.fixture.receive({ type: "join_request" });
    });
    await page.getByRole("button", { name: "거절" }).waitFor();
    const look = await computed(page, `.actions button.${name}`, [
      "background-color",
      "color",
      "border-top-width",
      "cursor",
      "font-weight",
      "border-radius",
    ]);
    expect(look).toEqual({
      "background-color": background,
      color,
      "border-top-width": border,
      cursor: "pointer",
      "font-weight": "600",
      "border-radius": "8px",
    });
    const shown = background === "rgba(0, 0, 0, 0)" ? "rgb(7, 17, 18)" : background;
    expect(contrast(color, shown)).toBeGreaterThanOrEqual(4.5);
  });

  it("a disabled button is faded with the not-allowed cursor", async () => {
    const page = await chromium.fresh("blocked");
    const start = page.getByRole("button", { name: "지원 받기" });
    await expect.poll(() => start.isDisabled()).toBe(true);
    expect(await computed(page, ".actions button", ["opacity", "cursor"])).toEqual({ opacity: "0.5", cursor: "not-allowed" });
    expect(await computed(page, ".update button", ["opacity", "cursor"])).toEqual({ opacity: "1", cursor: "pointer" });
  });

  it("the action row lays its buttons side by side .5rem apart and wraps them when narrow", async () => {
    const page = await chromium.fresh();
    await page.getByRole("button", { name: "지원 받기" }).click();
    await page.evaluate(() => {
      window.fixture.open();
      window.fixture.receive({ type: "join_request" });
    });
    await page.getByRole("button", { name: "거절" }).waitFor();
    const row = () =>
      page
        .locator(".actions button")
        .evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect()).map((r) => ({ left: r.left, right: r.right, top: r.top })));
    const wide = await row();
    expect(new Set(wide.map((b) => b.top)).size).toBe(1);
    for (let i = 1; i < wide.length; i++) expect(wide[i].left - wide[i - 1].right).toBeCloseTo(8, 0);
    await page.locator(".actions").evaluate((e) => ((e as HTMLElement).style.width = "120px"));
    const narrow = await row();
    expect(new Set(narrow.map((b) => b.top)).size).toBeGreaterThan(1);
  });
});

describe("the panels", () => {
  it("the update notice is a column whose button keeps its own width at the start; blocked it turns red", async () => {
    const page = await chromium.fresh("blocked");
    await page.locator(".update").first().waitFor();
    const notice = page.locator("section.update", { hasText: "업데이트" });
    const section = await notice.evaluate((e) => {
      const r = e.getBoundingClientRect();
      const s = getComputedStyle(e);
      const b = e.querySelector("button")!.getBoundingClientRect();
      return {
        left: r.left,
        width: r.width,
        padding: parseFloat(s.paddingLeft) + parseFloat(s.borderLeftWidth),
        buttonLeft: b.left,
        buttonWidth: b.width,
        border: s.borderTopColor,
        background: s.backgroundColor,
      };
    });
    expect(section.buttonLeft).toBeCloseTo(section.left + section.padding, 1);
    expect(section.buttonWidth).toBeLessThan(section.width / 2);
    expect(section.border).toBe("rgba(248, 113, 113, 0.5)");
    expect(section.background).toBe("rgba(248, 113, 113, 0.1)");
  });

  it("the permission panel's buttons sit in a wrapping row 8px apart, 8px from the texts", async () => {
    const page = await chromium.fresh("panels");
    const panel = page.locator("section.update", { hasText: "맥에서 한 번만 해 주실 일" });
    await panel.waitFor();
    const layout = await panel.evaluate((e) => {
      const row = e.querySelector(".perm-actions")!;
      const buttons = [...row.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
      const before = row.previousElementSibling!.getBoundingClientRect();
      const after = row.nextElementSibling!.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      return {
        buttons: buttons.map((b) => ({ left: b.left, right: b.right, top: b.top })),
        gapAbove: r.top - before.bottom,
        gapBelow: after.top - r.bottom,
        wrap: getComputedStyle(row).flexWrap,
      };
    });
    expect(layout.wrap).toBe("wrap");
    // The column's own .5rem gap plus the row's 8px margin.
    expect(layout.gapAbove).toBeCloseTo(16, 0);
    expect(layout.gapBelow).toBeCloseTo(16, 0);
    const sameRow = layout.buttons.filter((b) => b.top === layout.buttons[0].top);
    for (let i = 1; i < sameRow.length; i++) expect(sameRow[i].left - sameRow[i - 1].right).toBeCloseTo(8, 0);
  });
});

describe("the chat", () => {
  it("puts the supporter's bubbles at the left and the customer's at the right, each at most 86% wide", async () => {
    const page = await chromium.fresh();
    await toLive(page);
    const long = "지원자의 아주 긴 메시지 ".repeat(12);
    await openChat(page, [{ text: long }, { text: long, mine: true }, { text: "짧은 답", mine: true }]);
    const layout = await page.evaluate(() => {
      const log = document.querySelector(".chat-log")!;
      const l = log.getBoundingClientRect();
      const s = getComputedStyle(log);
      // The content box, without a scroll bar the log may show.
      const left = l.left + log.clientLeft + parseFloat(s.paddingLeft);
      const inner = { left, right: left + log.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) };
      const rows = [...log.querySelectorAll(".bubble-row")].map((row) => {
        const r = row.getBoundingClientRect();
        const b = row.querySelector(".bubble")!.getBoundingClientRect();
        const who = row.querySelector(".bubble-who")!.getBoundingClientRect();
        return {
          left: r.left,
          right: r.right,
          width: r.width,
          bubbleLeft: b.left,
          bubbleRight: b.right,
          whoLeft: who.left,
          whoRight: who.right,
        };
      });
      return { inner, rows };
    });
    const width = layout.inner.right - layout.inner.left;
    const [theirs, mine, short] = layout.rows;
    expect(theirs.left).toBeCloseTo(layout.inner.left, 0);
    expect(theirs.whoLeft).toBeCloseTo(theirs.bubbleLeft, 0);
    expect(mine.right).toBeCloseTo(layout.inner.right, 0);
    expect(short.right).toBeCloseTo(layout.inner.right, 0);
    expect(short.whoRight).toBeCloseTo(short.bubbleRight, 0);
    for (const row of [theirs, mine]) expect(row.width).toBeCloseTo(width * 0.86, 0);
    expect(short.width).toBeLessThan(width / 2);
  });

  it.each([
    {
      mine: false,
      background: "rgb(31, 41, 55)",
      color: "rgb(248, 250, 252)",
      radius: "14px 14px 14px 4px",
      who: "rgba(153, 246, 228, 0.7)",
    },
    { mine: true, background: "rgb(254, 229, 0)", color: "rgb(17, 24, 39)", radius: "14px 14px 4px", who: "rgba(253, 230, 138, 0.85)" },
  ])("a bubble (mine: $mine) has its colours and its small corner, and readable text", async ({ mine, background, color, radius, who }) => {
    const page = await chromium.fresh();
    await toLive(page);
    await openChat(page, [{ text: "안녕하세요", mine }]);
    const look = await computed(page, ".bubble", ["background-color", "color", "border-radius"]);
    expect(look).toEqual({ "background-color": background, color, "border-radius": radius });
    expect(contrast(color, background)).toBeGreaterThanOrEqual(4.5);
    expect((await computed(page, ".bubble-who", ["color"])).color).toBe(who);
  });

  it("keeps the line breaks of a message and breaks a long word inside the bubble", async () => {
    const page = await chromium.fresh();
    await toLive(page);
    await openChat(page, [{ text: "한 줄" }, { text: "첫 줄\n둘째 줄\n셋째 줄" }, { text: "x".repeat(300) }]);
    const bubbles = await page.locator(".bubble").evaluateAll((list) =>
      list.map((b) => ({
        height: b.getBoundingClientRect().height,
        overflows: b.scrollWidth > b.clientWidth,
        rowRight: b.parentElement!.getBoundingClientRect().right,
      })),
    );
    const log = await box(page, ".chat-log");
    expect(bubbles[1].height).toBeGreaterThan(bubbles[0].height * 2);
    expect(bubbles[2].overflows).toBe(false);
    expect(bubbles[2].rowRight).toBeLessThanOrEqual(log.right);
  });

  it("scrolls its log at 14rem, and the input takes the width the send button leaves", async () => {
    const page = await chromium.fresh();
    await toLive(page);
    await openChat(
      page,
      Array.from({ length: 15 }, (_, i) => ({ text: `메시지 ${i + 1}` })),
    );
    const log = await page
      .locator(".chat-log")
      .evaluate((e) => ({ height: e.getBoundingClientRect().height, scrolls: e.scrollHeight > e.clientHeight }));
    expect(log).toEqual({ height: 224, scrolls: true });
    const row = await box(page, ".chat-input");
    const input = await box(page, ".chat-input input");
    const button = await box(page, ".chat-input button");
    expect(input.left).toBe(row.left);
    expect(button.right).toBe(row.right);
    expect(button.left - input.right).toBeCloseTo(6.4, 1);
    expect(input.top).toBe(button.top);
  });
});

describe("the hidden class", () => {
  it("takes an element out of sight and out of the pointer's way", async () => {
    const page = await chromium.fresh();
    const hidden = await page.evaluate(() => {
      const e = document.createElement("span");
      e.className = "hidden";
      e.textContent = "보이지 않는 긴 설명 텍스트";
      document.querySelector("main.shell")!.prepend(e);
      const r = e.getBoundingClientRect();
      const opacity = getComputedStyle(e).opacity;
      const hit = document.elementFromPoint(r.left, r.top);
      const headerTop = document.querySelector("main.shell > header")!.getBoundingClientRect().top;
      e.remove();
      return { width: r.width, height: r.height, opacity, hit: hit === e, headerTop };
    });
    expect(hidden).toEqual({ width: 1, height: 1, opacity: "0", hit: false, headerTop: 20 });
  });
});
