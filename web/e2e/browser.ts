// Real Debian Chromium (never a downloaded one) showing the main page over its
// fakes at the main window's size. The page is built by Vite as the shipped
// pages are and served on loopback by Vite's preview server.
import { mkdtempSync, rmSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import react from "@vitejs/plugin-react";
import { type Browser, chromium, type Page } from "playwright-core";
import { build, preview, type PreviewServer } from "vite";

export const CHROMIUM = process.env.KESTOVA_CHROMIUM ?? "/usr/bin/chromium";
/** The main window's size (its content area). */
export const MAIN_WINDOW = { width: 420, height: 640 };

export interface MainViewBrowser {
  browser: Browser;
  /** The page showing the main view over its fakes, loaded afresh (new fakes, new state); `query` as in mainViewFixture.tsx. */
  fresh(query?: string): Promise<Page>;
  close(): Promise<void>;
}

export interface MainViewOptions {
  /** Page zoom (or device scale) of the main window: the window keeps its size in device pixels, the page gets 1/zoom of it in CSS pixels. */
  zoom?: number;
}

export async function startMainViewBrowser({ zoom = 1 }: MainViewOptions = {}): Promise<MainViewBrowser> {
  const outDir = mkdtempSync(join(tmpdir(), "kestova-main-view-"));
  const root = fileURLToPath(new URL("..", import.meta.url));
  let server: PreviewServer | null = null;
  let browser: Browser | null = null;
  try {
    await build({
      configFile: false,
      root,
      plugins: [react()],
      logLevel: "error",
      build: { outDir, emptyOutDir: true, rollupOptions: { input: join(root, "e2e/main-view.html") } },
    });
    server = await preview({
      configFile: false,
      root,
      logLevel: "error",
      build: { outDir },
      preview: { host: "127.0.0.1", port: 0, strictPort: false, open: false },
    });
    const { port } = server.httpServer.address() as AddressInfo;
    const url = `http://127.0.0.1:${port}/e2e/main-view.html`;
    const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args });
    const viewport = { width: MAIN_WINDOW.width / zoom, height: MAIN_WINDOW.height / zoom };
    const context = await browser.newContext({ viewport, deviceScaleFactor: zoom });
    // One page, loaded again for every test: cheaper than a new renderer each time.
    const page = await context.newPage();
    const b = browser;
    const s = server;
    return {
      browser: b,
      async fresh(query = "") {
        await page.goto(query ? `${url}?${query}` : url);
        await page.waitForSelector(".actions button");
        return page;
      },
      async close() {
        await b.close();
        await s.close();
        rmSync(outDir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await browser?.close();
    await server?.close();
    rmSync(outDir, { recursive: true, force: true });
    throw error;
  }
}
