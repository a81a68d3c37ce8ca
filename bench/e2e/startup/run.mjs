// The agent's start-up and memory against a bare Qt WebEngine program (one
// window, one empty page, built here from the same Qt), started by run.sh
// inside a private network namespace and X display.
//
// Start-up, per program: process start → its window mapped (X MapNotify of a
// window whose _NET_WM_PID is the process) → page loaded (the load event of
// the page, the agent's main page, read from the page's navigation timing).
// Memory: PSS and RSS summed over the whole process tree (the web engine's
// zygotes, renderers and GPU process included) from /proc/PID/smaps_rollup,
// idle (a few seconds after the page loaded, no session) and, for the agent,
// streaming (a live session with the development server and the viewer,
// while an X client keeps changing part of the screen). Beside PSS, the
// tree's PSS "alone" (see aloneKiB), which does not drift with the other
// web engines on the machine. Both programs run
// with the engine's DevTools port on loopback, which is how the page-loaded
// time is read; the DevTools connections are closed before memory is read.
//
// Rounds alternate the two programs; every figure is printed with its
// min/median/max over the rounds, and ratios are taken per round. Never
// fails on a number, only when a program does not start or a page does not
// load.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { DevToolsPage, freePort, sleep } from "../../../tools/devtools.mjs";
import { processTree } from "../../../tools/e2e/process-tree.mjs";

const { values: opt } = parseArgs({
  options: {
    runs: { type: "string", default: "3" },
    "idle-ms": { type: "string", default: "5000" },
    "stream-ms": { type: "string", default: "8000" },
    streaming: { type: "boolean", default: true },
  },
  allowNegative: true,
});
const RUNS = Number(opt.runs);
const IDLE_MS = Number(opt["idle-ms"]);
const STREAM_MS = Number(opt["stream-ms"]);

const now = () => performance.timeOrigin + performance.now();

function need(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
}

// ---- the process tree's memory ------------------------------------------------

// PSS divides a shared page among every process that maps it, on the whole
// machine: with other web engines running (other tests, other programs),
// the library pages of Qt WebEngine count less, and the figure drifts with
// what else runs. The tree's own share, as if it ran alone: anonymous and
// shared-memory pages by their PSS (only the tree's processes map them,
// apart from MIT-SHM segments shared with the X server), and every resident
// page of a mapped file once for the tree (the largest resident part of
// that mapping in any of its processes; a lower bound when two processes
// touch different pages of it).
function aloneKiB(pids) {
  let own = 0;
  const fileMax = new Map();
  for (const pid of pids) {
    let text;
    try {
      text = readFileSync(`/proc/${pid}/smaps`, "utf8");
    } catch {
      continue;
    }
    let key = null;
    let rss = 0;
    let pss = 0;
    let anon = 0;
    const flush = () => {
      if (key === null) return;
      const file = key.path.startsWith("/") && !key.path.endsWith("(deleted)") && !key.path.startsWith("/dev/shm/") && !key.path.startsWith("/memfd:");
      if (file && rss > 0) {
        // Copied-on-write pages of a file mapping are the process's own.
        own += (pss * anon) / rss;
        const k = `${key.path}@${key.offset}`;
        fileMax.set(k, Math.max(fileMax.get(k) ?? 0, rss - anon));
      } else {
        own += pss;
      }
    };
    for (const line of text.split("\n")) {
      const m = /^[0-9a-f]+-[0-9a-f]+ \S+ ([0-9a-f]+) \S+ \S+\s*(.*)$/.exec(line);
      if (m) {
        flush();
        key = { offset: m[1], path: m[2] };
        rss = pss = anon = 0;
      } else if (line.startsWith("Rss:")) rss = Number(line.split(/\s+/)[1]);
      else if (line.startsWith("Pss:")) pss = Number(line.split(/\s+/)[1]);
      else if (line.startsWith("Anonymous:")) anon = Number(line.split(/\s+/)[1]);
    }
    flush();
  }
  let files = 0;
  for (const v of fileMax.values()) files += v;
  return Math.round(own + files);
}

/** {pssKiB, rssKiB, aloneKiB, processes} of the tree below (and with) root. */
function treeMemory(root) {
  let pss = 0;
  let rss = 0;
  const alive = [];
  for (const pid of processTree(root)) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      pss += Number(/^Pss:\s+(\d+) kB/m.exec(text)?.[1] ?? 0);
      rss += Number(/^Rss:\s+(\d+) kB/m.exec(text)?.[1] ?? 0);
      alive.push(pid);
    } catch {
      // a process without an address space (a zombie) or gone
    }
  }
  return { pssKiB: pss, rssKiB: rss, aloneKiB: aloneKiB(alive), processes: alive.length };
}

/** The median of `count` samples `every` ms apart. */
async function sampleMemory(root, count = 3, every = 500) {
  const samples = [];
  for (let i = 0; i < count; i++) {
    if (i) await sleep(every);
    samples.push(treeMemory(root));
  }
  const mid = (key) => samples.map((s) => s[key]).sort((a, b) => a - b)[Math.floor(samples.length / 2)];
  return { pssKiB: mid("pssKiB"), rssKiB: mid("rssKiB"), aloneKiB: mid("aloneKiB"), processes: mid("processes") };
}

