// One scenario against the real agent under the test's X display:
//   node tools/qt-tests/run.mjs SCENARIO
// KESTOVA_AGENT names the executable. Each scenario starts its own agent
// with private directories and stops everything it started.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { Agent, rootPixel, sleep, until, windowInfo, windowsTitled, xdotool } from "./agent.mjs";
import { scenarios as bridgeFaults } from "./scenarios/bridge-faults.mjs";
import { frameworkCommands } from "./scenarios/framework-commands.mjs";
import { hostProcess } from "./scenarios/host-process.mjs";
import { overlayReshow } from "./scenarios/overlay-reshow.mjs";
import { securityScenarios } from "./scenarios/security.mjs";

const MAIN_TITLE = "Kestova — 고객 에이전트";
const TICKET = "ticket-0123456789abcdef";

// Records what the native side delivers to a page, beneath its web channel.
const RECORD_TRANSPORT = `(() => {
  const t = qt.webChannelTransport;
  window.__delivered = [];
  const original = t.onmessage;
  t.onmessage = (m) => { window.__delivered.push(typeof m.data === 'string' ? m.data : JSON.stringify(m.data)); original.call(t, m); };
  return true;
})()`;

const listenIn = (page, event) =>
  page.withHost(`window.__got = window.__got ?? {}; window.__got[${JSON.stringify(event)}] = [];
    await host.listen(${JSON.stringify(event)}, (e) => window.__got[${JSON.stringify(event)}].push(e.payload)); return true;`);
const gotIn = (page, event) => page.evaluate(`(window.__got ?? {})[${JSON.stringify(event)}] ?? []`);

