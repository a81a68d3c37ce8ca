// The end-to-end environment: inside the private network namespace and the
// private X display that the CTest command made (in-netns.sh, with-xvfb), it
// starts a window manager, the development server, the real agent with its
// DevTools port on loopback, and headless Chromium with the viewer page. Every
// process it starts is stopped by stop().

import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { DevToolsPage, freePort, sleep } from "../devtools.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const repo = join(here, "..", "..");
/** The address peers meet on inside the namespace. */
export const MEET_ADDRESS = "192.0.2.1";

export { sleep };

/** Polls fn until it returns a truthy value; throws with `what` after timeout ms. */
export async function waitFor(fn, what, timeout = 15000, interval = 100) {
  const start = Date.now();
  const end = start + timeout;
  let last;
  for (;;) {
    try {
      const value = await fn();
      if (value) {
        if (process.env.KESTOVA_E2E_TRACE) process.stderr.write(`e2e: ${what}: ${Date.now() - start} ms\n`);
        return value;
      }
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message ?? last}` : ""}`);
    await sleep(interval);
  }
}

/** The support host the agent was built with ("host[:port]") and its port. */
export function supportHost() {
  const host = process.env.KESTOVA_SUPPORT_HOST || "localhost:8443";
  const m = /^(localhost|127\.0\.0\.1|192\.0\.2\.1)(?::(\d+))?$/.exec(host);
  if (!m)
    throw new Error(
      `the agent is built for the support host ${host}; the end-to-end tests need the development server's loopback host (localhost[:port])`,
    );
  return { host, port: m[2] ? Number(m[2]) : 443 };
}

