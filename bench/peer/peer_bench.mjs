// The agent against two VNC servers that scrape the same kind of X display,
// x11vnc and TigerVNC's x0vncserver, on the same work. Each runs on its own
// Xvfb 1920×1080 with openbox and xcompmgr; rounds interleave (agent, x11vnc,
// x0vncserver, agent, …), and every round starts its display and server
// afresh. Per round:
//  - key → picture: the viewer sends a key, the painter repaints a 240×240
//    window in the other of its two colours on the KeyPress, until the
//    viewer holds the new colour at the window's centre. The agent's side is
//    the development server's viewer in headless Chromium (a drawn region
//    over the centre, the canvas's pixel there read right after the draw);
//    the VNC side is our RFB client (kestova-bench-rfb: a rectangle over the
//    centre, decoded there). p50 over the round's trials.
//  - a 512×448 area redrawn every 16 ms: complete pictures per second (each
//    time the rectangles received since the last complete picture cover the
//    whole area: the agent's as its frame packets arrive at the viewer, with
//    the viewer's drawn pictures beside them), server CPU per picture (utime + stime from /proc over the
//    measured span; for the agent its whole process tree and its main
//    process alone) and bytes per picture (frame packets at the viewer; RFB
//    bytes at the client).
// Then the idle memory: the agent's process tree against a bare Qt
// WebEngine program, as bench/e2e/startup measures it (its run.mjs, run
// here), and each VNC server's PSS after it started, before a client came,
// and again with our client connected while the screen is still.
// Every figure is printed with its min/median/max over the rounds and as a
// ratio to x11vnc and to x0vncserver (per round, the same round's figure).
// Fails only when it cannot measure (a server that does not start, a client
// that breaks, no picture at all).
//
// Usage: peer_bench.mjs [--brief] [--rounds N] [--seconds S] [--keys N]
// Runs inside the private network namespace of tools/e2e/in-netns.sh (the
// agent's WebRTC session); KESTOVA_AGENT, KESTOVA_PAINTER, KESTOVA_RFB_CLIENT,
// KESTOVA_BARE_WEBENGINE, KESTOVA_MAP_WATCH and KESTOVA_XPROBE name the
// executables (bench/peer/run.sh sets them from build/default).
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { freePort, sleep } from "../../tools/devtools.mjs";
import { goLive, startEnvironment, viewerState, waitFor } from "../../tools/e2e/harness.mjs";
import { processTree } from "../../tools/e2e/process-tree.mjs";
import { calibratedClock, installViewerProbe } from "../e2e/viewer_probe.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { values: opt } = parseArgs({
  options: {
    brief: { type: "boolean", default: false },
    rounds: { type: "string" },
    seconds: { type: "string" },
    keys: { type: "string" },
  },
});
const ROUNDS = Number(opt.rounds ?? (opt.brief ? 1 : 3));
const SECONDS = Number(opt.seconds ?? (opt.brief ? 3 : 10));
const KEYS = Number(opt.keys ?? (opt.brief ? 8 : 30));
const STARTUP_IDLE_MS = opt.brief ? 2000 : 5000;
if (!(ROUNDS >= 1 && SECONDS > 0 && KEYS >= 1)) throw new Error("--rounds, --seconds and --keys take positive numbers");

const SCREEN = "1920x1080x24";
const KEY_WINDOW = { x: 840, y: 420, width: 240, height: 240 };
const AREA = { x: 300, y: 200, width: 512, height: 448 };
// The painter's two key colours, in the order it paints them (it starts
// with the second).
const KEY_COLOURS = [
  [255, 128, 0],
  [0, 96, 255],
];
const WARM_UP_MS = 1000;
const KEYSYM_A = 0x61;
const SERVERS = ["agent", "x11vnc", "x0vncserver"];

function need(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
}
const painter = need("KESTOVA_PAINTER");
const rfbClient = need("KESTOVA_RFB_CLIENT");
need("KESTOVA_AGENT");

const now = () => performance.timeOrigin + performance.now();
const CLOCK_TICK_MS = 1000 / Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
const load = () =>
  loadavg()
    .map((x) => x.toFixed(2))
    .join(" ");

// ---- processes --------------------------------------------------------------