const scenarios = {
  ...bridgeFaults,
  ...hostProcess,
  ...frameworkCommands,
  ...overlayReshow,
  async windows(agent) {
    const rows = [
      { title: MAIN_TITLE, width: 420, height: 640, mapped: true },
      { title: "Kestova 표시", width: 800, height: 600, mapped: false },
      { title: "Kestova 채팅", width: 360, height: 128, mapped: false },
    ];
    for (const row of rows) {
      await until(`${row.title} in its start state`, () => windowInfo(row.title).mapped === row.mapped);
      const w = windowInfo(row.title);
      assert.deepEqual({ title: row.title, width: w.width, height: w.height, mapped: w.mapped }, row);
      assert.equal(windowsTitled(row.title), 1, `one window titled ${row.title}`);
    }
    const version = await agent.pages.main.withHost("return await host.getVersion();");
    // package.json agrees with project(VERSION) (tests/project/version_test).
    assert.equal(version, JSON.parse(readFileSync("package.json", "utf8")).version);
    // The toast and overlay shells show their static content.
    assert.equal(await agent.pages["chat-toast"].evaluate("document.querySelector('#open .who').textContent"), "지원자 채팅");
    assert.equal(await agent.pages["chat-toast"].evaluate("document.getElementById('text').textContent"), "새 메시지가 도착했습니다.");
    assert.equal(await agent.pages.overlay.evaluate("document.getElementById('board') instanceof HTMLCanvasElement"), true);
    assert.equal(await agent.pages.main.evaluate("!!document.getElementById('root')"), true);
  },

  async bridge(agent) {
    const { main, overlay } = agent.pages;
    const toast = agent.pages["chat-toast"];
    // A command round trip, from every page.
    for (const page of [main, overlay, toast]) {
      assert.deepEqual(await page.invoke("get_permissions"), { ok: true, value: { screen: true, input: true, applicable: false } });
    }
    assert.deepEqual(await main.invoke("no_such_command"), { ok: false, value: "Command no_such_command not found" });
    // The host's own commands: granted ones work, the rest are refused.
    assert.deepEqual(await main.invoke("plugin:window|is_minimized"), { ok: true, value: false });
    for (const command of ["plugin:window|show", "plugin:window|set_position", "plugin:deep-link|get_current"]) {
      const r = await overlay.invoke(command, { label: "overlay", value: { x: 1, y: 1 } });
      assert.deepEqual(r, { ok: false, value: `${command} not allowed by the page grant` });
    }
    assert.equal(windowInfo("Kestova 표시").mapped, false, "a refused show changes nothing");
    assert.deepEqual(await main.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }), {
      ok: false,
      value: "Not allowed to open url file:///etc/passwd",
    });
    // Events: to every page, and to one window only.
    for (const page of [main, overlay, toast]) {
      await listenIn(page, "qt-test-all");
      await listenIn(page, "qt-test-one");
    }
    assert.equal((await main.invoke("plugin:event|emit", { event: "qt-test-all", payload: { n: 1 } })).ok, true);
    await main.withHost(`await host.emitTo("overlay", "qt-test-one", "only you"); return true;`);
    for (const page of [main, overlay, toast]) {
      await until("the event to every page", async () => (await gotIn(page, "qt-test-all")).length === 1);
    }
    await until("the event to the overlay", async () => (await gotIn(overlay, "qt-test-one")).length === 1);
    await sleep(200);
    assert.deepEqual(await gotIn(overlay, "qt-test-one"), ["only you"]);
    assert.deepEqual(await gotIn(main, "qt-test-one"), []);
    assert.deepEqual(await gotIn(toast, "qt-test-one"), []);
    // A long event payload arrives whole (it travels in fragments).
    const long = "가".repeat(150000) + "😀".repeat(1000);
    await main.withHost(`await host.emitTo("chat-toast", "qt-test-one", ${JSON.stringify(long)}); return true;`);
    await until("the long payload", async () => (await gotIn(toast, "qt-test-one")).length === 1);
    assert.equal((await gotIn(toast, "qt-test-one"))[0] === long, true);
  },

  async policy(agent) {
    // The served policy is the built-in text with this response's nonces.
    const host = process.env.KESTOVA_SUPPORT_HOST ?? "localhost:8443";
    const want =
      `default-src 'self'; connect-src 'self' ipc: http://ipc.localhost wss://${host} https://${host} ` +
      "ws://127.0.0.1:43128 ws://localhost:43128 http://127.0.0.1:43127 http://localhost:43127; " +
      "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline' 'nonce-N'; script-src 'self' 'nonce-N'; font-src 'self' data:";
    const nonces = [];
    for (const page of Object.values(agent.pages)) {
      const content = await page.evaluate("document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content");
      nonces.push(...[...content.matchAll(/'nonce-([A-Za-z0-9+/=]+)'/g)].map((m) => m[1]));
      assert.equal(content.replace(/'nonce-[A-Za-z0-9+/=]+'/g, "'nonce-N'"), want);
    }
    assert.equal(nonces.length, 6);
    assert.equal(new Set(nonces).size, 6, "fresh nonces for every response and directive");
    const styleNonce = await agent.pages["chat-toast"].evaluate("document.querySelector('style').nonce");
    assert.ok(nonces.includes(styleNonce) && styleNonce.length >= 16, "the shell's style block carries the style nonce");
    for (const page of Object.values(agent.pages)) {
      const meta = await page.evaluate(
        "document.head.firstElementChild.outerHTML.startsWith('<meta http-equiv=\"Content-Security-Policy\"')",
      );
      assert.equal(meta, true, `${page.info.url}: the policy comes first in head`);
      const r = await page.evaluate(`new Promise((resolve) => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.body.appendChild(s);
        const st = document.createElement('style');
        st.textContent = 'body { outline-color: rgb(1, 2, 3) !important; }';
        document.head.appendChild(st);
        setTimeout(() => resolve({ ran: window.__inlineRan === true, outline: getComputedStyle(document.body).outlineColor, violations }), 300);
      })`);
      assert.equal(r.ran, false, `${page.info.url}: an inline script is refused`);
      assert.notEqual(r.outline, "rgb(1, 2, 3)", `${page.info.url}: a style block without the nonce is refused`);
      assert.ok(
        r.violations.some((v) => v.startsWith("script-src")),
        JSON.stringify(r.violations),
      );
    }
    // The shells' own style blocks carry the nonce and apply.
    assert.equal(await agent.pages["chat-toast"].evaluate("getComputedStyle(document.getElementById('open')).borderTopLeftRadius"), "14px");
    assert.equal(await agent.pages.overlay.evaluate("getComputedStyle(document.body).cursor"), "none");
    // A path not in the table answers the main shell.
    const fallback = await agent.pages.overlay.evaluate(`new Promise((resolve) => {
      const x = new XMLHttpRequest(); x.open('GET', '/no/such/asset.js');
      x.onload = () => resolve(x.responseText.includes('<div id="root"></div>')); x.send(); })`);
    assert.equal(fallback, true);
    // Navigation away from the own origin is refused.
    await agent.pages.main.evaluate("location.href = 'https://127.0.0.1:9/elsewhere'; true");
    await sleep(500);
    assert.equal(await agent.pages.main.evaluate("location.href"), "agent://localhost/index.html");
  },

  async "second-start"(agent) {
    const { main } = agent.pages;
    // The page's web channel exists once its host has connected; only then
    // can the transport beneath it be watched.
    await main.withHost("return await host.getVersion();");
    await main.evaluate(RECORD_TRANSPORT);
    const second = await agent.startAgain([`kestova://join?t=${TICKET}`]);
    assert.equal(second.code, 0, second.stderr);
    // The running instance got the arguments: it announced a ticket, and the
    // main page took it with take_join_ticket.
    await until("the main page taking the ticket", async () => (await main.evaluate("window.__delivered")).some((m) => m.includes(TICKET)));
    assert.equal(windowsTitled(MAIN_TITLE), 1, "the second start made no window");
    assert.equal(agent.child.exitCode, null, "the first instance keeps running");
    // The hand-over socket is reachable by this user only.
    const socket = statSync(join(agent.dirs.runtime, "com.kestova.agent.sock"));
    assert.ok(socket.isSocket());
    assert.equal(socket.mode & 0o077, 0, `socket mode ${(socket.mode & 0o777).toString(8)}`);
    assert.equal(socket.uid, process.getuid());
    const third = await agent.startAgain(["no-link"]);
    assert.equal(third.code, 0, third.stderr);
  },

  async "start-link"(agent) {
    // setup_app stored the start link's ticket before the main page could ask;
    // the page took it at its set-up and started a session at once.
    await until("the main page leaving its initial state", () =>
      agent.pages.main.evaluate("!document.body.innerText.includes('지원 받기를 누르면 접속 코드가 발급됩니다.')"),
    );
    assert.deepEqual(await agent.pages.overlay.invoke("take_join_ticket"), { ok: true, value: null });
  },

  async overlay(agent) {
    const { main, overlay } = agent.pages;
    const monitors = (await main.invoke("get_monitors")).value;
    const right = monitors.find((m) => m.x === 1280 || m.left === 1280 || m.rect?.left === 1280) ?? monitors[monitors.length - 1];
    const id = right.id;
    const rect = { x: 1280, y: 0, width: 1280, height: 1024 };
    assert.deepEqual(await main.invoke("show_overlay", { monitorId: id }), { ok: true, value: null });
    await until("the overlay mapped", () => windowInfo("Kestova 표시").mapped);
    await until("the overlay on the monitor", () => {
      const w = windowInfo("Kestova 표시");
      return w.x === rect.x && w.y === rect.y && w.width === rect.width && w.height === rect.height;
    });
    // A click at the overlay's centre reaches the window beneath it.
    const mainId = windowInfo(MAIN_TITLE).id;
    xdotool("windowmove", mainId, String(rect.x + rect.width / 2 - 210), String(rect.y + rect.height / 2 - 320));
    await until("main beneath the overlay", () => windowInfo(MAIN_TITLE).x === rect.x + rect.width / 2 - 210);
    const count = "window.__downs = 0; document.addEventListener('mousedown', () => window.__downs++, true); true";
    await main.evaluate(count);
    await overlay.evaluate(count);
    await sleep(200);
    xdotool("mousemove", String(rect.x + rect.width / 2), String(rect.y + rect.height / 2));
    await sleep(100);
    xdotool("click", "1");
    await until("the click in the main page", async () => (await main.evaluate("window.__downs")) === 1);
    assert.equal(await overlay.evaluate("window.__downs"), 0, "the overlay let the click through");
    // hide_overlay clears the drawing and hides the window.
    await listenIn(overlay, "pen");
    assert.deepEqual(await main.invoke("hide_overlay"), { ok: true, value: null });
    await until("the overlay hidden", () => !windowInfo("Kestova 표시").mapped);
    assert.deepEqual(await gotIn(overlay, "pen"), [{ kind: "clear" }]);
  },

  async "chat-toast"(agent) {
    const { main } = agent.pages;
    const toast = agent.pages["chat-toast"];
    assert.deepEqual(await main.invoke("show_chat_toast", { text: "안녕하세요, 지원자입니다" }), { ok: true, value: null });
    await until("the card mapped at its place", () => {
      const w = windowInfo("Kestova 채팅");
      return w.mapped && w.x === 1920 - 376 && w.y === 1080 - 176 && w.width === 360 && w.height === 128;
    });
    await until("the new main title", () => windowsTitled("Kestova — 새 채팅") === 1);
    await until(
      "the card text",
      async () => (await toast.evaluate("document.getElementById('text').textContent")) === "안녕하세요, 지원자입니다",
    );
    const state = execFileSync("xprop", ["-id", windowInfo("Kestova — 새 채팅").id, "WM_HINTS", "_NET_WM_STATE"], { encoding: "utf8" });
    assert.match(state, /urgency hint|_NET_WM_STATE_DEMANDS_ATTENTION/i, state);
    assert.deepEqual(await main.invoke("hide_chat_toast"), { ok: true, value: null });
    await until("the card hidden", () => !windowInfo("Kestova 채팅").mapped);
    await until("the title back", () => windowsTitled(MAIN_TITLE) === 1);
  },

  async restart(agent) {
    const first = agent.child.pid;
    void agent.pages.main.invoke("restart_app").catch(() => {});
    const ended = await agent.exited;
    assert.equal(ended.code, 0);
    const next = await until("the new process holding the instance", () => {
      try {
        const pid = agent.lockPid();
        return pid && pid !== first ? pid : null;
      } catch {
        return null;
      }
    });
    agent.restartedPid = next;
    // Its windows come up again (the engine's debugging port of the old
    // process may still be taken, so the new one is seen through X).
    await until("the new process's main window", () => {
      const out = execFileSync("xdotool", ["search", "--pid", String(next), "--name", "Kestova"], { encoding: "utf8" });
      return out.trim().split("\n").length >= 3;
    });
    assert.equal(process.kill(next, 0), true);
    // The new process is the running instance: a further start hands over.
    const again = await agent.startAgain([]);
    assert.equal(again.code, 0, again.stderr);
    await until("one main window, the new process's", () => windowsTitled(MAIN_TITLE) === 1);
  },
  ...securityScenarios,
};