class Proc {
  constructor(name, cmd, args, options = {}) {
    this.name = name;
    this.output = "";
    this.lines = [];
    this.exited = null;
    this.child = spawn(cmd, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
    const take = (chunk) => {
      const text = chunk.toString("utf8");
      this.output += text;
      if (this.output.length > 400_000) this.output = this.output.slice(-200_000);
      for (const line of text.split("\n")) if (line) this.lines.push(line);
      for (const w of this.waiters) w();
    };
    this.waiters = new Set();
    this.child.stdout.on("data", take);
    this.child.stderr.on("data", take);
    this.child.on("exit", (code, signal) => {
      this.exited = { code, signal };
      for (const w of this.waiters) w();
    });
    this.child.on("error", (e) => {
      this.exited = { code: -1, signal: String(e) };
      for (const w of this.waiters) w();
    });
  }

  /** Waits for an output line that matches re; returns the match. */
  waitLine(re, timeout = 15000, from = 0) {
    return new Promise((resolve, reject) => {
      const check = () => {
        for (let i = from; i < this.lines.length; i++) {
          const m = re.exec(this.lines[i]);
          if (m) return finish(null, m);
        }
        if (this.exited)
          finish(new Error(`${this.name} exited (${JSON.stringify(this.exited)}) before ${re}:\n${this.output.slice(-3000)}`));
      };
      const timer = setTimeout(
        () => finish(new Error(`${this.name}: no line ${re} within ${timeout} ms:\n${this.output.slice(-3000)}`)),
        timeout,
      );
      const finish = (err, value) => {
        clearTimeout(timer);
        this.waiters.delete(check);
        if (err) reject(err);
        else resolve(value);
      };
      this.waiters.add(check);
      check();
    });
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

function getJson(url) {
  return new Promise((resolve, reject) => {
    httpRequest(url, (res) => {
      let body = "";
      res.on("data", (c) => (body += c));
      res.on("end", () => {
        try {
          resolve(JSON.parse(body));
        } catch (e) {
          reject(e);
        }
      });
    })
      .on("error", reject)
      .end();
  });
}

/** Expressions that read the agent's main page as the customer sees it. */
export const mainPage = {
  read: `(() => {
    const t = (sel) => document.querySelector(sel)?.textContent ?? null;
    return {
      code: t(".code-panel .code"),
      status: t(".code-panel .hint"),
      live: Boolean(document.querySelector(".live-banner")),
      buttons: [...document.querySelectorAll(".actions button")].map((b) => ({ text: b.textContent.trim(), disabled: b.disabled })),
      chat: [...document.querySelectorAll(".chat-log .bubble-row")].map((r) => ({ mine: r.classList.contains("mine"), text: r.querySelector(".bubble")?.textContent ?? "" })),
      chatOpen: Boolean(document.querySelector(".chat")),
      update: (() => {
        const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "새 버전 내려받기");
        const section = b?.closest(".update");
        return section ? { className: section.className, text: section.textContent } : null;
      })(),
    };
  })()`,
  click: (text) => `(() => {
    const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(text)});
    if (!b || b.disabled) return false;
    b.click();
    return true;
  })()`,
};

/**
 * Records the peers and data channels that the agent's page creates, so the
 * test can read their states. Evaluated in the page before the session starts.
 */
export const peerProbe = `(() => {
  if (window.__kestovaProbe) return true;
  const probe = { peers: [], channels: [] };
  window.__kestovaProbe = probe;
  const Base = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Base {
    constructor(config) {
      super(config);
      probe.peers.push(this);
    }
    createDataChannel(label, options) {
      const channel = super.createDataChannel(label, options);
      probe.channels.push(channel);
      return channel;
    }
  };
  return true;
})()`;

export const probeState = `(() => {
  const p = window.__kestovaProbe;
  if (!p) return null;
  const last = p.peers[p.peers.length - 1];
  return {
    peers: p.peers.length,
    connectionState: last ? last.connectionState : null,
    channels: p.channels.map((c) => ({ label: c.label, state: c.readyState })),
  };
})()`;

async function startAgent(env, procs, clients, agentArgs) {
  const devtoolsPort = await freePort();
  const agentEnv = { env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${devtoolsPort}` } };
  // KESTOVA_E2E_GDB=1 runs the agent under gdb, which prints a backtrace when it crashes.
  const agent = process.env.KESTOVA_E2E_GDB
    ? new Proc(
        "agent",
        "gdb",
        ["-q", "-batch", "-ex", "run", "-ex", "thread apply all bt 20", "--args", process.env.KESTOVA_AGENT, ...agentArgs],
        agentEnv,
      )
    : new Proc("agent", process.env.KESTOVA_AGENT, agentArgs, agentEnv);
  procs.push(agent);
  const targets = await waitFor(
    async () => {
      const list = await getJson(`http://127.0.0.1:${devtoolsPort}/json/list`);
      // The hidden windows' pages start loading once the main page has loaded.
      const pages = list.filter((t) => t.type === "page");
      const loading = (name) => pages.some((t) => t.url === `agent://localhost/${name}`);
      return pages.length >= 3 && ["index.html", "overlay.html", "toast.html"].every(loading) ? list : null;
    },
    `the agent's three pages on DevTools port ${devtoolsPort}`,
    20000,
    150,
  ).catch((e) => {
    throw new Error(`${e.message}\nagent output:\n${agent.output.slice(-3000)}`);
  });
  const path = (t) => new URL(t.url).pathname.replace(/^\//, "");
  const pageTarget = (name) => {
    const t = targets.find((t) => t.type === "page" && (path(t) === name || (name === "index.html" && path(t) === "")));
    if (!t) throw new Error(`no agent page ${name} in ${targets.map((t) => t.url).join(", ")}`);
    return t;
  };
  const page = async (name) => {
    const c = await new DevToolsPage(pageTarget(name).webSocketDebuggerUrl).open();
    clients.push(c);
    return c;
  };
  const main = await page("index.html");
  await waitFor(
    () => main.evaluate("document.readyState === 'complete' && Boolean(document.querySelector('.code-panel'))"),
    "the main view",
  );
  return { agent, main, page };
}

export async function startEnvironment(options = {}) {
  if (!process.env.DISPLAY) throw new Error("no DISPLAY: run under scripts/with-xvfb");
  const agentPath = process.env.KESTOVA_AGENT;
  const tmp = mkdtempSync(join(tmpdir(), "kestova-e2e-"));
  const home = join(tmp, "home");
  const certDir = join(tmp, "cert");
  const procs = [];
  let browser = null;
  const clients = [];
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(tmp, "run"),
    TMPDIR: join(tmp, "run"),
  };
  mkdirSync(join(tmp, "run"), { mode: 0o700 });

  const stop = async () => {
    for (const c of clients) c.close();
    if (browser) await browser.close().catch(() => {});
    for (const p of procs.reverse()) await p.stop();
    if (!process.env.KESTOVA_E2E_KEEP) rmSync(tmp, { recursive: true, force: true });
  };

  try {
    execFileSync(join(repo, "tools/devserver/make-cert.sh"), [certDir, "--nss", home], { stdio: "pipe" });
    const ca = readFileSync(join(certDir, "cert.pem"));

    if (options.windowManager !== false) {
      const wm = new Proc("openbox", "openbox", ["--sm-disable"], { env });
      procs.push(wm);
      await waitFor(() => /window id/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]).toString()), "the window manager");
      const comp = new Proc("xcompmgr", "xcompmgr", [], { env });
      procs.push(comp);
    }

    const { host, port } = supportHost();
    const latestArgs = options.latest ? ["--latest", JSON.stringify(options.latest)] : [];
    const server = new Proc(
      "devserver",
      process.execPath,
      [join(repo, "tools/devserver/server.mjs"), "--cert", certDir, "--host", "::", "--port", String(port), ...latestArgs],
      { env },
    );
    procs.push(server);
    await server.waitLine(/"listening"/, 10000);

    const api = (method, path, body) =>
      new Promise((resolve, reject) => {
        const req = request(
          { host: "127.0.0.1", port, path, method, ca, servername: "localhost", headers: { "content-type": "application/json" } },
          (res) => {
            let text = "";
            res.on("data", (c) => (text += c));
            res.on("end", () => {
              try {
                resolve(JSON.parse(text));
              } catch (e) {
                reject(e);
              }
            });
          },
        );
        req.on("error", reject);
        req.end(body === undefined ? undefined : JSON.stringify(body));
      });

