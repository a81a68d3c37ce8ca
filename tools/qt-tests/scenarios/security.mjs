// The agent's security promises, each checked against the real executable:
// the content policy, the page grant, the bridge's own-origin rule, the
// single-instance socket's same-user rule, tickets kept out of output and
// files, and no network socket opened by the native side.
//   node tools/qt-tests/run.mjs security-…
// These scenarios run inside a private network namespace (the CTest command
// wraps them in tools/e2e/in-netns.sh), so every connection they try stays
// in it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync, statSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";

import { sleep, until, windowInfo, windowsTitled } from "../agent.mjs";

const MAIN_TITLE = "Kestova — 고객 에이전트";
const LABELS = ["main", "overlay", "chat-toast"];
const supportHost = () => process.env.KESTOVA_SUPPORT_HOST ?? "localhost:8443";

/**
 * Tries, in the page, everything the content policy must refuse (and a few
 * things it must allow) and answers what ran and which URLs it reported.
 */
const policyProbe = (refused, allowed) => `new Promise((resolve) => {
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
  const out = { inline: false, eval: null, fn: null, timer: false, fetch: {} };
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true';
  document.body.appendChild(s);
  try { out.eval = String(eval('1 + 1')); } catch (e) { out.eval = e.name; }
  try { out.fn = String(new Function('return 2')()); } catch (e) { out.fn = e.name; }
  setTimeout('window.__timerRan = true', 0);
  for (const url of [...${JSON.stringify(refused)}, ...${JSON.stringify(allowed)}]) {
    if (url.startsWith('ws')) {
      try { const ws = new WebSocket(url); ws.onerror = () => {}; setTimeout(() => ws.close(), 200); } catch (e) { out.fetch[url] = e.name; }
    } else {
      const x = new XMLHttpRequest();
      x.open('GET', url);
      x.onerror = () => {};
      x.send();
      const img = new Image();
      img.src = url + 'img.png';
      const sc = document.createElement('script');
      sc.src = url + 'code.js';
      document.head.appendChild(sc);
    }
  }
  setTimeout(() => {
    out.inline = window.__inlineRan === true;
    out.timer = window.__timerRan === true;
    resolve({ ...out, violations });
  }, 700);
})`;

/**
 * Evaluated in a document: whether Qt's transport and the host's bridge object
 * are there, and what calls through them answer ({ok} per call), as the
 * page interface would make them.
 */
const bridgeProbe = `new Promise((resolve) => {
  const out = { origin: self.origin, transport: typeof qt !== 'undefined' && !!qt.webChannelTransport, bridge: false, answers: [] };
  if (!out.transport || typeof QWebChannel === 'undefined') return resolve(out);
  new QWebChannel(qt.webChannelTransport, (channel) => {
    const bridge = channel.objects.bridge;
    if (!bridge) return resolve(out);
    out.bridge = true;
    out.token = typeof bridge.token === 'string' && bridge.token.length > 0;
    if (out.token) {
      const x = new XMLHttpRequest();
      x.open('GET', 'agent://localhost/__bridge/pull?token=' + encodeURIComponent(bridge.token));
      x.responseType = 'arraybuffer';
      x.onload = () => { out.pull = { status: x.status, bytes: x.response ? x.response.byteLength : null }; };
      x.onerror = () => { out.pull = 'refused'; };
      try { x.send(); } catch (e) { out.pull = e.name; }
    }
    bridge.deliver.connect((text) => {
      try {
        const m = JSON.parse(text);
        if (m.t === 'answer') out.answers.push({ id: m.id, ok: m.ok, value: m.value });
      } catch {}
    });
    bridge.call(JSON.stringify({ id: 1, cmd: 'take_join_ticket', args: {} }));
    bridge.call(JSON.stringify({ id: 2, cmd: 'get_permissions', args: {} }));
    bridge.call(JSON.stringify({ id: 3, cmd: 'plugin:window|is_visible', args: { label: 'main' } }));
    setTimeout(() => resolve(out), 1500);
  });
  setTimeout(() => resolve(out), 3000);
})`;

/** Files below dir, with their paths, that contain the text. */
// Every regular file below `dir` (a folder that cannot be read has none).
function filesUnder(dir) {
  const files = [];
  const walk = (d) => {
    let entries;
    try {
      entries = readdirSync(d, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) files.push(p);
    }
  };
  walk(dir);
  return files;
}