// Flags that only a window manager shows: always on top, skip taskbar, the
// attention request and its cancellation, unminimize and focus.
scenarios["window-manager"] = async (agent) => {
  const { main } = agent.pages;
  const state = (title) => execFileSync("xprop", ["-id", windowInfo(title).id, "_NET_WM_STATE"], { encoding: "utf8" });
  await until("main focused at start", async () => (await main.invoke("plugin:window|is_focused")).value === true);
  await main.withHost(`window.__focus = []; await host.currentWindow().onFocusChanged((f) => window.__focus.push(f)); return true;`);
  // The window manager drops a request of the active window, so main goes
  // to the background first.
  xdotool("windowminimize", windowInfo(MAIN_TITLE).id);
  await until("main minimized", async () => (await main.invoke("plugin:window|is_minimized")).value === true);
  assert.equal((await main.invoke("show_chat_toast", { text: "x" })).ok, true);
  await until("the card above others and off the taskbar", () => {
    const s = state("Kestova 채팅");
    return s.includes("_NET_WM_STATE_ABOVE") && s.includes("_NET_WM_STATE_SKIP_TASKBAR");
  });
  await until("the main window asking for attention", () => state("Kestova — 새 채팅").includes("_NET_WM_STATE_DEMANDS_ATTENTION"));
  const monitors = (await main.invoke("get_monitors")).value;
  assert.equal((await main.invoke("show_overlay", { monitorId: monitors[0].id })).ok, true);
  await until("the overlay above others and off the taskbar", () => {
    const s = state("Kestova 표시");
    return s.includes("_NET_WM_STATE_ABOVE") && s.includes("_NET_WM_STATE_SKIP_TASKBAR");
  });
  assert.deepEqual(await agent.pages["chat-toast"].invoke("open_main_from_toast"), { ok: true, value: null });
  await until(
    "main restored and focused",
    async () =>
      (await main.invoke("plugin:window|is_minimized")).value === false && (await main.invoke("plugin:window|is_focused")).value === true,
  );
  assert.ok(!state(MAIN_TITLE).includes("_NET_WM_STATE_DEMANDS_ATTENTION"), "the attention request is withdrawn");
  const focus = await main.evaluate("window.__focus");
  assert.deepEqual(focus.slice(0, 1), [false], JSON.stringify(focus));
  assert.equal(focus.at(-1), true, JSON.stringify(focus));
  assert.equal(windowInfo("Kestova 채팅").mapped, false);
};