/** A started process whose output lines are kept; stop() ends it. */
class Proc {
  constructor(name, cmd, args, env) {
    this.name = name;
    this.lines = [];
    this.tail = "";
    this.exited = null;
    this.waiters = new Set();
    this.child = spawn(cmd, args, { env, stdio: ["pipe", "pipe", "pipe"] });
    let rest = "";
    const take = (chunk) => {
      const text = chunk.toString("utf8");
      this.tail = (this.tail + text).slice(-4000);
      rest += text;
      const lines = rest.split("\n");
      rest = lines.pop();
      for (const line of lines) if (line) this.lines.push(line);
      for (const w of [...this.waiters]) w();
    };
    this.child.stdout.on("data", take);
    this.child.stderr.on("data", take);
    this.child.stdin.on("error", () => {});
    this.child.on("exit", (code, signal) => {
      this.exited = { code, signal };
      for (const w of [...this.waiters]) w();
    });
    this.child.on("error", (e) => {
      this.exited = { code: -1, signal: String(e) };
      for (const w of [...this.waiters]) w();
    });
  }

  /** The first line from index `from` on for which test(line) gives a value: that value. */
  waitFor(test, what, timeout = 15000, from = 0) {
    return new Promise((resolve, reject) => {
      let next = from;
      const check = () => {
        for (; next < this.lines.length; next++) {
          const v = test(this.lines[next]);
          if (v) return finish(null, v);
        }
        if (this.exited) finish(new Error(`${this.name} exited (${JSON.stringify(this.exited)}) before ${what}:\n${this.tail}`));
      };
      const timer = setTimeout(() => finish(new Error(`${this.name}: no ${what} within ${timeout} ms:\n${this.tail}`)), timeout);
      const finish = (err, v) => {
        clearTimeout(timer);
        this.waiters.delete(check);
        if (err) reject(err);
        else resolve(v);
      };
      this.waiters.add(check);
      check();
    });
  }

  waitLine(re, timeout, from) {
    return this.waitFor((line) => re.exec(line), String(re), timeout, from);
  }

  /** Resolves once the process has exited, or after timeout ms. */
  waitExit(timeout) {
    return new Promise((resolve) => {
      const check = () => {
        if (this.exited) finish();
      };
      const timer = setTimeout(() => finish(), timeout);
      const finish = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
        resolve(this.exited);
      };
      this.waiters.add(check);
      check();
    });
  }

  write(text) {
    this.child.stdin.write(text);
  }

  async stop() {
    if (this.exited) return;
    const gone = new Promise((r) => this.child.once("exit", r));
    this.child.kill("SIGTERM");
    const t = setTimeout(() => this.child.kill("SIGKILL"), 3000);
    await gone;
    clearTimeout(t);
  }
}

/** A private Xvfb of the benchmark's size; it picks a free display itself. */
async function startDisplay() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", SCREEN, "-noreset", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-2000)));
  const number = await new Promise((resolve, reject) => {
    let text = "";
    child.stdio[3].on("data", (d) => {
      text += d;
      const m = /^(\d+)\n/.exec(text);
      if (m) resolve(m[1]);
    });
    child.once("exit", () => reject(new Error(`Xvfb did not start:\n${stderr}`)));
    setTimeout(() => reject(new Error(`Xvfb did not start within 10 s:\n${stderr}`)), 10000);
  });
  return {
    display: `:${number}`,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await gone;
    },
  };
}

/** openbox and xcompmgr on the display, as the agent's environment has them. */
async function startDesktop(env, procs) {
  procs.push(new Proc("openbox", "openbox", ["--sm-disable"], env));
  await waitFor(
    () => /window id/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env }).toString()),
    "the window manager",
  );
  procs.push(new Proc("xcompmgr", "xcompmgr", [], env));
}

// ---- /proc readings -----------------------------------------------------------

/** utime + stime of each pid, in ms. */
function cpuOf(pids) {
  const times = new Map();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // utime and stime are the 14th and 15th fields; fields[0] is the 3rd.
      times.set(pid, (Number(fields[11]) + Number(fields[12])) * CLOCK_TICK_MS);
    } catch {
      // gone meanwhile
    }
  }
  return times;
}