function filesContaining(dir, text) {
  const needle = Buffer.from(text);
  return filesUnder(dir).filter((p) => {
    try {
      return readFileSync(p).includes(needle);
    } catch {
      return false; // unreadable (a socket or a file that went): nothing to scan
    }
  });
}

export const securityScenarios = {
  // The policy refuses inline script, eval and every host it does not list,
  // from each of the three pages; the hosts it lists are let through.
  async "security-policy"(agent) {
    const host = supportHost();
    const [name, port = "443"] = host.split(":");
    const other = Number(port) + 1;
    const refused = [
      "https://evil.example/",
      "wss://evil.example/",
      `https://${name}:${other}/`,
      `wss://${name}:${other}/`,
      `http://${host}/`,
      `ws://${host}/`,
      "ws://127.0.0.1:43129/",
      "http://127.0.0.1:43126/",
      "https://192.0.2.1/",
    ];
    const allowed = [`wss://${host}/ws`, `https://${host}/`, "ws://127.0.0.1:43128/", "http://localhost:43127/"];
    for (const label of LABELS) {
      // DevTools lets its own evaluations use eval by default; this one must
      // meet the page's policy as the page's own code would.
      const answer = await agent.pages[label].call("Runtime.evaluate", {
        expression: policyProbe(refused, allowed),
        awaitPromise: true,
        returnByValue: true,
        allowUnsafeEvalBlockedByCSP: false,
      });
      assert.equal(answer.exceptionDetails, undefined, JSON.stringify(answer.exceptionDetails));
      const r = answer.result.value;
      const where = `${label}: ${JSON.stringify(r)}`;
      assert.equal(r.inline, false, `${where}: an inline script ran`);
      assert.equal(r.eval, "EvalError", `${where}: eval`);
      assert.equal(r.fn, "EvalError", `${where}: new Function`);
      assert.equal(r.timer, false, `${where}: a timer given as text ran`);
      assert.ok(
        r.violations.some((v) => v.directive === "script-src-elem" && v.blocked === "inline"),
        `${where}: no inline violation`,
      );
      assert.ok(
        r.violations.some((v) => v.directive === "script-src" && v.blocked === "eval"),
        `${where}: no eval violation`,
      );
      for (const url of refused) {
        const origin = new URL(url).origin.replace(/^http(s?):\/\/(.*)$/, "http$1://$2");
        const blocked = (directive) => r.violations.some((v) => v.directive === directive && v.blocked.startsWith(url.replace(/\/$/, "")));
        assert.ok(blocked("connect-src"), `${where}: ${url} not refused for connect-src (${origin})`);
        if (!url.startsWith("ws")) {
          assert.ok(blocked("img-src"), `${where}: image from ${url} not refused`);
          assert.ok(blocked("script-src-elem"), `${where}: script from ${url} not refused`);
        }
      }
      for (const url of allowed) {
        const hit = r.violations.filter(
          (v) => v.directive === "connect-src" && v.blocked.startsWith(url.replace(/\/$/, "").replace(/\/ws$/, "")),
        );
        assert.deepEqual(hit, [], `${where}: ${url} is listed and must not be refused`);
      }
    }
  },

  // Every framework command outside the grant is refused from every page,
  // and refusing it changes nothing; the granted queries still answer.
  async "security-grant"(agent) {
    const withheld = [
      ["plugin:window|show", { label: "overlay" }],
      ["plugin:window|hide", { label: "main" }],
      ["plugin:window|close", { label: "main" }],
      ["plugin:window|destroy", { label: "main" }],
      ["plugin:window|set_position", { label: "main", value: { Physical: { x: 5, y: 5 } } }],
      ["plugin:window|set_size", { label: "main", value: { Physical: { width: 50, height: 50 } } }],
      ["plugin:window|set_title", { label: "main", value: "pwned" }],
      ["plugin:window|set_focus", { label: "overlay" }],
      ["plugin:window|minimize", { label: "main" }],
      ["plugin:window|maximize", { label: "main" }],
      ["plugin:window|unminimize", { label: "main" }],
      ["plugin:window|set_always_on_top", { label: "main", value: true }],
      ["plugin:window|set_ignore_cursor_events", { label: "main", value: true }],
      ["plugin:webview|create_webview_window", { options: { label: "x", url: "https://evil.example/" } }],
      ["plugin:webview|create_webview", { label: "x", url: "https://evil.example/" }],
      ["plugin:deep-link|get_current", {}],
      ["plugin:deep-link|register", { protocol: "evil" }],
      ["plugin:deep-link|unregister", { protocol: "kestova" }],
      ["plugin:deep-link|is_registered", { protocol: "kestova" }],
      ["plugin:app|restart", {}],
      ["plugin:app|exit", { code: 0 }],
    ];
    const before = { main: windowInfo(MAIN_TITLE), overlay: windowInfo("Kestova 표시") };
    for (const label of LABELS) {
      const page = agent.pages[label];
      for (const [command, args] of withheld) {
        assert.deepEqual(
          await page.invoke(command, args),
          { ok: false, value: `${command} not allowed by the page grant` },
          `${label}: ${command}`,
        );
      }
      for (const url of ["file:///etc/hostname", "javascript:alert(1)", "kestova://join?t=x", "ftp://example.org/"]) {
        assert.deepEqual(
          await page.invoke("plugin:opener|open_url", { url }),
          { ok: false, value: `Not allowed to open url ${url}` },
          `${label}: ${url}`,
        );
      }
      // The oracle that the calls above reached the host: a granted query answers.
      assert.deepEqual(await page.invoke("plugin:window|is_visible", { label: "overlay" }), { ok: true, value: false }, label);
    }
    await sleep(300);
    assert.equal(agent.child.exitCode, null, "the agent still runs");
    assert.equal(windowsTitled(MAIN_TITLE), 1, "the main title is unchanged");
    const after = { main: windowInfo(MAIN_TITLE), overlay: windowInfo("Kestova 표시") };
    assert.deepEqual(after.main, before.main, "the main window did not move, resize or hide");
    assert.equal(after.overlay.mapped, false, "the overlay stayed hidden");
  },

  // Only the application's own pages reach the bridge. A document of
  // another origin in an agent's web view (where the engine lets one load at
  // all: a navigation the host refuses leaves the page as it is) and a frame
  // of another origin inside an agent page get no answer from the native
  // side: not the ticket, not any command.
  async "security-origin"(agent) {
    for (const label of LABELS) {
      const page = agent.pages[label];
      const own = await page.evaluate("location.href");
      for (const url of ["https://127.0.0.1:9/", "data:text/html,<p>x</p>", "about:blank", "file:///etc/hostname"]) {
        await page.call("Page.navigate", { url }).catch(() => {});
        await sleep(400);
        const now = await page.evaluate("location.href");
        if (now !== own) {
          const r = await page.evaluate(bridgeProbe);
          process.stdout.write(`security-origin: ${label}: ${url} loaded ${now}: ${JSON.stringify(r)}\n`);
          assert.ok(r.origin !== "agent://localhost", `${label}: ${url} loaded as ${now} on the own origin`);
          assert.ok(!r.answers.some((a) => a.ok), `${label}: a document at ${now} (origin ${r.origin}) was answered: ${JSON.stringify(r)}`);
          // Where the engine gives such a document the bridge object, every call is refused outright.
          if (r.bridge)
            assert.deepEqual(
              r.answers.map((a) => a.value),
              Array(3).fill("commands are open only to the application's own pages"),
            );
          // Nor can it pull the page's channel bytes (the picture), even with the bridge's token.
          if (r.token) assert.equal(r.pull, "refused", `${label}: a document at ${now} pulled channel bytes: ${JSON.stringify(r.pull)}`);
          await page.call("Page.navigate", { url: own });
          await until(
            `${label} back on its own page`,
            async () => (await page.evaluate("location.href")) === own && (await page.evaluate("document.readyState")) === "complete",
          );
        }
        assert.equal((await page.invoke("get_permissions")).ok, true, `${label}: after ${url}, its own page has the bridge`);
      }
    }
    // Frames inside the main page: a sandboxed frame of the own address has
    // an opaque origin and loads; frames of other origins do not load.
    const main = agent.pages.main;
    const contexts = [];
    main.ws.on("message", (data) => {
      const m = JSON.parse(String(data));
      if (m.method === "Runtime.executionContextCreated") contexts.push(m.params.context);
    });
    await main.call("Runtime.enable");
    await main.evaluate(`(() => {
      for (const [src, sandbox] of [['/favicon.svg?opaque', 'allow-scripts'], ['https://127.0.0.1:9/', null], ['data:text/html,<p>x</p>', null]]) {
        const f = document.createElement('iframe');
        f.src = src;
        if (sandbox) f.setAttribute('sandbox', sandbox);
        document.body.appendChild(f);
      }
      return true;
    })()`);
    const framed = await until("the sandboxed frame's context", () =>
      contexts.find((c) => c.auxData?.isDefault && c.auxData.frameId && c.origin !== "agent://localhost"),
    );
    const r = await main.call("Runtime.evaluate", {
      contextId: framed.id,
      returnByValue: true,
      awaitPromise: true,
      expression: bridgeProbe,
    });
    process.stdout.write(`security-origin: a sandboxed frame: ${JSON.stringify(r.result.value)}\n`);
    assert.equal(r.result.value.origin, "null", JSON.stringify(r));
    assert.ok(!r.result.value.answers.some((a) => a.ok), `the opaque frame was answered: ${JSON.stringify(r.result.value)}`);
    const tree = await main.call("Page.getFrameTree");
    const urls = (tree.frameTree.childFrames ?? []).map((f) => f.frame.url);
    assert.ok(!urls.some((u) => u.startsWith("https:") || u.startsWith("data:")), `frames of other origins loaded: ${urls}`);
  },

  // The single-instance socket answers peers of the same user only: the
  // hand-over message of a second start, sent by a client running under
  // another uid, is not heard (even with the directory and the socket file
  // opened to that user, the server checks the peer's credentials).
  async "security-single-instance"(agent) {
    const { main } = agent.pages;
    await main.withHost("return await host.getVersion();");
    const sock = join(agent.dirs.runtime, "com.kestova.agent.sock");
    assert.ok(statSync(sock).isSocket());
    const uid = 65534;
    // The other user may pass the directories (not read them): the socket's
    // own permission and the server's peer check are what stop it.
    const modes = [agent.dirs.base, agent.dirs.runtime, sock].map((p) => [p, (statSync(p).mode & 0o7777).toString(8)]);
    execFileSync("chmod", ["0711", agent.dirs.base, agent.dirs.runtime]);
    execFileSync("chmod", ["0666", sock]);
    const peer = (message, asOther = true) =>
      new Promise((resolve) => {
        // A plain client of the socket, as that user: connects and sends text.
        const script = `const c = require("node:net").connect(${JSON.stringify(sock)}); c.on("connect", () => { console.log("connected"); c.write(Buffer.from(${JSON.stringify(message.toString("base64"))}, "base64")); }); c.on("data", (d) => console.log("answer " + String(d).trim())); c.on("error", (e) => { console.log("error " + e.code); }); c.on("close", () => console.log("closed")); setTimeout(() => c.destroy(), 3000);`;
        const command = asOther ? ["setpriv", `--reuid=${uid}`, `--regid=${uid}`, "--clear-groups", process.execPath] : [process.execPath];
        const child = spawn(command[0], [...command.slice(1), "-e", script], { stdio: ["ignore", "pipe", "pipe"] });
        let out = "";
        child.stdout.on("data", (d) => (out += d));
        child.stderr.on("data", (d) => (out += d));
        child.on("exit", (code) => resolve({ code, out }));
      });
    await main.evaluate(`(() => { window.__tickets = 0; return true; })()`);
    await main.withHost(`await host.listen("join-ticket", () => window.__tickets++); return true;`);
    // The hand-over message of a second start: an 8-byte big-endian length,
    // then the working directory and each argument, every one ended by NUL.
    const handOver = (args, cwd) => {
      const body = Buffer.concat([cwd, ...args].map((f) => Buffer.from(f + "\0")));
      const header = Buffer.alloc(8);
      header.writeBigUInt64BE(BigInt(body.length));
      return Buffer.concat([header, body]);
    };
    const other = await peer(handOver(["kestova-agent", "kestova://join?t=other-user-ticket-0123456789"], "/"));
    await sleep(800);
    assert.equal(await main.evaluate("window.__tickets"), 0, `a peer of uid ${uid} was heard: ${other.out}`);
    assert.equal(agent.child.exitCode, null);
    assert.doesNotMatch(other.out, /answer ok/, "the other user's peer got the running instance's answer");
    assert.match(other.out, /connected/, `the other user's peer reached the socket: ${other.out}`);
    // The same client as this user is heard: the check can tell the two apart.
    const same = await peer(handOver(["kestova-agent", "kestova://join?t=same-user-ticket-0123456789a"], "/"), false);
    assert.match(same.out, /answer ok/, same.out);
    await until("the same user's hand-over", async () => (await main.evaluate("window.__tickets")) === 1);
    // The directories private again (a start only uses a private runtime
    // directory), a real second start is heard too.
    for (const [p, mode] of modes) execFileSync("chmod", [mode, p]);
    const own = await agent.startAgain(["kestova://join?t=own-user-ticket-0123456789ab"]);
    assert.equal(own.code, 0, own.stderr);
    await until("the own user's second start", async () => (await main.evaluate("window.__tickets")) === 2);
  },
};

