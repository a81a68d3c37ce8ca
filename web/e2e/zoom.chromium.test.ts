// The main window at its own size, with the page at zoom 1 and at zoom 2 (the
// window keeps its 420×640 device pixels; at zoom 2 the page lays out in
// 210×320 CSS pixels): the closed monitor select shows the chosen monitor's
// whole label, and no part of the page is wider than the window.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { type MainViewBrowser, startMainViewBrowser } from "./browser";

interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface ShownLabel {
  chosen: string;
  /** Elements laid over the select (in its field, not the select or its options) whose text is the chosen option's. */
  shownBy: number;
  /** That text's lines as laid out. */
  lines: Rect[];
  /** The chosen option's text on one line in the select's own font: what the select itself would draw. */
  ownLineWidth: number;
  /** The select's box inside its border and padding. */
  content: Rect;
  opacity: string;
  visibility: string;
  /** Whether a click on the middle of the shown text reaches the select. */
  clickReachesSelect: boolean;
}

/** Where the closed monitor select's text is laid out. */
async function shownLabel(page: Page): Promise<ShownLabel> {
  return page.evaluate(() => {
    const select = document.querySelector<HTMLSelectElement>("#monitor")!;
    select.scrollIntoView({ block: "center" });
    const chosen = select.selectedOptions[0]?.textContent ?? "";
    const s = getComputedStyle(select);
    const r = select.getBoundingClientRect();
    const px = (v: string) => parseFloat(v);
    const content = {
      left: r.left + px(s.borderLeftWidth) + px(s.paddingLeft),
      top: r.top + px(s.borderTopWidth) + px(s.paddingTop),
      right: r.right - px(s.borderRightWidth) - px(s.paddingRight),
      bottom: r.bottom - px(s.borderBottomWidth) - px(s.paddingBottom),
    };
    const probe = document.createElement("span");
    probe.textContent = chosen;
    probe.style.cssText = `position:absolute;white-space:pre;font:${s.font};letter-spacing:${s.letterSpacing}`;
    document.body.append(probe);
    const ownLineWidth = probe.getBoundingClientRect().width;
    probe.remove();
    const shown = [...select.closest(".field")!.querySelectorAll("*")].filter(
      (e) => e !== select && !select.contains(e) && e.children.length === 0 && e.textContent === chosen,
    );
    const label = shown[0];
    let lines: Rect[] = [];
    let opacity = "";
    let visibility = "";
    let clickReachesSelect = false;
    if (label) {
      const range = document.createRange();
      range.selectNodeContents(label);
      // One rectangle per line (a line's rectangles joined).
      const byLine = new Map<number, Rect>();
      for (const q of range.getClientRects()) {
        const key = Math.round(q.top);
        const line = byLine.get(key);
        byLine.set(
          key,
          line
            ? { left: Math.min(line.left, q.left), top: line.top, right: Math.max(line.right, q.right), bottom: line.bottom }
            : { left: q.left, top: q.top, right: q.right, bottom: q.bottom },
        );
      }
      lines = [...byLine.values()];
      opacity = getComputedStyle(label).opacity;
      visibility = getComputedStyle(label).visibility;
      const b = label.getBoundingClientRect();
      clickReachesSelect = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2) === select;
    }
    return { chosen, shownBy: shown.length, lines, ownLineWidth, content, opacity, visibility, clickReachesSelect };
  });
}

/** The select's own pixels with everything else of its field out of sight: once as shown, once with no option chosen. */
async function selectDrawing(page: Page): Promise<{ chosen: Buffer; none: Buffer }> {
  const select = page.locator("#monitor");
  const shot = () => select.screenshot({ animations: "disabled", caret: "hide" });
  await page.evaluate(() => {
    const select = document.querySelector("#monitor")!;
    for (const e of document.querySelectorAll<HTMLElement>(".field *")) {
      if (!e.contains(select) && !select.contains(e)) e.style.visibility = "hidden";
    }
  });
  const chosen = await shot();
  const index = await select.evaluate((e) => (e as HTMLSelectElement).selectedIndex);
  await select.evaluate((e) => ((e as HTMLSelectElement).selectedIndex = -1));
  const none = await shot();
  await select.evaluate((e, i) => ((e as HTMLSelectElement).selectedIndex = i), index);
  await page.evaluate(() => {
    for (const e of document.querySelectorAll<HTMLElement>(".field *")) e.style.visibility = "";
  });
  return { chosen, none };
}