// ---- window mapping -------------------------------------------------------------

function startMapWatch() {
  const child = spawn(need("KESTOVA_MAP_WATCH"), [], { stdio: ["ignore", "pipe", "inherit"] });
  const watch = { child, maps: [], waiters: new Set() };
  let rest = "";
  child.stdout.on("data", (chunk) => {
    rest += chunk.toString();
    const lines = rest.split("\n");
    rest = lines.pop();
    for (const line of lines) {
      if (line === "ready") watch.ready = true;
      const m = /^map (\S+) (\d+) ([\d.]+)$/.exec(line);
      if (m) watch.maps.push({ window: m[1], pid: Number(m[2]), at: Number(m[3]) });
    }
    for (const w of watch.waiters) w();
  });
  watch.until = (fn, what, timeout = 30000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const v = fn();
        if (v) finish(null, v);
        else if (child.exitCode !== null) finish(new Error(`the map watcher exited before ${what}`));
      };
      const timer = setTimeout(() => finish(new Error(`timed out waiting for ${what}`)), timeout);
      const finish = (err, v) => {
        clearTimeout(timer);
        watch.waiters.delete(check);
        if (err) reject(err);
        else resolve(v);
      };
      watch.waiters.add(check);
      check();
    });
  return watch.until(() => watch.ready, "the map watcher").then(() => watch);
}

// ---- one start of a program -----------------------------------------------------

async function pageTarget(port, matches, deadline) {
  while (now() < deadline) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/list`);
      const target = (await res.json()).find((t) => t.type === "page" && matches(t.url));
      if (target) return target;
    } catch {
      // the port is not open yet
    }
    await sleep(20);
  }
  throw new Error("the page did not appear on the DevTools port");
}

// The page's load event on the wall clock, once it has happened.
const LOAD_END = `(() => {
  const n = performance.getEntriesByType('navigation')[0];
  return n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : 0;
})()`;

/** Starts a program, times it to its window and its page, lets it idle and reads its memory. */
async function startOnce(watch, { name, binary, matches }) {
  const base = mkdtempSync(join(tmpdir(), "kestova-startup-bench-"));
  const runtime = join(base, "run");
  mkdirSync(runtime, { mode: 0o700 });
  mkdirSync(join(base, "home"));
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: join(base, "home"),
    XDG_RUNTIME_DIR: runtime,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  };
  const started = now();
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-4000)));
  try {
    const mapped = await watch.until(() => watch.maps.find((m) => m.pid === child.pid), `${name}'s window`);
    const deadline = now() + 30000;
    const target = await pageTarget(port, matches, deadline);
    const page = await new DevToolsPage(target.webSocketDebuggerUrl).open();
    let loaded = 0;
    try {
      while (!(loaded = await page.evaluate(LOAD_END))) {
        if (now() > deadline) throw new Error(`${name}'s page did not load`);
        await sleep(20);
      }
    } finally {
      page.close();
    }
    await sleep(IDLE_MS);
    const idle = await sampleMemory(child.pid);
    return { mappedMs: mapped.at - started, loadedMs: loaded - started, idle };
  } catch (e) {
    throw new Error(`${name}: ${e.message}\n${stderr}`);
  } finally {
    await stop(child);
    rmSync(base, { recursive: true, force: true });
  }
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  const t = setTimeout(() => child.kill("SIGKILL"), 3000);
  await gone;
  clearTimeout(t);
}

// ---- the agent streaming ----------------------------------------------------------

async function streamingOnce() {
  const { goLive, startEnvironment, viewerState, waitFor } = await import("../../../tools/e2e/harness.mjs");
  const envr = await startEnvironment();
  try {
    return await envr.withDump(async () => {
      const probe = envr.spawn("xprobe", need("KESTOVA_XPROBE"), ["soak", "1240", "520", "480", "320"]);
      await probe.waitLine(/^ready /);
      await goLive(envr);
      await envr.viewer.bringToFront();
      await waitFor(async () => (await viewerState(envr)).frames.drawn > 0, "a first frame in the viewer", 30000);
      for (const c of [envr.main]) c.close();
      const drawnBefore = (await viewerState(envr)).frames.drawn;
      const from = now();
      await sleep(STREAM_MS);
      const memory = await sampleMemory(envr.agent.child.pid);
      const drawn = (await viewerState(envr)).frames.drawn - drawnBefore;
      return { ...memory, framesPerSecond: (drawn * 1000) / (now() - from) };
    });
  } finally {
    await envr.stop();
  }
}

// ---- figures ------------------------------------------------------------------------

const stats = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return { min: v[0], median: v[Math.floor((v.length - 1) / 2)], max: v[v.length - 1] };
};
const line = (label, values, unit, digits) => {
  const s = stats(values);
  const f = (x) => x.toFixed(digits);
  console.log(`${label.padEnd(34)} min ${f(s.min)}  median ${f(s.median)}  max ${f(s.max)} ${unit}`);
};
const mib = (kib) => kib / 1024;