// ---- the hand-over socket against a peer of the same user that does not play by its rules ----

/** The hand-over header: a length as 8 bytes, big-endian. */
const lengthHeader = (length) => {
  const header = Buffer.alloc(8);
  header.writeBigUInt64BE(BigInt(length));
  return header;
};

/**
 * A client of the socket that sends `bytes` (and then `stream` bytes more in
 * 1 MiB pieces, as fast as the socket takes them) and waits up to `waitMs`
 * for the agent to close: {connected, answer, closedAfterMs (null: still
 * open), sent}.
 */
function rogueClient(path, { bytes = Buffer.alloc(0), stream = 0, waitMs = 6000 } = {}) {
  return new Promise((resolve) => {
    const socket = connect(path);
    const out = { connected: false, answer: "", closedAfterMs: null, sent: 0 };
    let start = 0;
    let ended = false;
    const finish = () => {
      if (ended) return;
      ended = true; // a close from here on is the client's own
      clearTimeout(timer);
      resolve({ ...out });
      socket.destroy();
    };
    const timer = setTimeout(finish, waitMs + 60000);
    socket.on("connect", () => {
      out.connected = true;
      start = Date.now();
      socket.write(bytes);
      out.sent += bytes.length;
      const piece = Buffer.alloc(1 << 20, 0x61);
      const pump = () => {
        while (out.sent - bytes.length < stream && !socket.destroyed) {
          out.sent += piece.length;
          if (!socket.write(piece)) return socket.once("drain", pump);
        }
        // Everything is out: from here the agent has `waitMs` to close.
        clearTimeout(timer);
        setTimeout(finish, waitMs);
      };
      pump();
    });
    socket.on("data", (d) => (out.answer += String(d)));
    socket.on("error", () => {});
    socket.on("close", () => {
      if (!ended && out.connected) out.closedAfterMs = Date.now() - start;
      finish();
    });
  });
}

const residentMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

// The hand-over socket takes a message only when its announced length is
// at most 16 MiB and the message arrives whole. A length beyond that is
// refused before any sum is taken with it (a sum near 2^64 wraps); a peer
// that stops sending is closed; connections that do not finish are
// bounded. A real second start is handed over through all of it.
securityScenarios["security-hand-over"] = async (agent) => {
  const { main } = agent.pages;
  const sock = join(agent.dirs.runtime, "com.kestova.agent.sock");
  const pid = agent.child.pid;
  await main.withHost("return await host.getVersion();");
  await main.evaluate(`(() => { window.__tickets = 0; return true; })()`);
  await main.withHost(`await host.listen("join-ticket", () => window.__tickets++); return true;`);
  const ticket = "rogue-ticket-0123456789abcdef";
  // The working directory and two arguments, as a second start sends them.
  const body = Buffer.from(`\0x\0kestova://j?t=${ticket}\0`);
  const refused = [
    { name: "2^64 - 1, then a hand-over", bytes: Buffer.concat([lengthHeader(0xffffffffffffffffn), body]) },
    { name: "2^63, then a hand-over", bytes: Buffer.concat([lengthHeader(1n << 63n), body]) },
    { name: "16 MiB + 1, then a hand-over", bytes: Buffer.concat([lengthHeader((16 << 20) + 1), body]) },
    { name: "2^64 - 8, then 256 MiB", bytes: lengthHeader(0xfffffffffffffff8n), stream: 256 << 20 },
  ];
  for (const row of refused) {
    const before = residentMiB(pid);
    const r = await rogueClient(sock, { bytes: row.bytes, stream: row.stream, waitMs: 2000 });
    const grew = residentMiB(pid) - before;
    const where = `${row.name}: ${JSON.stringify(r)}, resident memory +${grew.toFixed(0)} MiB`;
    assert.equal(r.connected, true, where);
    assert.equal(r.answer, "", `${where}: the agent answered`);
    assert.notEqual(r.closedAfterMs, null, `${where}: the agent kept the connection open`);
    assert.ok(grew < 64, `${where}: the agent kept what was sent`);
    await sleep(300);
    assert.equal(await main.evaluate("window.__tickets"), 0, `${where}: taken as a hand-over`);
  }
  assert.deepEqual(await agent.pages.overlay.invoke("take_join_ticket"), { ok: true, value: null });

  // Hand-overs that stop on their way: the agent closes them a few seconds
  // after their last bytes.
  const stalled = [
    { name: "nothing sent", bytes: Buffer.alloc(0) },
    { name: "half a header", bytes: lengthHeader(body.length).subarray(0, 4) },
    { name: "a header and part of the message", bytes: Buffer.concat([lengthHeader(body.length), body.subarray(0, 10)]) },
  ];
  const stops = await Promise.all(stalled.map((row) => rogueClient(sock, { bytes: row.bytes, waitMs: 15000 })));
  for (const [i, r] of stops.entries()) {
    const where = `${stalled[i].name}: ${JSON.stringify(r)}`;
    assert.notEqual(r.closedAfterMs, null, `${where}: still open after 15 s`);
    assert.equal(r.answer, "", where);
  }
  console.log(`security-hand-over: stalled hand-overs closed after ${stops.map((r) => r.closedAfterMs).join(", ")} ms`);

  // 1,500 connections that send half a header and wait: the agent holds a
  // bounded number of them, and a real second start still gets through.
  const fds = () => readdirSync(`/proc/${pid}/fd`).length;
  const fdsBefore = fds();
  const rssBefore = residentMiB(pid);
  const flood = [];
  const closed = [];
  for (let batch = 0; batch < 30; batch++) {
    const opened = [];
    for (let i = 0; i < 50; i++) {
      opened.push(
        new Promise((resolve) => {
          const s = connect(sock);
          flood.push(s);
          s.on("connect", () => {
            s.write(lengthHeader(body.length).subarray(0, 4));
            resolve(true);
          });
          s.on("error", () => resolve(false));
          s.on("close", () => closed.push(s));
        }),
      );
    }
    await Promise.all(opened);
  }
  await sleep(500);
  const held = fds() - fdsBefore;
  const rssGrew = residentMiB(pid) - rssBefore;
  console.log(`security-hand-over: with 1,500 hanging connections the agent holds ${held} more descriptors, +${rssGrew.toFixed(1)} MiB`);
  try {
    assert.ok(held < 64, `the agent holds ${held} more descriptors for 1,500 hanging connections`);
    const second = await agent.startAgain([`kestova://join?t=${ticket}-real`]);
    assert.equal(second.code, 0, second.stderr);
    await until("the real second start's ticket", async () => (await main.evaluate("window.__tickets")) === 1);
    await until("every hanging connection closed", () => closed.length === flood.length, { timeout: 15000 });
  } finally {
    for (const s of flood) s.destroy();
  }
  assert.equal(agent.child.exitCode, null, "the agent still runs");
};