// The stream reaches the page through a frame channel: each message one
// binary buffer (a view of its bytes in the pulled batch); after the page
// loads afresh its old channel is gone and the stream waits for a new one.
scenarios.frames = async (agent) => {
  const { main } = agent.pages;
  const monitors = (await main.invoke("get_monitors")).value;
  const got = await main.withHost(`
    const messages = [];
    const channel = host.createChannel((m) => messages.push(m instanceof Uint8Array ? m.byteLength : -1));
    await host.invoke("start_capture", { monitorId: ${monitors[0].id} });
    await host.invoke("attach_frame_channel", { channel });
    const end = Date.now() + 15000;
    while (messages.length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
    await host.invoke("stop_stream");
    return messages;`);
  assert.ok(got.length > 0, "frame packets arrive");
  assert.ok(
    got.every((n) => n > 0),
    JSON.stringify(got.slice(0, 10)),
  );
  // A value that is no channel of this page is refused.
  const bad = await main.invoke("attach_frame_channel", { channel: { nope: 1 } });
  assert.equal(bad.ok, false);
};

// At a scale factor other than 1 the geometry is still exact physical pixels.
scenarios["overlay-scaled"] = scenarios.overlay;
const startEnv = { "overlay-scaled": { QT_SCALE_FACTOR: "1.5" } };

