// The overlay shown again after a session's end: with a compositor, the
// screen never shows a pixel of the previous session's drawing. A stroke is
// drawn and seen on screen, the session ends (hide_overlay, the board then
// empty), and a new session shows the overlay with a laser elsewhere; the
// screen along the old stroke is read every 10 ms until 2 s after the
// overlay is mapped again.
import assert from "node:assert/strict";

import { rootPixels, screenWatch, sleep, until, windowInfo } from "../agent.mjs";

const OVERLAY_TITLE = "Kestova 표시";
const STROKE = [255, 0, 85];
const LASER = [0, 192, 255];
const hex = (rgb) => `#${rgb.map((v) => v.toString(16).padStart(2, "0")).join("")}`;
const ROUNDS = 4;
const GAP_MS = 400;
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);

// A thick line across the middle of the overlay, read at four points on it.
const stroke = {
  kind: "stroke",
  id: "old-session",
  color: hex(STROKE),
  width: 24,
  points: [
    { x: 0.2, y: 0.5 },
    { x: 0.8, y: 0.5 },
  ],
};
const samples = [0.3, 0.45, 0.6, 0.7].map((x) => ({ x, y: 0.5 }));

// Opaque pixels on the overlay page's board.
const OPAQUE_PIXELS = `(() => {
  const c = document.getElementById('board');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) n++;
  return n;
})()`;

const emitPen = (main, message) => main.withHost(`await host.emitTo("overlay", "pen", ${JSON.stringify(message)}); return true;`);

export const overlayReshow = {
  async "overlay-reshow"(agent) {
    const { main, overlay } = agent.pages;
    const monitor = (await main.invoke("get_monitors")).value[0];
    const at = (p) => ({ x: monitor.left + Math.round(p.x * monitor.width), y: monitor.top + Math.round(p.y * monitor.height) });
    const points = samples.map(at);

    const band = { x: at({ x: 0.22, y: 0 }).x, y: at({ x: 0, y: 0.5 }).y - 2, width: 0, height: 5 };
    band.width = at({ x: 0.78, y: 0 }).x - band.x;
    const id = windowInfo(OVERLAY_TITLE).id;
    const flashes = [];
    // The flash depends on how far the engine got before the hide: a few
    // rounds make a single lucky one unlikely.
    for (let round = 1; round <= ROUNDS; round++) {
      // A session: the overlay shown, the stroke drawn and on screen.
      assert.deepEqual(await main.invoke("show_overlay", { monitorId: monitor.id }), { ok: true, value: null });
      await until("the overlay mapped", () => windowInfo(OVERLAY_TITLE).mapped);
      await sleep(120);
      await until(
        "the stroke on screen",
        async () => {
          await emitPen(main, stroke);
          return rootPixels(points).every((px) => near(px, STROKE));
        },
        { every: 200 },
      );

      // Its end: the drawing cleared and the window hidden.
      assert.deepEqual(await main.invoke("hide_overlay"), { ok: true, value: null });
      await until("the overlay hidden", () => !windowInfo(OVERLAY_TITLE).mapped);
      await until("the board empty", async () => (await overlay.evaluate(OPAQUE_PIXELS)) === 0);
      // Shown again this soon after the hide, the old host put the stroke on
      // screen in most rounds here (shown 1.3 s later, in few).
      await sleep(GAP_MS);

      // The next session: shown again, a laser elsewhere, and the screen
      // read along the old stroke from before the show until 2 s after the
      // window is mapped.
      const watch = screenWatch(band, id);
      let reads;
      try {
        await watch.first;
        assert.deepEqual(await main.invoke("show_overlay", { monitorId: monitor.id }), { ok: true, value: null });
        await sleep(120);
        await emitPen(main, { kind: "laser", x: 0.5, y: 0.2, color: hex(LASER) });
        await until("the overlay mapped again", () => watch.reads.some((r) => r.mapped));
        const mappedAt = watch.reads.find((r) => r.mapped).t;
        await until("2 s of reads after the map", () => watch.reads.at(-1).t >= mappedAt + 2000, { timeout: 30000 });
      } finally {
        reads = await watch.stop();
      }
      const mappedAt = reads.find((r) => r.mapped).t;
      for (const r of reads) {
        const old = r.pixels.filter((px) => near(px, STROKE)).length;
        if (old > 0) flashes.push(`round ${round}, ${r.t - mappedAt} ms after the map: ${old} pixels`);
      }
      // The new session's drawing does appear; then that session ends.
      await until("the laser on screen", () => near(rootPixels([at({ x: 0.5, y: 0.2 })])[0], LASER));
      assert.deepEqual(await main.invoke("hide_overlay"), { ok: true, value: null });
      await until("the overlay hidden", () => !windowInfo(OVERLAY_TITLE).mapped);
    }
    assert.deepEqual(flashes, [], "the old stroke on screen when the overlay was shown again");
  },
};