// ---- a whole session: sockets of the main process, tickets in output and files ----

/** "0100007F:1F90" (or the IPv6 form) of /proc/net/* as {address, port}. */
function procAddress(hex) {
  const [a, p] = hex.split(":");
  const port = parseInt(p, 16);
  if (a.length === 8) return { address: [3, 2, 1, 0].map((i) => parseInt(a.slice(i * 2, i * 2 + 2), 16)).join("."), port };
  const words = [0, 1, 2, 3].map((w) =>
    a
      .slice(w * 8, w * 8 + 8)
      .match(/../g)
      .reverse()
      .join(""),
  );
  const v6 = words
    .join("")
    .match(/.{4}/g)
    .map((g) => g.replace(/^0+(?=.)/, ""))
    .join(":");
  const mapped = /^0:0:0:0:0:ffff:([0-9a-f]+):([0-9a-f]+)$/.exec(v6);
  if (mapped) {
    const n = (parseInt(mapped[1], 16) << 16) | parseInt(mapped[2], 16);
    return { address: [24, 16, 8, 0].map((s) => (n >>> s) & 255).join("."), port };
  }
  return { address: v6, port };
}

const TCP_LISTEN = "0A";

/** Every IP socket (TCP, UDP, raw; v4 and v6) and packet socket that one process holds open. */
function ipSocketsOf(pid) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch {
      // closed meanwhile
    }
  }
  const sockets = [];
  for (const proto of ["tcp", "tcp6", "udp", "udp6", "udplite", "udplite6", "raw", "raw6"]) {
    let table;
    try {
      table = readFileSync(`/proc/${pid}/net/${proto}`, "utf8");
    } catch {
      continue;
    }
    for (const line of table.split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 10 || !inodes.has(f[9])) continue;
      sockets.push({
        proto,
        local: procAddress(f[1]),
        remote: procAddress(f[2]),
        listening: proto.startsWith("tcp") && f[3] === TCP_LISTEN,
      });
    }
  }
  const packet = readFileSync(`/proc/${pid}/net/packet`, "utf8")
    .split("\n")
    .slice(1)
    .filter((l) => inodes.has(l.trim().split(/\s+/)[8]));
  return { sockets, packet: packet.length, all: inodes.size };
}