// The opener: URLs of its scope go to the system's handler (here a stand-in
// xdg-open that writes down what it was given). Clicks that a script makes
// are no clicks of the user: neither a _blank link nor a plain link away
// from the own origin is handed over or followed (real clicks:
// opener-clicks).
scenarios.opener = async (agent) => {
  const { main } = agent.pages;
  const opened = () => (existsSync(agent.openedFile) ? readFileSync(agent.openedFile, "utf8").split("\n").filter(Boolean) : []);
  assert.deepEqual(await main.invoke("plugin:opener|open_url", { url: "https://127.0.0.1:9/download" }), { ok: true, value: null });
  await until("the URL at the system's handler", () => opened().includes("https://127.0.0.1:9/download"));
  for (const url of ["file:///etc/hostname", "javascript:alert(1)", "kestova://join?t=x"]) {
    const r = await main.invoke("plugin:opener|open_url", { url });
    assert.deepEqual(r, { ok: false, value: `Not allowed to open url ${url}` });
  }
  await main.evaluate(`(() => {
    const a = document.createElement('a'); a.href = 'https://127.0.0.1:9/blank'; a.target = '_blank'; a.textContent = 'x';
    document.body.appendChild(a); a.click();
    const b = document.createElement('a'); b.href = 'https://127.0.0.1:9/plain'; document.body.appendChild(b); b.click();
    return true; })()`);
  await sleep(500);
  assert.equal(opened().includes("https://127.0.0.1:9/blank"), false, "a script's click on a _blank link is not handed over");
  assert.equal(opened().includes("https://127.0.0.1:9/plain"), false, "a plain link is not handed over");
  assert.equal(await main.evaluate("location.href"), "agent://localhost/index.html");
  assert.deepEqual(
    opened().filter((u) => !u.startsWith("https://127.0.0.1:9/")),
    [],
  );
};

