// Drives the real agent executable under the X display of the test: starts
// it with the engine's remote-debugging port on loopback (set only in the
// test's environment) and a private HOME and runtime directory, finds its
// three pages and evaluates code in them over the DevTools protocol.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { DevToolsPage, freePort, sleep } from "../devtools.mjs";

export { freePort, sleep };

export async function until(what, fn, { timeout = 20000, every = 50 } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(every);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

export class Page extends DevToolsPage {
  constructor(info) {
    super(info.webSocketDebuggerUrl);
    this.info = info;
  }
  /** Runs an async function body with `host` bound to the page's own host object. */
  withHost(body) {
    return this.evaluate(`(async () => {
      const src = document.querySelector('link[rel=modulepreload]')?.href
        ?? [...document.scripts].map((s) => s.src).find((s) => s.includes('/assets/event-'));
      const mod = await import(src);
      const host = Object.values(mod).find((v) => v && typeof v.invoke === 'function' && typeof v.listen === 'function');
      if (!host) throw new Error('no host object in ' + src);
      ${body}
    })()`);
  }
  /** Invokes a command from this page: {ok, value}. */
  invoke(command, args = {}) {
    return this.withHost(`
      try { return { ok: true, value: await host.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}) }; }
      catch (e) { return { ok: false, value: typeof e === 'string' ? e : String(e) }; }`);
  }
}

export class Agent {
  constructor({ binary = process.env.KESTOVA_AGENT, args = [], env = {}, dirs } = {}) {
    if (!binary) throw new Error("KESTOVA_AGENT names the executable");
    this.binary = binary;
    this.args = args;
    this.extraEnv = env;
    this.dirs = dirs ?? Agent.makeDirs();
    this.pages = {};
  }
  static makeDirs() {
    const base = mkdtempSync(join(tmpdir(), "kestova-qt-test-"));
    const runtime = join(base, "run");
    execFileSync("mkdir", ["-p", runtime, join(base, "home")]);
    chmodSync(runtime, 0o700);
    return { base, runtime, home: join(base, "home") };
  }
  env() {
    return {
      ...process.env,
      HOME: this.dirs.home,
      XDG_RUNTIME_DIR: this.dirs.runtime,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.port}`,
      ...this.extraEnv,
    };
  }
  async start() {
    this.port = await freePort();
    this.child = this.spawn(this.args);
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
    await this.waitForPages();
    return this;
  }
  spawn(args, options = {}) {
    const child = spawn(this.binary, args, { env: this.env(), stdio: ["ignore", "ignore", "pipe"], ...options });
    child.stderrText = "";
    child.stderr.on("data", (d) => (child.stderrText += d));
    return child;
  }
  /** Another start of the executable with these arguments: {code, stderr}. */
  async startAgain(args) {
    const child = this.spawn(args);
    const code = await new Promise((resolve) => child.on("exit", (c) => resolve(c)));
    return { code, stderr: child.stderrText };
  }
  async waitForPages() {
    // The hidden windows' pages start loading once the main page has loaded.
    const urls = ["index.html", "overlay.html", "toast.html"].map((f) => `agent://localhost/${f}`);
    const list = await until("the three pages", async () => {
      const res = await fetch(`http://127.0.0.1:${this.port}/json/list`);
      const targets = (await res.json()).filter((t) => t.type === "page");
      return targets.length === 3 && urls.every((u) => targets.some((t) => t.url === u)) ? targets : null;
    });
    for (const [label, file] of [
      ["main", "index.html"],
      ["overlay", "overlay.html"],
      ["chat-toast", "toast.html"],
    ]) {
      const info = list.find((t) => t.url === `agent://localhost/${file}`);
      if (!info) throw new Error(`no page ${file}: ${JSON.stringify(list.map((t) => t.url))}`);
      this.pages[label]?.close();
      this.pages[label] = await new Page(info).open();
    }
    for (const page of Object.values(this.pages)) {
      await until("a loaded page", () => page.evaluate("document.readyState === 'complete'"));
    }
  }
  /** The pid written in the single-instance lock. */
  lockPid() {
    return Number(readFileSync(join(this.dirs.runtime, "com.kestova.agent.lock"), "utf8").split("\n")[0]);
  }
  async stop() {
    for (const page of Object.values(this.pages)) page.close();
    if (this.child && this.child.exitCode === null) {
      this.child.kill("SIGTERM");
      await Promise.race([this.exited, sleep(3000)]);
      if (this.child.exitCode === null) this.child.kill("SIGKILL");
    }
  }
  cleanup() {
    rmSync(this.dirs.base, { recursive: true, force: true });
  }
}

/** xwininfo's view of the top-level window with that exact title. */
export function windowInfo(title) {
  const out = execFileSync("xwininfo", ["-name", title], { encoding: "utf8" });
  const num = (key) => Number(out.match(new RegExp(`${key}:\\s+(-?\\d+)`))[1]);
  return {
    x: num("Absolute upper-left X"),
    y: num("Absolute upper-left Y"),
    width: num("Width"),
    height: num("Height"),
    mapped: /Map State: IsViewable/.test(out),
    id: out.match(/Window id: (0x[0-9a-f]+)/)[1],
  };
}

export function windowsTitled(title) {
  const out = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  return out.split("\n").filter((l) => l.includes(`"${title}"`)).length;
}

export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" });
}