securityScenarios["security-session"] = async (agent) => {
  // This scenario brings its own agent, with the development server and the
  // viewer around it (the end-to-end environment of tools/e2e).
  await agent.stop();
  const { startEnvironment, peerProbe, mainPage, viewerState, waitFor } = await import("../../e2e/harness.mjs");
  const envr = await startEnvironment({ agent: false, windowManager: false });
  try {
    await envr.withDump(async () => {
      const { ticket, link } = await envr.api("POST", "/api/dev/tickets", { org: "Kestova", name: "보안" });
      await envr.launchAgent([link]);
      await envr.main.evaluate(peerProbe);
      const pid = envr.agent.child.pid;
      const devtoolsPort = Number(new URL(envr.main.webSocketUrl).port);
      const serverPort = envr.port;
      await waitFor(
        async () => (await envr.api("GET", "/api/dev/sessions")).sessions.some((s) => s.byTicket),
        "the agent's session opened with the ticket",
      );
      // Before the page has a peer: its socket to the server and the test's DevTools port only.
      const before = ipSocketsOf(pid);
      await envr.viewer.goto(envr.viewerUrl);
      await envr.viewer.evaluate((t) => window.kestovaViewer.join({ ticket: t }), ticket);
      await waitFor(async () => (await viewerState(envr)).channelStates.frames === "open", "the frames channel open in the viewer", 20000);
      await waitFor(async () => (await viewerState(envr)).frames.drawn > 0, "a frame in the viewer", 20000);

      // While live: every IP socket of the agent's main process is one the
      // engine opened for the pages (the network service runs in that
      // process): the page's WebSocket and requests to the support server,
      // the page's WebRTC candidates; and the DevTools port of this test.
      const candidatePorts = await envr.main.evaluate(`(async () => {
        const ports = [];
        for (const pc of window.__kestovaProbe.peers) {
          (await pc.getStats()).forEach((r) => { if (r.type === 'local-candidate' && r.port) ports.push(r.port); });
        }
        return ports;
      })()`);
      assert.ok(candidatePorts.length > 0, "the page's peer has local candidates");
      const live = ipSocketsOf(pid);
      const key = (s) => `${s.proto} ${s.local.address}:${s.local.port}`;
      const beforeKeys = new Set(before.sockets.map(key));
      // The customer ends; what the engine opened for the page's peer goes with it.
      await waitFor(() => envr.main.evaluate(mainPage.click("즉시 종료")), 'the "즉시 종료" button');
      await waitFor(
        () => ipSocketsOf(pid).sockets.every((s) => !(s.proto.startsWith("udp") && candidatePorts.includes(s.local.port))),
        "the peer's sockets closed",
        10000,
      );
      await sleep(1000);
      const afterKeys = new Set(ipSocketsOf(pid).sockets.map(key));
      const explain = (s) => {
        if (s.proto.startsWith("tcp") && s.local.port === devtoolsPort) return "the test's DevTools port";
        if (s.proto.startsWith("tcp") && !s.listening && s.remote.port === serverPort) return "a page's connection to the support server";
        if (s.proto.startsWith("udp") && candidatePorts.includes(s.local.port)) return "the page's WebRTC candidate";
        // Opened with the page's peer and closed with it: the engine's WebRTC
        // (its mDNS responder for the host candidates, an address family it
        // gathered nothing on).
        if (s.proto.startsWith("udp") && !beforeKeys.has(key(s)) && !afterKeys.has(key(s))) return "the engine's, for the page's peer only";
        // The engine's mDNS responder, which answers for the .local names of
        // the peer's host candidates: started with the first peer and kept.
        if (s.proto === "udp" && s.local.address === "224.0.0.251" && s.local.port === 5353 && !beforeKeys.has(key(s)))
          return "the engine's mDNS responder, since the page's peer";
        return null;
      };
      const unexplained = live.sockets.filter((s) => explain(s) === null);
      assert.deepEqual(
        unexplained,
        [],
        `IP sockets of the main process that no page opened: ${JSON.stringify(live.sockets.map((s) => ({ ...s, what: explain(s) })))}`,
      );
      assert.equal(live.packet, 0, "no packet socket");
      assert.ok(
        live.sockets.some((s) => explain(s) === "a page's connection to the support server"),
        `the page's WebSocket is seen: ${JSON.stringify(live.sockets)}`,
      );
      assert.ok(
        live.sockets.some((s) => explain(s) === "the page's WebRTC candidate"),
        `the page's WebRTC sockets are seen: ${JSON.stringify(live.sockets)}`,
      );
      process.stdout.write(
        `security-session: before the peer: ${before.sockets.map(key).join(", ")}; after its teardown: ${[...afterKeys].join(", ")}\n`,
      );
      process.stdout.write(
        `security-session: live, the main process holds ${live.all} sockets, ${live.sockets.length} of them IP: ${live.sockets.map((s) => `${s.proto} ${s.local.address}:${s.local.port}${s.listening ? " listening" : ` -> ${s.remote.address}:${s.remote.port}`} (${explain(s)})`).join("; ")}\n`,
      );

      // A second start hands a further ticket over, and its session starts.
      const second = await envr.api("POST", "/api/dev/tickets", { org: "Kestova", name: "두번째" });
      const start = envr.spawn("second-start", process.env.KESTOVA_AGENT, [second.link]);
      await waitFor(() => start.exited, "the second start to end", 15000);
      assert.equal(start.exited.code, 0, start.output);
      await waitFor(
        async () =>
          (await envr.api("GET", "/api/dev/sessions")).sessions.filter((s) => s.byTicket).length >= 1 &&
          (await envr.api("GET", "/api/dev/sessions")).sessions.some(
            (s) => s.byTicket && s.log.some((e) => e.type === "hello" && e.ticket),
          ),
        "the second ticket's session",
      );
      await envr.agent.stop();

      // Neither ticket on the agent's output (standard error included), nor in any file it wrote.
      for (const t of [ticket, second.ticket]) {
        assert.equal(envr.agent.output.includes(t), false, "a ticket on the agent's output");
        assert.equal(start.output.includes(t), false, "a ticket on the second start's output");
      }
      const written = [join(envr.home), join(envr.tmp, "run")];
      const viewerProfile = (p) => /playwright|chromium/i.test(p.replace(envr.tmp, ""));
      for (const t of [ticket, second.ticket]) {
        const files = written.flatMap((d) => filesContaining(d, t)).filter((p) => !viewerProfile(p));
        assert.deepEqual(files, [], `files with a ticket`);
      }
      const count = written.reduce((n, d) => n + filesUnder(d).length, 0);
      assert.ok(count > 0, "the agent wrote files (the scan saw them)");
      process.stdout.write(`security-session: scanned ${count} files below the agent's HOME and runtime directory\n`);
    });
  } finally {
    await envr.stop();
  }
};