/** CPU ms between two readings; a process that appeared in between counts from 0. */
const cpuSpent = (before, after) => [...after].reduce((sum, [pid, ms]) => sum + ms - (before.get(pid) ?? 0), 0);

function pssKiB(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      sum += Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return sum;
}

// ---- counting ---------------------------------------------------------------------

/**
 * How many complete pictures of `area` the rectangles make: walking them in
 * order, each time those since the last complete picture cover every pixel
 * of the area counts once.
 */
function completePictures(rects, area) {
  const rows = Array.from({ length: area.height }, () => new Uint8Array(area.width));
  let first = 0; // rows before it are covered
  let pictures = 0;
  for (const [x, y, w, h] of rects) {
    const x0 = Math.max(x, area.x) - area.x;
    const x1 = Math.min(x + w, area.x + area.width) - area.x;
    const y0 = Math.max(y, area.y) - area.y;
    const y1 = Math.min(y + h, area.y + area.height) - area.y;
    if (x1 <= x0 || y1 <= y0) continue;
    for (let r = y0; r < y1; r++) rows[r].fill(1, x0, x1);
    while (first < area.height && rows[first].indexOf(0) === -1) first++;
    if (first === area.height) {
      pictures++;
      for (const row of rows) row.fill(0);
      first = 0;
    }
  }
  return pictures;
}