// With a compositor the overlay is see-through where its page draws
// nothing: over the main window, the screen shows the main page's colour;
// the same pixel turns to the overlay page's colour once that page paints.
scenarios.transparency = async (agent) => {
  const { main, overlay } = agent.pages;
  const mainId = windowInfo(MAIN_TITLE).id;
  const probe = { x: 700, y: 500 };
  xdotool("windowmove", mainId, String(probe.x - 210), String(probe.y - 320));
  await until("main under the probe", () => windowInfo(MAIN_TITLE).x === probe.x - 210);
  const paint = (page, colour) =>
    page.evaluate(`document.body.style.background = '${colour}'; document.documentElement.style.background = '${colour}'; true`);
  await paint(main, "rgb(200, 30, 160)");
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);
  await until("the main page's colour at the probe", () => near(rootPixel(probe.x, probe.y), [200, 30, 160]));
  const monitors = (await main.invoke("get_monitors")).value;
  assert.equal((await main.invoke("show_overlay", { monitorId: monitors[0].id })).ok, true);
  await until("the overlay shown", () => windowInfo("Kestova 표시").mapped);
  const stacking = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
  assert.ok(stacking.indexOf('"Kestova 표시"') < stacking.indexOf(`"${MAIN_TITLE}"`), "the overlay lies above main");
  const canvas = (op) =>
    overlay.evaluate(`(() => { const c = document.getElementById('board'); c.width = innerWidth; c.height = innerHeight;
      const g = c.getContext('2d'); ${op}; return true; })()`);
  // The overlay page sizes its board again when its window takes the
  // monitor's size, which clears it: paint until the colour is seen.
  await until("the overlay page's paint at the probe", async () => {
    await canvas("g.fillStyle = 'rgb(20, 200, 40)'; g.fillRect(0, 0, c.width, c.height)");
    return near(rootPixel(probe.x, probe.y), [20, 200, 40]);
  });
  await canvas("g.clearRect(0, 0, c.width, c.height)");
  await until("main seen through the overlay", () => near(rootPixel(probe.x, probe.y), [200, 30, 160]), { timeout: 4000 }).catch((e) => {
    throw new Error(`${e.message}: ${rootPixel(probe.x, probe.y)}`);
  });
};

const startArgs = { "start-link": [`kestova://join?t=${TICKET}`] };

async function main() {
  const name = process.argv[2];
  const scenario = scenarios[name];
  if (!scenario) throw new Error(`unknown scenario ${name}; known: ${Object.keys(scenarios).join(", ")}`);
  if (name.startsWith("overlay")) {
    execFileSync("xrandr", ["--setmonitor", "LEFT", "1280/339x1024/271+0+0", "screen"]);
    execFileSync("xrandr", ["--setmonitor", "RIGHT", "1280/339x1024/271+1280+0", "none"]);
  }
  let wm;
  if (name === "transparency" || name === "overlay-reshow") {
    const { spawn } = await import("node:child_process");
    wm = spawn("xcompmgr", [], { stdio: "ignore" });
    await sleep(300);
  }
  if (name === "window-manager") {
    const { spawn } = await import("node:child_process");
    wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
    await until("openbox", () => execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }).includes("window id"));
  }
  const agent = new Agent({ args: startArgs[name] ?? [], env: startEnv[name] ?? {} });
  if (name === "opener") {
    const bin = join(agent.dirs.base, "bin");
    mkdirSync(bin);
    agent.openedFile = join(agent.dirs.base, "opened.txt");
    writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${agent.openedFile}'\n`, { mode: 0o755 });
    agent.extraEnv = { PATH: `${bin}:${process.env.PATH}`, XDG_CURRENT_DESKTOP: "", BROWSER: "" };
  }
  try {
    await agent.start();
    await scenario(agent);
    console.log(`ok ${name}`);
  } finally {
    await agent.stop();
    if (agent.restartedPid) {
      try {
        process.kill(agent.restartedPid, "SIGTERM");
      } catch {
        // Already gone.
      }
    }
    agent.cleanup();
    wm?.kill("SIGTERM");
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