/** Pixels of the root window as [r, g, b] each, from one xwd dump (ZPixmap, 24 or 32 bits). */
export function rootPixels(points) {
  const dump = execFileSync("xwd", ["-root", "-silent"], { maxBuffer: 1 << 26 });
  const field = (i) => dump.readUInt32BE(i * 4);
  const headerSize = field(0),
    bitsPerPixel = field(11),
    bytesPerLine = field(12),
    colors = field(19);
  const byteOrder = field(7);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`xwd: ${bitsPerPixel} bits a pixel`);
  const bytes = bitsPerPixel / 8;
  return points.map(({ x, y }) => {
    const at = headerSize + colors * 12 + y * bytesPerLine + x * bytes;
    const px = [...dump.subarray(at, at + bytes)];
    // Red, green and blue masks of a TrueColor dump are 0xff0000, 0xff00, 0xff.
    if (byteOrder === 0) return [px[2], px[1], px[0]];
    return bytes === 4 ? [px[1], px[2], px[3]] : [px[0], px[1], px[2]];
  });
}

/** One pixel of the root window as [r, g, b]. */
export function rootPixel(x, y) {
  return rootPixels([{ x, y }])[0];
}

/**
 * Reads an area of the root window every 10 ms (kestova-xprobe watch, named
 * by KESTOVA_XPROBE) and notes each read: {t, mapped, pixels}, t in ms
 * since the first read, mapped whether the window `id` was viewable, pixels
 * the area's [r, g, b] row by row. `first` settles with the first read;
 * stop() ends the watch and answers every read.
 */
export function screenWatch({ x, y, width, height }, id) {
  const probe = process.env.KESTOVA_XPROBE;
  if (!probe) throw new Error("KESTOVA_XPROBE names the X probe");
  const child = spawn(probe, ["watch", String(x), String(y), String(width), String(height), id], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const reads = [];
  let rest = "";
  let firstRead;
  const first = new Promise((resolve) => (firstRead = resolve));
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    const lines = (rest + chunk).split("\n");
    rest = lines.pop();
    for (const line of lines) {
      const [t, mapped, hex] = line.split(" ");
      const pixels = [];
      for (let i = 0; i + 6 <= hex.length; i += 6) {
        pixels.push([0, 2, 4].map((o) => parseInt(hex.slice(i + o, i + o + 2), 16)));
      }
      reads.push({ t: Number(t), mapped: mapped === "1", pixels });
      firstRead();
    }
  });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  return {
    reads,
    first,
    async stop() {
      child.stdin.end();
      await ended;
      return reads;
    },
  };
}