/** Which of the two key colours rgb is (JPEG moves a colour a little), or -1. */
const keyColour = (rgb) => {
  const d = KEY_COLOURS.map((c) => Math.abs(c[0] - rgb[0]) + Math.abs(c[1] - rgb[1]) + Math.abs(c[2] - rgb[2]));
  const i = d[0] <= d[1] ? 0 : 1;
  return d[i] < 90 ? i : -1;
};

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => {
  const s = sorted(xs.filter(Number.isFinite));
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

// ---- one round of a VNC server ---------------------------------------------------------

// Debian installs TigerVNC's x0vncserver as X0tigervnc; its x0vncserver is a
// wrapper that starts it as a daemon, out of reach of our pid.
const onPath = (name) => (process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(join(dir, name)));
const x0vncserver = onPath("X0tigervnc") ? "X0tigervnc" : "x0vncserver";
const serverCommand = {
  x11vnc: (display, port) => ["x11vnc", ["-display", display, "-localhost", "-rfbport", String(port), "-nopw", "-forever", "-shared"]],
  x0vncserver: (display, port) => [x0vncserver, ["-display", display, "-localhost", "-rfbport", String(port), "-SecurityTypes", "None"]],
};
const serverListening = { x11vnc: /^PORT=\d+/, x0vncserver: /Listening for VNC connections/ };

async function vncRound(name) {
  const x = await startDisplay();
  const env = { ...process.env, DISPLAY: x.display };
  const procs = [];
  try {
    await startDesktop(env, procs);
    execFileSync("xdotool", ["mousemove", "1919", "1079"], { env });
    const port = await freePort();
    const [cmd, args] = serverCommand[name](x.display, port);
    const server = new Proc(name, cmd, args, env);
    procs.push(server);
    await server.waitLine(serverListening[name], 15000);
    await sleep(1500);
    const idlePssKiB = pssKiB(processTree(server.child.pid));

    const keyPainter = new Proc("painter-key", painter, ["key", ...Object.values(KEY_WINDOW).map(String)], env);
    procs.push(keyPainter);
    const ready = await keyPainter.waitLine(/^ready (-?\d+) (-?\d+)$/);
    execFileSync("xdotool", ["search", "--name", "^kestova-bench-painter$", "windowactivate", "--sync"], { env });
    const centre = [Number(ready[1]) + KEY_WINDOW.width / 2, Number(ready[2]) + KEY_WINDOW.height / 2];
    const client = new Proc("rfb-client", rfbClient, [String(port), "--probe", centre.join(",")], env);
    procs.push(client);
    await client.waitLine(/^update /, 15000);
    await sleep(500);
    // A server may set up its capture only once a client is there.
    const clientPssKiB = pssKiB(processTree(server.child.pid));

    const latencies = [];
    let pressed = 0;
    let missed = 0;
    for (let i = 0; i < KEYS; i++) {
      const expect = pressed % 2;
      const fromClient = client.lines.length;
      const fromPainter = keyPainter.lines.length;
      client.write(`key ${KEYSYM_A}\n`);
      const t0 = Number((await client.waitLine(/^sent (\d+)$/, 3000, fromClient))[1]) / 1000;
      const press = await keyPainter.waitLine(/^key \d+ \d+ (\d)$/, 3000, fromPainter).catch(() => null);
      if (press) pressed++;
      const seen = press
        ? await client
            .waitFor(
              (line) => {
                const m = /^probe (\d+) (\d+) (\d+) (\d+)$/.exec(line);
                const t = m ? Number(m[1]) / 1000 : 0;
                return m && t >= t0 && keyColour([Number(m[2]), Number(m[3]), Number(m[4])]) === expect ? t : null;
              },
              "the probe's new colour",
              3000,
              fromClient,
            )
            .catch(() => null)
        : null;
      client.write(`keyup ${KEYSYM_A}\n`);
      if (seen === null) missed++;
      else latencies.push(seen - t0);
      await sleep(120);
    }
    await keyPainter.stop();
    await sleep(300);

    const animator = new Proc("painter-animate", painter, ["animate", ...Object.values(AREA).map(String), "16"], env);
    procs.push(animator);
    const at = await animator.waitLine(/^ready (-?\d+) (-?\d+)$/);
    const area = { x: Number(at[1]), y: Number(at[2]), width: AREA.width, height: AREA.height };
    await sleep(WARM_UP_MS);
    const from = client.lines.length;
    const t0 = now();
    const cpu0 = cpuOf(processTree(server.child.pid));
    await sleep(SECONDS * 1000);
    const cpu1 = cpuOf(processTree(server.child.pid));
    const t1 = now();
    const updates = client.lines
      .slice(from)
      .filter((l) => l.startsWith("update "))
      .map((l) => {
        const [, t, bytes, ...rects] = l.split(" ");
        return { t: Number(t) / 1000, bytes: Number(bytes), rects: rects.map((r) => r.split(",")) };
      })
      .filter((u) => u.t >= t0 && u.t <= t1);
    // The Tight kinds of the rectangles (f fill, j JPEG, c copy, p palette, g gradient, r raw).
    const kinds = {};
    for (const u of updates) for (const r of u.rects) kinds[r[4]] = (kinds[r[4]] ?? 0) + 1;
    if (updates.length === 0) throw new Error(`${name}: no update while the area changed`);
    const error = client.lines.find((l) => l.startsWith("error "));
    if (error) throw new Error(`${name}: the RFB client stopped: ${error}`);
    const pictures = completePictures(
      updates.flatMap((u) => u.rects.map((r) => r.slice(0, 4).map(Number))),
      area,
    );
    const bytes = updates.reduce((s, u) => s + u.bytes, 0);
    const cpu = cpuSpent(cpu0, cpu1);
    const span = (t1 - t0) / 1000;
    return {
      keyP50: median(latencies),
      trials: latencies.length,
      missed,
      picturesPerSecond: pictures / span,
      cpuPerPicture: pictures ? cpu / pictures : NaN,
      cpuMainPerPicture: pictures ? cpu / pictures : NaN,
      bytesPerPicture: pictures ? bytes / pictures : NaN,
      updatesPerSecond: updates.length / span,
      cpuShare: cpu / (t1 - t0),
      idlePssKiB,
      clientPssKiB,
      kinds: Object.entries(kinds)
        .map(([k, n]) => `${k} ${n}`)
        .join(", "),
    };
  } finally {
    for (const p of procs.reverse()) await p.stop();
    await x.stop();
  }
}

// ---- one round of the agent ---------------------------------------------------------------

async function agentRound() {
  const x = await startDisplay();
  // The environment (window manager, compositor, server, agent, viewer)
  // takes the display from here.
  process.env.DISPLAY = x.display;
  let envr = null;
  try {
    envr = await startEnvironment();
    return await envr.withDump(async () => {
      execFileSync("xdotool", ["mousemove", "1919", "1079"]);
      await goLive(envr);
      await envr.viewer.bringToFront();
      await envr.viewer.evaluate(calibratedClock);
      await envr.viewer.evaluate(installViewerProbe);
      await waitFor(async () => (await viewerState(envr)).frames.drawn > 0, "a first frame in the viewer", 30000);

      const keyPainter = envr.spawn("painter-key", painter, ["key", ...Object.values(KEY_WINDOW).map(String)]);
      const ready = await keyPainter.waitLine(/^ready (-?\d+) (-?\d+)$/);
      execFileSync("xdotool", ["search", "--name", "^kestova-bench-painter$", "windowactivate", "--sync"]);
      const rect = [Number(ready[1]), Number(ready[2]), KEY_WINDOW.width, KEY_WINDOW.height];
      await sleep(500); // the window's first picture reaches the viewer
      const key = (type) => ({ type, key: "a", code: "KeyA", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false });
      const latencies = [];
      let pressed = 0;
      let missed = 0;
      for (let i = 0; i < KEYS; i++) {
        const from = keyPainter.lines.length;
        const expect = KEY_COLOURS[pressed % 2];
        const seen = await envr.viewer.evaluate(
          async ([rect, down, expect]) => {
            const b = window.__bench;
            const g = document.getElementById("screen").getContext("2d");
            const cx = rect[0] + rect[2] / 2;
            const cy = rect[1] + rect[3] / 2;
            const near = (p) => Math.abs(p[0] - expect[0]) + Math.abs(p[1] - expect[1]) + Math.abs(p[2] - expect[2]) < 90;
            // A region over the centre, after which the canvas holds the new colour there.
            const over = (d) => d.rect[0] <= cx && cx < d.rect[0] + d.rect[2] && d.rect[1] <= cy && cy < d.rect[1] + d.rect[3];
            const t0 = window.__clock();
            window.kestovaViewer.sendInput(down);
            const draw = await b.waitDraw(t0, (d) => over(d) && near(g.getImageData(cx, cy, 1, 1).data), 3000);
            return { t0, draw: draw?.t ?? null };
          },
          [rect, key("key_down"), expect],
        );
        const press = await keyPainter.waitLine(/^key \d+ \d+ (\d)$/, 3000, from).catch(() => null);
        if (press) pressed++;
        await envr.viewer.evaluate((up) => window.kestovaViewer.sendInput(up), key("key_up"));
        if (!press || seen.draw === null) missed++;
        else latencies.push(seen.draw - seen.t0);
        await sleep(120);
      }
      await keyPainter.stop();
      await sleep(300);

      const animator = envr.spawn("painter-animate", painter, ["animate", ...Object.values(AREA).map(String), "16"]);
      const at = await animator.waitLine(/^ready (-?\d+) (-?\d+)$/);
      const area = { x: Number(at[1]), y: Number(at[2]), width: AREA.width, height: AREA.height };
      await sleep(WARM_UP_MS);
      const root = envr.agent.child.pid;
      const mark = () =>
        envr.viewer.evaluate(() => {
          const b = window.__bench;
          return { t: window.__clock(), bytes: b.counts.bytes, packets: b.counts.packets, draws: b.counts.draws };
        });
      await envr.viewer.evaluate(() => window.__bench.reset());
      const m0 = await mark();
      const tree0 = cpuOf(processTree(root));
      await sleep(SECONDS * 1000);
      const tree1 = cpuOf(processTree(root));
      const m1 = await mark();
      // Pictures count as the packets arrive at the viewer, as the VNC
      // client counts updates as they arrive; the viewer's own decoding and
      // drawing is counted beside them.
      const { packets, listed, draws } = await envr.viewer.evaluate(
        ([t0, t1]) => {
          const b = window.__bench;
          const within = (x) => x.t >= t0 && x.t <= t1;
          const packets = b.packets.filter(within);
          return { packets: packets.flatMap((p) => p.rects), listed: packets.length, draws: b.draws.filter(within).map((d) => d.rect) };
        },
        [m0.t, m1.t],
      );
      const packetCount = m1.packets - m0.packets;
      if (packetCount > listed + 50 || m1.draws - m0.draws > draws.length + 50)
        throw new Error("the viewer probe dropped packets or draws of the measured span");
      if (packets.length === 0) throw new Error("agent: no frame packet while the area changed");
      const pictures = completePictures(packets, area);
      const span = (m1.t - m0.t) / 1000;
      const cpuTree = cpuSpent(tree0, tree1);
      const cpuMain = (tree1.get(root) ?? 0) - (tree0.get(root) ?? 0);
      return {
        keyP50: median(latencies),
        trials: latencies.length,
        missed,
        picturesPerSecond: pictures / span,
        cpuPerPicture: pictures ? cpuTree / pictures : NaN,
        cpuMainPerPicture: pictures ? cpuMain / pictures : NaN,
        bytesPerPicture: pictures ? (m1.bytes - m0.bytes) / pictures : NaN,
        updatesPerSecond: packetCount / span,
        picturesDrawnPerSecond: completePictures(draws, area) / span,
        cpuShare: cpuTree / (m1.t - m0.t),
        cpuMainShare: cpuMain / (m1.t - m0.t),
      };
    });
  } finally {
    if (envr) await envr.stop();
    await x.stop();
  }
}

// ---- the agent's idle memory, as bench/e2e/startup measures it ----------------------------

async function startupMemory() {
  const x = await startDisplay();
  try {
    const env = { ...process.env, DISPLAY: x.display };
    const run = new Proc(
      "startup",
      process.execPath,
      [join(here, "../e2e/startup/run.mjs"), "--runs", String(ROUNDS), "--idle-ms", String(STARTUP_IDLE_MS), "--no-streaming"],
      env,
    );
    if (!(await run.waitExit(120000 + ROUNDS * 4 * STARTUP_IDLE_MS))) await run.stop();
    if (run.exited?.code !== 0) throw new Error(`bench/e2e/startup/run.mjs failed:\n${run.tail}`);
    const rounds = run.lines
      .map((l) => /^round \d+: bare .*?PSS ([\d.]+) MiB \(alone ([\d.]+)\).*?; agent .*?PSS ([\d.]+) MiB \(alone ([\d.]+)\)/.exec(l))
      .filter(Boolean)
      .map((m) => ({ bare: Number(m[1]), bareAlone: Number(m[2]), agent: Number(m[3]), agentAlone: Number(m[4]) }));
    if (rounds.length === 0) throw new Error(`no round in bench/e2e/startup/run.mjs's output:\n${run.tail}`);
    for (const line of run.lines.filter((l) => l.startsWith("round "))) console.log(`bench/e2e/startup ${line}`);
    return rounds;
  } finally {
    await x.stop();
  }
}

// ---- the table ----------------------------------------------------------------------------

function printTable(results, memory) {
  const f = (x, digits) => (Number.isFinite(x) ? x.toFixed(digits) : "n/a");
  const stats = (xs) => {
    const s = sorted(xs.filter(Number.isFinite));
    return s.length ? [s[0], s[Math.floor((s.length - 1) / 2)], s[s.length - 1]] : [NaN, NaN, NaN];
  };
  const ratioText = (xs, base) => {
    const [lo, mid, hi] = stats(xs.map((x, i) => x / base[i]));
    return `${f(mid, 2).padStart(6)} (${f(lo, 2)}–${f(hi, 2)})`;
  };
  const header = `${"".padEnd(42)}${"min".padStart(9)}${"median".padStart(9)}${"max".padStart(9)}   ${"÷ x11vnc, median (min–max)".padEnd(28)}÷ x0vncserver`;
  console.log(header);
  const row = (label, xs, digits, base) => {
    const [lo, mid, hi] = stats(xs);
    console.log(
      `${label.padEnd(42)}${f(lo, digits).padStart(9)}${f(mid, digits).padStart(9)}${f(hi, digits).padStart(9)}   ${ratioText(xs, base.x11vnc).padEnd(28)}${ratioText(xs, base.x0vncserver)}`,
    );
  };
  const figure = (title, key, digits, agentRows = [[key, "agent"]]) => {
    console.log(title);
    const base = { x11vnc: results.x11vnc.map((r) => r[key]), x0vncserver: results.x0vncserver.map((r) => r[key]) };
    for (const [k, label] of agentRows)
      row(
        `  ${label}`,
        results.agent.map((r) => r[k]),
        digits,
        base,
      );
    for (const s of ["x11vnc", "x0vncserver"])
      row(
        `  ${s}`,
        results[s].map((r) => r[key]),
        digits,
        base,
      );
  };
  figure("key → picture p50 (ms)", "keyP50", 1);
  figure("complete pictures/s of the 512×448 area (the painter redraws it 62.5 times/s at most)", "picturesPerSecond", 1);
  figure("server CPU per picture (ms)", "cpuPerPicture", 2, [
    ["cpuPerPicture", "agent, process tree"],
    ["cpuMainPerPicture", "agent, main process"],
  ]);
  figure("bytes per picture", "bytesPerPicture", 0);
  // Memory: the agent's rounds from bench/e2e/startup, the servers' from ours.
  const vncPss = (s, key = "idlePssKiB") => results[s].map((r) => r[key] / 1024);
  const pair = (xs, n) => Array.from({ length: n }, (_, i) => xs[i % xs.length]);
  const n = Math.max(memory.length, ROUNDS);
  const base = { x11vnc: pair(vncPss("x11vnc"), n), x0vncserver: pair(vncPss("x0vncserver"), n) };
  console.log(
    "idle PSS (MiB; the agent's process tree and the bare Qt WebEngine program as bench/e2e/startup measures them, no session; ratios to the servers without a client)",
  );
  row(
    "  agent, process tree",
    pair(
      memory.map((m) => m.agent),
      n,
    ),
    1,
    base,
  );
  row(
    "  bare Qt WebEngine program",
    pair(
      memory.map((m) => m.bare),
      n,
    ),
    1,
    base,
  );
  row("  x11vnc (no client)", base.x11vnc, 1, base);
  row("  x0vncserver (no client)", base.x0vncserver, 1, base);
  row("  x11vnc (a client, the screen still)", pair(vncPss("x11vnc", "clientPssKiB"), n), 1, base);
  row("  x0vncserver (a client, the screen still)", pair(vncPss("x0vncserver", "clientPssKiB"), n), 1, base);
  const ratio = (key, bareKey) => {
    const [lo, mid, hi] = stats(memory.map((m) => m[key] / m[bareKey]));
    return `median ${f(mid, 2)} (${f(lo, 2)}–${f(hi, 2)})`;
  };
  console.log(
    `  agent ÷ bare Qt WebEngine program: PSS ${ratio("agent", "bare")}; the trees' PSS alone (bench/e2e/startup's figure that does not drift with other web engines on the machine) ${ratio("agentAlone", "bareAlone")}`,
  );
}

async function main() {
  console.log(
    `peer benchmark (${opt.brief ? "brief" : "full"}): ${ROUNDS} round(s), ${KEYS} keys and ${SECONDS} s of the animated area per server and round; ` +
      `load average ${load()}`,
  );
  const results = { agent: [], x11vnc: [], x0vncserver: [] };
  for (let i = 0; i < ROUNDS; i++) {
    for (const name of SERVERS) {
      const r = name === "agent" ? await agentRound() : await vncRound(name);
      results[name].push(r);
      console.log(
        `round ${i + 1} ${name.padEnd(11)} key → picture p50 ${r.keyP50.toFixed(1)} ms (${r.trials} trials${r.missed ? `, ${r.missed} without a picture` : ""}); ` +
          `${r.picturesPerSecond.toFixed(1)} pictures/s (${r.updatesPerSecond.toFixed(1)} ${name === "agent" ? `packets/s; drawn by the viewer ${r.picturesDrawnPerSecond.toFixed(1)} pictures/s` : "updates/s"}); ` +
          `CPU ${r.cpuPerPicture.toFixed(2)} ms/picture${name === "agent" ? ` (main ${r.cpuMainPerPicture.toFixed(2)})` : ""}, ` +
          `${(r.cpuShare * 100).toFixed(0)}% of a core${name === "agent" ? ` (main ${(r.cpuMainShare * 100).toFixed(0)}%)` : ""}; ` +
          `${Math.round(r.bytesPerPicture)} bytes/picture${r.kinds ? ` (rectangles by kind: ${r.kinds})` : ""}; load ${load()}`,
      );
      if (r.trials === 0) throw new Error(`${name}: no key reached the picture`);
    }
  }
  const memory = await startupMemory();
  console.log(`\nover ${ROUNDS} round(s); ${execFileSync("nproc").toString().trim()} cores, load average ${load()}`);
  printTable(results, memory);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
