// End to end through a live session with the real agent: the viewer's picture
// matches the X display, a click and typed text reach a test X client, chat
// goes both ways with the chat card raised while the main window is not
// focused, and pen strokes (with undo and clear) and the laser point appear
// over the shared monitor.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, test } from "node:test";

import { goLive, mainPage, snapDisplay, startEnvironment, viewerState, waitFor } from "./harness.mjs";

let envr;
let probe;
let place; // the probe window's rectangle on the root window
const PROBE = { x: 1240, y: 520, width: 480, height: 320 };

before(async () => {
  envr = await startEnvironment();
  probe = envr.spawn("xprobe", envr.xprobe, ["window", ...[PROBE.x, PROBE.y, PROBE.width, PROBE.height].map(String)]);
  const ready = await probe.waitLine(/^ready (-?\d+) (-?\d+)$/);
  place = { x: Number(ready[1]), y: Number(ready[2]), width: PROBE.width, height: PROBE.height };
  await goLive(envr);
  await envr.viewer.bringToFront();
});
after(async () => {
  await envr?.stop();
});

const near = (a, b, tolerance = 40) => a.slice(0, 3).every((c, i) => Math.abs(c - b[i]) <= tolerance);
/** The X display's size, which the shared picture has. */
const screen = async () => {
  const m = execFileSync("xdpyinfo")
    .toString()
    .match(/dimensions:\s+(\d+)x(\d+) pixels/);
  return { width: Number(m[1]), height: Number(m[2]) };
};
/** Clicks the viewer's picture at a point of the X display. */
async function clickAt(x, y, size) {
  const box = await envr.viewer.locator("#screen").boundingBox();
  await envr.viewer.mouse.click(box.x + ((x + 0.5) / size.width) * box.width, box.y + ((y + 0.5) / size.height) * box.height);
}

test("the viewer's picture matches the X display", () =>
  envr.withDump(async () => {
    await waitFor(async () => (await viewerState(envr)).frames.drawn > 0, "a frame drawn in the viewer", 20000);
    const size = await screen();
    const frames = (await viewerState(envr)).frames;
    assert.deepEqual([frames.width, frames.height], [size.width, size.height], "the picture has the monitor's size");

    const quadrants = [
      [0.25, 0.25, [255, 0, 0]],
      [0.75, 0.25, [0, 255, 0]],
      [0.75, 0.75, [255, 255, 255]],
      [0.25, 0.75, [0, 0, 255]],
    ];
    await waitFor(
      async () => {
        await envr.viewer.evaluate(() => window.kestovaViewer.drawn());
        for (const [fx, fy, colour] of quadrants) {
          const px = await envr.viewer.evaluate(
            ([x, y]) => window.kestovaViewer.pixel(x, y),
            [Math.round(place.x + fx * place.width), Math.round(place.y + fy * place.height)],
          );
          if (!near(px, colour)) return false;
        }
        return true;
      },
      "the probe window's four colours in the viewer's picture",
      15000,
    );

    // A grid over the probe window compared with the display itself.
    const snap = snapDisplay(place.x, place.y, place.width, place.height);
    const points = [];
    for (let j = 8; j < place.height; j += 24) for (let i = 8; i < place.width; i += 24) points.push([i, j]);
    const pixels = await envr.viewer.evaluate(
      ([points, ox, oy]) => points.map(([i, j]) => window.kestovaViewer.pixel(ox + i, oy + j)),
      [points, place.x, place.y],
    );
    const off = points.filter(([i, j], k) => !near(pixels[k], snap.at(i, j)));
    assert.ok(off.length <= points.length * 0.02, `${off.length} of ${points.length} points differ from the display`);
  }));

test("clicks, the wheel and typed text reach an X client", () =>
  envr.withDump(async () => {
    const size = await screen();
    const from = probe.lines.length;
    await clickAt(place.x + 100, place.y + 50, size);
    const press = await probe.waitLine(/^press 1 (\d+) (\d+)$/, 10000, from);
    assert.ok(Math.abs(Number(press[1]) - 100) <= 2 && Math.abs(Number(press[2]) - 50) <= 2, press[0]);
    await probe.waitLine(/^release 1 /, 10000, from);

    // The right button, and a wheel turn downwards (X button 5) at the same place.
    const more = probe.lines.length;
    const box = await envr.viewer.locator("#screen").boundingBox();
    await envr.viewer.mouse.click(
      box.x + ((place.x + 200.5) / size.width) * box.width,
      box.y + ((place.y + 80.5) / size.height) * box.height,
      { button: "right" },
    );
    await probe.waitLine(/^release 3 /, 10000, more);
    await envr.viewer.mouse.wheel(0, 120);
    await probe.waitLine(/^press 5 /, 10000, more);
    const right = probe.lines
      .slice(more)
      .find((l) => l.startsWith("press 3 "))
      .split(" ")
      .map(Number);
    assert.ok(Math.abs(right[2] - 200) <= 2 && Math.abs(right[3] - 80) <= 2, `right press at ${right.slice(2)}`);

    const keysFrom = probe.lines.length;
    await envr.viewer.locator("#screen").focus();
    await envr.viewer.keyboard.type("ab");
    await envr.viewer.keyboard.press("Shift+KeyC");
    await probe.waitLine(/^key C 43$/, 10000, keysFrom);
    const typed = probe.lines
      .slice(keysFrom)
      .filter((l) => l.startsWith("key "))
      .map((l) => l.split(" ")[2])
      .filter((h) => h !== "-");
    assert.deepEqual(typed, ["61", "62", "43"]);

    const textFrom = probe.lines.length;
    await envr.viewer.fill("#text-input", "Hi!");
    await envr.viewer.press("#text-input", "Enter");
    await waitFor(
      () => {
        const hex = probe.lines
          .slice(textFrom)
          .filter((l) => l.startsWith("key "))
          .map((l) => l.split(" ")[2])
          .filter((h) => h !== "-")
          .join("");
        return hex === "486921";
      },
      "the text event typed into the X client",
      10000,
    );
  }));