    const xprobe = process.env.KESTOVA_XPROBE;
    let agent = null;
    let main = null;
    let page = null;
    if (options.agent !== false) {
      if (!agentPath) throw new Error("KESTOVA_AGENT (the agent executable) is not set");
      ({ agent, main, page } = await startAgent(env, procs, clients, options.agentArgs ?? []));
    }

    const launchArgs = [
      "--disable-background-networking",
      "--disable-renderer-backgrounding",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-features=WebRtcHideLocalIpsWithMdns",
      "--no-first-run",
      "--disable-dev-shm-usage",
    ];
    if (process.getuid?.() === 0) launchArgs.push("--no-sandbox");
    // options.browser: another executable that starts Chromium (the soak's
    // wrapper that runs it in the namespace behind its shaped link).
    browser = await chromium.launch({ executablePath: options.browser ?? "/usr/bin/chromium", headless: true, args: launchArgs, env });
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const viewer = await context.newPage();
    const viewerUrl = `https://${MEET_ADDRESS}:${port}/`;

    const envr = {
      tmp,
      home,
      host,
      port,
      viewerUrl,
      api,
      agent,
      server,
      main,
      page,
      viewer,
      context,
      procs,
      xprobe,
      /** Starts a further process that stop() ends. */
      spawn(name, cmd, args, extra = {}) {
        const p = new Proc(name, cmd, args, { env, ...extra });
        procs.push(p);
        return p;
      },
      stop,
      /** Runs a test body; on failure writes the last output of every process to stderr first. */
      async withDump(body) {
        try {
          return await body();
        } catch (e) {
          for (const p of procs)
            process.stderr.write(
              `---- ${p.name} (${p.exited ? `exited: ${JSON.stringify(p.exited)}` : "running"}), last characters of output:\n${p.output.slice(-Number(process.env.KESTOVA_E2E_DUMP_CHARS || 4000))}\n`,
            );
          throw e;
        }
      },
      writeFile: (name, text) => writeFileSync(join(tmp, name), text),
      /** Stops the running agent (if any) and starts a fresh one; sets agent, main and page. */
      async launchAgent(args = options.agentArgs ?? []) {
        if (envr.agent) {
          for (const c of clients.splice(0)) c.close();
          await envr.agent.stop();
          procs.splice(procs.indexOf(envr.agent), 1);
        }
        if (!agentPath) throw new Error("KESTOVA_AGENT (the agent executable) is not set");
        Object.assign(envr, await startAgent(env, procs, clients, args));
        return envr;
      },
    };
    return envr;
  } catch (e) {
    await stop();
    throw e;
  }
}

/** Reads a binary PPM (P6, maxval 255): {width, height, at(x, y) -> [r, g, b]}. */
export function readPpm(buffer) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(buffer.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("not a P6 image");
  const width = Number(header[1]);
  const height = Number(header[2]);
  const offset = header[0].length;
  return {
    width,
    height,
    at(x, y) {
      const i = offset + (y * width + x) * 3;
      return [buffer[i], buffer[i + 1], buffer[i + 2]];
    },
  };
}

/** A picture of part of the X display, taken with the probe client. */
export function snapDisplay(x, y, width, height) {
  const probe = process.env.KESTOVA_XPROBE;
  if (!probe) throw new Error("KESTOVA_XPROBE (the X probe client) is not set");
  return readPpm(execFileSync(probe, ["snap", String(x), String(y), String(width), String(height)], { maxBuffer: 64 << 20 }));
}

/** Opens the viewer, joins with the agent's current access code and returns the code. */
export async function joinWithCode(envr, who = { org: "Kestova", name: "테스트" }) {
  const page = envr.viewer;
  await page.goto(envr.viewerUrl);
  const code = await waitFor(async () => {
    const v = await envr.main.evaluate(mainPage.read);
    const digits = (v.code ?? "").replace(/\D/g, "");
    return digits.length === 8 ? digits : null;
  }, "an access code in the agent's page");
  await page.fill("#code", code);
  await page.fill("#org", who.org);
  await page.fill("#name", who.name);
  await page.click("#join");
  return code;
}

export const viewerState = (envr) => envr.viewer.evaluate(() => JSON.parse(JSON.stringify(window.kestovaViewer.state)));

export async function sessionOf(envr, code) {
  const snap = await envr.api("GET", "/api/dev/sessions");
  return [...snap.sessions, ...snap.finished].reverse().find((s) => s.code === code) ?? null;
}

/** Starts the agent's session, joins from the viewer and approves: resolves when "frames" is open on both sides. */
export async function goLive(envr) {
  await envr.main.evaluate(peerProbe);
  await waitFor(() => envr.main.evaluate(mainPage.click("지원 받기")), 'the "지원 받기" button');
  const code = await joinWithCode(envr);
  await waitFor(
    async () => (await envr.main.evaluate(mainPage.read)).buttons.some((b) => b.text === "접속 승인"),
    "the join request in the agent's page",
  );
  await waitFor(() => envr.main.evaluate(mainPage.click("접속 승인")), 'pressing "접속 승인"');
  await waitFor(async () => (await viewerState(envr)).channelStates.frames === "open", "the frames channel open in the viewer", 20000);
  return code;
}