async function main() {
  const agent = { name: "agent", binary: need("KESTOVA_AGENT"), matches: (url) => url === "agent://localhost/index.html" };
  const bare = { name: "bare", binary: need("KESTOVA_BARE_WEBENGINE"), matches: (url) => url.startsWith("data:") };
  const watch = await startMapWatch();
  const rounds = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      const b = await startOnce(watch, bare);
      const a = await startOnce(watch, agent);
      rounds.push({ bare: b, agent: a });
      console.log(
        `round ${i + 1}: bare mapped ${b.mappedMs.toFixed(0)} ms, loaded ${b.loadedMs.toFixed(0)} ms, ` +
          `PSS ${mib(b.idle.pssKiB).toFixed(1)} MiB (alone ${mib(b.idle.aloneKiB).toFixed(1)}), RSS ${mib(b.idle.rssKiB).toFixed(1)} MiB (${b.idle.processes} processes); ` +
          `agent mapped ${a.mappedMs.toFixed(0)} ms, loaded ${a.loadedMs.toFixed(0)} ms, ` +
          `PSS ${mib(a.idle.pssKiB).toFixed(1)} MiB (alone ${mib(a.idle.aloneKiB).toFixed(1)}), RSS ${mib(a.idle.rssKiB).toFixed(1)} MiB (${a.idle.processes} processes)`,
      );
    }
  } finally {
    watch.child.kill("SIGTERM");
  }
  const streaming = [];
  if (opt.streaming) {
    for (let i = 0; i < RUNS; i++) {
      const s = await streamingOnce();
      streaming.push(s);
      console.log(
        `streaming ${i + 1}: agent PSS ${mib(s.pssKiB).toFixed(1)} MiB (alone ${mib(s.aloneKiB).toFixed(1)}), RSS ${mib(s.rssKiB).toFixed(1)} MiB ` +
          `(${s.processes} processes), ${s.framesPerSecond.toFixed(1)} frames/s in the viewer`,
      );
    }
  }

  console.log(`\nstart-up and memory over ${RUNS} rounds (idle ${IDLE_MS} ms after the page loaded):`);
  line("bare: window mapped", rounds.map((r) => r.bare.mappedMs), "ms", 0);
  line("bare: page loaded", rounds.map((r) => r.bare.loadedMs), "ms", 0);
  line("agent: window mapped", rounds.map((r) => r.agent.mappedMs), "ms", 0);
  line("agent: page loaded", rounds.map((r) => r.agent.loadedMs), "ms", 0);
  line("bare idle PSS", rounds.map((r) => mib(r.bare.idle.pssKiB)), "MiB", 1);
  line("bare idle RSS", rounds.map((r) => mib(r.bare.idle.rssKiB)), "MiB", 1);
  line("agent idle PSS", rounds.map((r) => mib(r.agent.idle.pssKiB)), "MiB", 1);
  line("agent idle RSS", rounds.map((r) => mib(r.agent.idle.rssKiB)), "MiB", 1);
  line("bare idle PSS alone", rounds.map((r) => mib(r.bare.idle.aloneKiB)), "MiB", 1);
  line("agent idle PSS alone", rounds.map((r) => mib(r.agent.idle.aloneKiB)), "MiB", 1);
  line("ratio: window mapped agent ÷ bare", rounds.map((r) => r.agent.mappedMs / r.bare.mappedMs), "", 2);
  line("ratio: page loaded agent ÷ bare", rounds.map((r) => r.agent.loadedMs / r.bare.loadedMs), "(goal ≤ 1.2)", 2);
  line("ratio: idle PSS agent ÷ bare", rounds.map((r) => r.agent.idle.pssKiB / r.bare.idle.pssKiB), "(goal ≤ 1.15)", 2);
  line("ratio: idle RSS agent ÷ bare", rounds.map((r) => r.agent.idle.rssKiB / r.bare.idle.rssKiB), "", 2);
  line("ratio: idle PSS alone agent ÷ bare", rounds.map((r) => r.agent.idle.aloneKiB / r.bare.idle.aloneKiB), "(goal ≤ 1.15)", 2);
  if (streaming.length) {
    // Each streaming figure against the bare program's idle figure of its round.
    const barePss = (i) => rounds[i % rounds.length].bare.idle.pssKiB;
    const bareRss = (i) => rounds[i % rounds.length].bare.idle.rssKiB;
    line("agent streaming PSS", streaming.map((s) => mib(s.pssKiB)), "MiB", 1);
    line("agent streaming RSS", streaming.map((s) => mib(s.rssKiB)), "MiB", 1);
    line("ratio: streaming PSS agent ÷ bare", streaming.map((s, i) => s.pssKiB / barePss(i)), "", 2);
    line("ratio: streaming RSS agent ÷ bare", streaming.map((s, i) => s.rssKiB / bareRss(i)), "", 2);
    const bareAlone = (i) => rounds[i % rounds.length].bare.idle.aloneKiB;
    line("ratio: streaming PSS alone agent ÷ bare", streaming.map((s, i) => s.aloneKiB / bareAlone(i)), "", 2);
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