test("chat both ways, with the card raised while the main window is not focused", () =>
  envr.withDump(async () => {
    // Another window takes the focus: the agent's main window is not in front.
    execFileSync("xdotool", ["search", "--name", "^kestova-xprobe$", "windowactivate", "--sync"]);
    await waitFor(async () => (await envr.main.evaluate("document.hasFocus()")) === false, "the main window to lose the focus");
    const cardShown = () => /Map State: IsViewable/.test(execFileSync("xwininfo", ["-name", "Kestova 채팅"]).toString());
    assert.equal(cardShown(), false, "the chat card starts hidden");
    const toast = await envr.page("toast.html");
    await envr.viewer.fill("#chat-input", "화면 보고 있습니다");
    await envr.viewer.press("#chat-input", "Enter");
    await waitFor(
      async () => (await envr.main.evaluate(mainPage.read)).chat.some((e) => !e.mine && e.text === "화면 보고 있습니다"),
      "the supporter's message in the agent's chat",
    );
    await waitFor(
      () => toast.evaluate("document.getElementById('text')?.textContent === '화면 보고 있습니다'"),
      "the message on the chat card",
    );
    await waitFor(cardShown, "the chat card window shown");

    const typed = await envr.main.evaluate(`(() => {
    const input = document.querySelector(".chat-input input");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "네 감사합니다");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  })()`);
    assert.equal(typed, true);
    await waitFor(() => envr.main.evaluate(mainPage.click("전송")), 'the enabled "전송" button');
    await waitFor(
      () => envr.viewer.evaluate(() => document.getElementById("chat-log").textContent.includes("고객: 네 감사합니다")),
      "the customer's message in the viewer",
    );
    const chat = (await envr.main.evaluate(mainPage.read)).chat;
    assert.deepEqual(
      chat.map((e) => [e.mine, e.text]),
      [
        [false, "화면 보고 있습니다"],
        [true, "네 감사합니다"],
      ],
    );
  }));

test("pen strokes, undo, clear and the laser point show over the shared monitor", () =>
  envr.withDump(async () => {
    const size = await screen();
    const v = envr.viewer;
    // A cyan line across the probe's green quadrant: cyan differs from green in blue alone.
    const y = place.y + Math.round(place.height * 0.25);
    const x0 = place.x + Math.round(place.width * 0.55);
    const x1 = place.x + Math.round(place.width * 0.95);
    const isCyan = ([r, g, b]) => r < 100 && g > 180 && b > 180;
    const cyanOnLine = () => {
      const s = snapDisplay(x0, y - 6, x1 - x0, 13);
      let n = 0;
      for (let i = 0; i < s.width; i += 4) for (let j = 0; j < s.height; j++) if (isCyan(s.at(i, j))) n++;
      return n;
    };
    assert.equal(cyanOnLine(), 0, "no cyan there before the stroke");

    await v.locator("#color").fill("#00ffff");
    await v.click('[data-tool="pen"]');
    const box = await v.locator("#screen").boundingBox();
    const to = (x) => box.x + ((x + 0.5) / size.width) * box.width;
    const ty = box.y + ((y + 0.5) / size.height) * box.height;
    const draw = async () => {
      await v.mouse.move(to(x0), ty);
      await v.mouse.down();
      await v.mouse.move(to(x1), ty, { steps: 12 });
      await v.mouse.up();
      await waitFor(() => cyanOnLine() > 20, "the stroke on the X display", 10000);
    };
    await draw();
    await v.click("#undo");
    await waitFor(() => cyanOnLine() === 0, "the stroke undone on the X display", 10000);
    await draw();
    await v.click("#clear");
    await waitFor(() => cyanOnLine() === 0, "the stroke cleared from the X display", 10000);

    // The laser point shows where the supporter points and goes when hidden.
    await v.click('[data-tool="laser"]');
    await v.mouse.move(to(Math.round((x0 + x1) / 2)), ty);
    await waitFor(() => cyanOnLine() > 0, "the laser point on the X display", 10000);
    await v.click('[data-tool="control"]');
    await waitFor(() => cyanOnLine() === 0, "the laser point hidden", 10000);
  }));