/** The closed select shows `chosen` whole: drawn by the select itself on one line that fits its box, or by a text laid over it, every line inside the select's box, with no second text of the select's own beneath. */
async function expectWholeLabel(page: Page, chosen: string): Promise<void> {
  const label = await shownLabel(page);
  expect(label.chosen).toBe(chosen);
  const width = label.content.right - label.content.left;
  if (label.shownBy === 0) {
    expect(label.ownLineWidth, `"${chosen}" on the select's one line of ${width}px`).toBeLessThanOrEqual(width);
    return;
  }
  expect(label.shownBy).toBe(1);
  expect(label).toMatchObject({ opacity: "1", visibility: "visible", clickReachesSelect: true });
  expect(label.lines.length).toBeGreaterThan(0);
  for (const line of label.lines) {
    expect(line.left).toBeGreaterThanOrEqual(label.content.left - 0.5);
    expect(line.right).toBeLessThanOrEqual(label.content.right + 0.5);
    expect(line.top).toBeGreaterThanOrEqual(label.content.top - 0.5);
    expect(line.bottom).toBeLessThanOrEqual(label.content.bottom + 0.5);
  }
  const drawing = await selectDrawing(page);
  expect(drawing.chosen.equals(drawing.none), "the select draws no text of its own").toBe(true);
}

/** Every element of the page that reaches past the window's width or whose content is wider than its box. */
async function horizontalOverflow(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const out: string[] = [];
    if (document.documentElement.scrollWidth > width) out.push(`the page scrolls: ${document.documentElement.scrollWidth} > ${width}`);
    for (const e of document.querySelectorAll("main.shell *")) {
      const r = e.getBoundingClientRect();
      const name = `${e.tagName.toLowerCase()}${e.className ? `.${String(e.className).replace(/ /g, ".")}` : ""} "${(e.textContent ?? "").slice(0, 24)}"`;
      if (r.width > 0 && (r.left < -0.5 || r.right > width + 0.5)) out.push(`${name} spans ${r.left}..${r.right} of ${width}`);
      if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth) out.push(`${name} holds ${e.scrollWidth} in ${e.clientWidth}`);
    }
    return out;
  });
}

async function toLiveWithChat(page: Page): Promise<void> {
  await page.getByRole("button", { name: "지원 받기" }).click();
  await page.evaluate(() => {
    window.fixture.open();
    window.fixture.receive({ type: "created", code: "12345678", iceServers: [] });
    window.fixture.receive({ type: "approved" });
  });
  await page.locator(".live-banner").waitFor();
  await page.evaluate(() => window.fixture.peer().channel("chat").open());
  await page.locator(".chat-input input").waitFor();
  await page.evaluate(() =>
    window.fixture
      .peer()
      .channel("chat")
      .receive(JSON.stringify({ kind: "chat", id: "m1", text: `안녕하세요 ${"x".repeat(80)}` })),
  );
  await page.locator(".bubble-row").waitFor();
}

describe.each([1, 2])("at zoom %d in the main window", (zoom) => {
  let chromium: MainViewBrowser;

  beforeAll(async () => {
    chromium = await startMainViewBrowser({ zoom });
  });
  afterAll(async () => {
    await chromium?.close();
  });

  it("the closed select shows the chosen monitor's whole label, and a click on it reaches the select", async () => {
    const page = await chromium.fresh("two-monitors");
    await expect.poll(() => page.locator("#monitor").inputValue()).toBe("1");
    await expectWholeLabel(page, "화면 2 · 2560×1440 · 주 모니터 · DELL U2723QE");
    await page.locator("#monitor").selectOption({ index: 0 });
    await expectWholeLabel(page, "화면 1 · 1920×1080 · Monitor 1");
  });

  it.each([
    { state: "at start", query: "two-monitors", reach: async () => {} },
    {
      state: "with a code",
      query: "two-monitors",
      reach: async (page: Page) => {
        await page.getByRole("button", { name: "지원 받기" }).click();
        await page.evaluate(() => {
          window.fixture.open();
          window.fixture.receive({ type: "created", code: "12345678", iceServers: [] });
        });
        await page.getByText("1234 5678").waitFor();
      },
    },
    { state: "live, with the chat", query: "two-monitors", reach: toLiveWithChat },
    {
      state: "with the panels",
      query: "two-monitors&panels&blocked",
      reach: async (page: Page) => page.locator(".update.blocked").first().waitFor(),
    },
  ])("nothing of the page is wider than the window $state", async ({ query, reach }) => {
    const page = await chromium.fresh(query);
    await reach(page);
    expect(await horizontalOverflow(page)).toEqual([]);
  });
});
