// Scenarios of the agent as a process: second starts and the hand-over of
// their command line, raw command-line bytes, the opener's clicks, pages
// that stay on their origin, pop-ups, and closing the main window.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

import { sleep, until, windowInfo, xdotool } from "../agent.mjs";

const TICKET = "ticket-0123456789abcdef";
const MAIN_TITLE = "Kestova — 고객 에이전트";
const INITIAL_TEXT = "지원 받기를 누르면 접속 코드가 발급됩니다.";

// Records what the native side delivers to the main page, beneath its web channel.
async function recordMainTransport(agent) {
  const { main } = agent.pages;
  await main.withHost("return await host.getVersion();");
  await main.evaluate(`(() => {
    const t = qt.webChannelTransport;
    window.__delivered = [];
    const original = t.onmessage;
    t.onmessage = (m) => { window.__delivered.push(typeof m.data === 'string' ? m.data : JSON.stringify(m.data)); original.call(t, m); };
    return true;
  })()`);
  return () => main.evaluate("window.__delivered");
}

// Starts the executable from a shell whose stack limit is raised, so that
// the kernel takes a longer command line (a quarter of the stack limit, at
// most 6 MiB). SCRIPT sets the arguments with `set --`; what it writes to
// standard error before the start comes back with the agent's.
function startFromShell(agent, script) {
  const body = `ulimit -s 65536 || exit 90\n${script}\nexec "$AGENT" "$@"`;
  const child = spawn("sh", ["-c", body], {
    env: { ...agent.env(), AGENT: agent.binary },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return new Promise((resolve) => child.on("exit", (code) => resolve({ code, stderr })));
}

// Shell text that sets CHUNK to the longest single argument Linux takes
// (128 KiB with its NUL).
const CHUNK = `chunk=$(head -c 131071 /dev/zero | tr '\\0' a)`;

// A sh word for raw bytes written as \\ooo escapes.
const printfWord = (text) => `"$(printf '${text}')"`;

export const hostProcess = {
  // A second start hands over every command line the system can pass: the
  // link comes last, after 4 MiB and after as much as the kernel takes.
  async "second-start-long"(agent) {
    const delivered = await recordMainTransport(agent);
    const link = `kestova://join?t=${TICKET}`;
    const fourMiB = await startFromShell(
      agent,
      `${CHUNK}
      set --; i=0; while [ $i -lt 32 ]; do set -- "$@" "$chunk"; i=$((i+1)); done
      set -- "$@" "${link}-4m"`,
    );
    assert.equal(fourMiB.code, 0, fourMiB.stderr);
    await until("the ticket after 4 MiB", async () => (await delivered()).some((m) => m.includes(`${TICKET}-4m`)));

    // As close to the limit as /bin/true can still be started with, less
    // one step for the longer path of the agent.
    const nearLimit = await startFromShell(
      agent,
      `${CHUNK}
      link="${link}-max"
      set --; i=0; while [ $i -lt 48 ]; do set -- "$@" "$chunk"; i=$((i+1)); done
      while ! /bin/true "$@" "$link" 2>/dev/null; do shift; done
      n=131071
      part=$(head -c $n /dev/zero | tr '\\0' b)
      while ! /bin/true "$@" "$part" "$link" 2>/dev/null; do n=$((n-4096)); part=$(head -c $n /dev/zero | tr '\\0' b); done
      n=$((n-4096)); [ $n -lt 0 ] && n=0; part=$(head -c $n /dev/zero | tr '\\0' b)
      env_bytes=$(env | wc -c)
      echo "argument bytes: $(( $# * 131072 + n + 1 + \${#link} + 1 )), environment bytes: $env_bytes" >&2
      set -- "$@" "$part" "$link"`,
    );
    assert.equal(nearLimit.code, 0, nearLimit.stderr);
    const bytes = Number(nearLimit.stderr.match(/argument bytes: (\d+)/)?.[1]);
    assert.ok(bytes > 6 * 1024 * 1024 - 64 * 1024, `near the limit: ${nearLimit.stderr}`);
    console.log(`second start with ${bytes} bytes of arguments (${nearLimit.stderr.trim()})`);
    await until("the ticket near the limit", async () => (await delivered()).some((m) => m.includes(`${TICKET}-max`)));
    assert.equal(agent.child.exitCode, null, "the first instance keeps running");
  },

  // An instance that does not take the arguments: the second start says so
  // on standard error and ends with a failure code.
  async "second-start-refused"(agent) {
    agent.child.kill("SIGKILL");
    await agent.exited;
    const path = join(agent.dirs.runtime, "com.kestova.agent.sock");
    rmSync(path, { force: true }); // left by the killed instance
    const behaviours = [
      ["closes at once", (socket) => socket.destroy()],
      ["reads and closes without an answer", (socket) => socket.on("data", () => setTimeout(() => socket.destroy(), 200))],
      ["answers something else", (socket) => socket.on("data", () => socket.end("no\n"))],
    ];
    for (const [what, behaviour] of behaviours) {
      const server = createServer(behaviour);
      await new Promise((resolve, reject) => server.listen(path, resolve).on("error", reject));
      try {
        const second = await agent.startAgain([`kestova://join?t=${TICKET}`]);
        assert.notEqual(second.code, 0, `${what}: exit code`);
        assert.match(second.stderr, /did not take the arguments/, `${what}: ${second.stderr}`);
      } finally {
        await new Promise((resolve) => server.close(resolve));
      }
    }
  },

  // Raw command-line bytes decode as UTF-8 with one U+FFFD for each maximal
  // ill-formed subpart, in second starts and in start links.
  async "command-line-bytes"(agent) {
    const delivered = await recordMainTransport(agent);
    // E2 82 58: one replacement, then "X" (21 bytes: a ticket).
    const one = await startFromShell(agent, `set -- ${printfWord("kestova://join?t=\\342\\202X0123456789abcdefg")}`);
    assert.equal(one.code, 0, one.stderr);
    await until("the ticket taken", async () => (await delivered()).some((m) => m.includes("X0123456789abcdefg")));
    const taken = (await delivered()).find((m) => m.includes("X0123456789abcdefg"));
    assert.ok(taken.includes("\uFFFDX0123456789abcdefg") && !taken.includes("\uFFFD\uFFFDX"), taken);

    // F0 9F 98 and 15 bytes: 18 bytes, no ticket.
    const short = await startFromShell(agent, `set -- ${printfWord("kestova://join?t=\\360\\237\\230abcdefghijklmno")}`);
    assert.equal(short.code, 0, short.stderr);
    await sleep(1000);
    assert.deepEqual(await agent.pages.overlay.invoke("take_join_ticket"), { ok: true, value: null });
    assert.ok(!(await delivered()).some((m) => m.includes("abcdefghijklmno")), "no ticket was announced");

    // The same link at start: nothing is stored, the main page stays where it began.
    await agent.stop();
    agent.binary = "/bin/sh";
    agent.args = ["-c", `exec "$AGENT" ${printfWord("kestova://join?t=\\360\\237\\230abcdefghijklmno")}`];
    agent.extraEnv = { ...agent.extraEnv, AGENT: process.env.KESTOVA_AGENT };
    await agent.start();
    await until("the main view", () => agent.pages.main.evaluate(`document.body.innerText.includes(${JSON.stringify(INITIAL_TEXT)})`));
    await sleep(1500);
    assert.equal(
      await agent.pages.main.evaluate(`document.body.innerText.includes(${JSON.stringify(INITIAL_TEXT)})`),
      true,
      "the main page started no session",
    );
    assert.deepEqual(await agent.pages.overlay.invoke("take_join_ticket"), { ok: true, value: null });
  },
};

// Restarts the agent with a stand-in xdg-open that writes down what it was
// given; answers a reader of that list.
async function withOpenerStub(agent) {
  await agent.stop();
  const bin = join(agent.dirs.base, "bin");
  mkdirSync(bin, { recursive: true });
  const file = join(agent.dirs.base, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${file}'\n`, { mode: 0o755 });
  agent.extraEnv = { ...agent.extraEnv, PATH: `${bin}:${process.env.PATH}`, XDG_CURRENT_DESKTOP: "", BROWSER: "" };
  await agent.start();
  return () => (existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : []);
}

async function pageCount(agent) {
  const res = await fetch(`http://127.0.0.1:${agent.port}/json/list`);
  return (await res.json()).filter((t) => t.type === "page").length;
}

// The agent's main process and its engine's processes: resident kilobytes.
function residentKiB(pid) {
  const tree = execFileSync("ps", ["-e", "-o", "pid=,ppid=,rss="], { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((l) => l.trim().split(/\s+/).map(Number));
  const inTree = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [p, pp] of tree) if (inTree.has(pp) && !inTree.has(p)) (inTree.add(p), (grew = true));
  }
  return tree.filter(([p]) => inTree.has(p)).reduce((sum, [, , rss]) => sum + rss, 0);
}

Object.assign(hostProcess, {
  // Only a click with the primary button and neither Meta nor Alt goes to
  // the system's handler, on a link that asks for a new browsing context or
  // with Ctrl or Shift held. Real clicks through the X server.
  async "opener-clicks"(agent) {
    const opened = await withOpenerStub(agent);
    const { main } = agent.pages;
    const win = windowInfo(MAIN_TITLE);
    await main.evaluate(`window.__clicks = [];
      for (const type of ['click', 'auxclick']) addEventListener(type, (e) => window.__clicks.push(
        { type, button: e.button, meta: e.metaKey, alt: e.altKey, ctrl: e.ctrlKey, shift: e.shiftKey }));
      true`);
    const rows = [
      { name: "primary on _blank", target: "_blank", button: "1", keys: [], handed: true },
      { name: "ctrl+primary", target: "", button: "1", keys: ["ctrl"], handed: true },
      { name: "shift+primary", target: "", button: "1", keys: ["shift"], handed: true },
      { name: "middle on _blank", target: "_blank", button: "2", keys: [], handed: false },
      { name: "middle", target: "", button: "2", keys: [], handed: false },
      { name: "meta+primary on _blank", target: "_blank", button: "1", keys: ["super"], handed: false, meta: true },
      { name: "meta+ctrl+primary", target: "", button: "1", keys: ["super", "ctrl"], handed: false, meta: true },
      { name: "alt+primary on _blank", target: "_blank", button: "1", keys: ["alt"], handed: false, alt: true },
      { name: "primary", target: "", button: "1", keys: [], handed: false },
      { name: "primary on _blank, handled by the page", target: "_blank", button: "1", keys: [], handed: false, prevent: true },
      { name: "primary on a mailto _blank", target: "_blank", button: "1", keys: [], handed: true, href: "mailto:someone@example.test" },
      // The keyboard's activation of a focused link is a primary click too.
      { name: "Enter on _blank", target: "_blank", button: "1", keys: [], enter: true, handed: true },
      { name: "alt+Enter on _blank", target: "_blank", button: "1", keys: ["alt"], enter: true, handed: false, alt: true },
    ];
    const want = [];
    for (const [i, row] of rows.entries()) {
      const href = row.href ?? `https://127.0.0.1:9/click-${i}`;
      if (row.handed) want.push(href);
      await main.evaluate(`(() => {
        document.getElementById('qt-test-link')?.remove();
        const a = document.createElement('a'); a.id = 'qt-test-link'; a.href = ${JSON.stringify(href)};
        if (${JSON.stringify(row.target)}) a.target = ${JSON.stringify(row.target)};
        a.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:80px;display:block;z-index:2147483647;background:#c33';
        if (${!!row.prevent}) a.addEventListener('click', (e) => e.preventDefault());
        document.body.appendChild(a); window.__clicks = []; return true; })()`);
      xdotool("mousemove", String(win.x + 150), String(win.y + 40));
      await sleep(100);
      if (row.enter) await main.evaluate("document.getElementById('qt-test-link').focus(); true");
      for (const key of row.keys) xdotool("keydown", key);
      if (row.enter) xdotool("key", "Return");
      else xdotool("click", row.button);
      for (const key of [...row.keys].reverse()) xdotool("keyup", key);
      // The page saw the click as the row says (so the row tests what it names).
      const seen = await until(`${row.name}: the page's click`, async () => (await main.evaluate("window.__clicks"))[0]);
      assert.equal(seen.button, Number(row.button) - 1, `${row.name}: ${JSON.stringify(seen)}`);
      assert.equal(seen.meta, !!row.meta, `${row.name}: ${JSON.stringify(seen)}`);
      assert.equal(seen.alt, !!row.alt, `${row.name}: ${JSON.stringify(seen)}`);
      await sleep(500);
      assert.deepEqual(opened(), want, row.name);
    }
    assert.equal(await main.evaluate("location.href"), "agent://localhost/index.html");
    assert.equal(await pageCount(agent), 3, "no page was left behind");
    // The opener's scope follows URL rules: the scheme is matched without regard to case.
    for (const url of ["HTTPS://127.0.0.1:9/upper", "Mailto:someone@example.test"]) {
      assert.deepEqual(await main.invoke("plugin:opener|open_url", { url }), { ok: true, value: null }, url);
      // The handler gets the URL in its normal form, with the scheme in lower case.
      await until(`${url} at the system's handler`, () => opened().includes(url.replace(/^[A-Za-z]+/, (m) => m.toLowerCase())));
    }
    assert.deepEqual(await main.invoke("plugin:opener|open_url", { url: "FILE:///etc/hostname" }), {
      ok: false,
      value: "Not allowed to open url FILE:///etc/hostname",
    });
  },

  // What a script does after or inside a real click of the customer is no
  // click on a link: nothing of it goes to the system's handler. Only the
  // link that the click itself activates does (the controls at the end).
  async "opener-scripts"(agent) {
    const opened = await withOpenerStub(agent);
    const { main } = agent.pages;
    const win = windowInfo(MAIN_TITLE);
    // Each row clicks (through the X server) an element at the top left of
    // the main page: a plain div, or a link; `onClick` runs in the page's
    // click handler with `url` (a fresh URL), `made` (a new _blank link to
    // it) and `done` (marks that the row's code ran).
    const rows = [
      { name: "window.open 300 ms after a click on a div", onClick: "setTimeout(() => { window.open(url); done(); }, 300);" },
      { name: "a.click() on a _blank link made after a click on a div", onClick: "setTimeout(() => { made().click(); done(); }, 300);" },
      {
        name: "a dispatched click on a _blank link made after a click on a div",
        onClick: "setTimeout(() => { made().dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })); done(); }, 300);",
      },
      { name: "window.open inside the click handler of a div", onClick: "window.open(url); done();" },
      { name: "a.click() inside the click handler of a div", onClick: "made().click(); done();" },
      {
        name: "window.open of a _blank link's own URL by the page that handled its click",
        link: "_blank",
        onClick: "e.preventDefault(); window.open(url); done();",
      },
      {
        name: "window.open of a plain link's URL 300 ms after its click",
        link: "",
        onClick: "setTimeout(() => { window.open(url); done(); }, 300);",
      },
      { name: "a real click on a _blank link", link: "_blank", onClick: "done();", handed: true },
      { name: "Enter on a focused _blank link", link: "_blank", onClick: "done();", enter: true, handed: true },
    ];
    const want = [];
    for (const [i, row] of rows.entries()) {
      const url = `https://127.0.0.1:9/script-${i}`;
      if (row.handed) want.push(url);
      await main.evaluate(`(() => {
        for (const e of document.querySelectorAll('.qt-test-made, #qt-test-target')) e.remove();
        const url = ${JSON.stringify(url)};
        const made = () => {
          const a = document.createElement('a'); a.className = 'qt-test-made'; a.href = url; a.target = '_blank';
          document.body.appendChild(a); return a;
        };
        const done = () => { window.__ran = true; };
        const t = document.createElement(${JSON.stringify(row.link === undefined ? "div" : "a")});
        t.id = 'qt-test-target';
        if (${JSON.stringify(row.link !== undefined)}) { t.href = url; if (${JSON.stringify(row.link)}) t.target = ${JSON.stringify(row.link)}; }
        t.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:80px;display:block;z-index:2147483647;background:#36c';
        t.addEventListener('click', (e) => { window.__trusted = e.isTrusted; ${row.onClick} });
        document.body.appendChild(t); window.__ran = false; window.__trusted = null; return true; })()`);
      xdotool("mousemove", String(win.x + 150), String(win.y + 40));
      await sleep(100);
      if (row.enter) {
        await main.evaluate("document.getElementById('qt-test-target').focus(); true");
        xdotool("key", "Return");
      } else {
        xdotool("click", "1");
      }
      await until(`${row.name}: the row's code ran`, () => main.evaluate("window.__ran === true"));
      // The click that started the row was the customer's.
      assert.equal(await main.evaluate("window.__trusted"), true, row.name);
      // A URL handed over late still shows in the rows after it.
      if (row.handed) await until(`${row.name}: the URL at the system's handler`, () => opened().includes(url));
      else await sleep(700);
      assert.deepEqual(opened(), want, row.name);
    }
    assert.equal(await main.evaluate("location.href"), "agent://localhost/index.html");
    assert.equal(await pageCount(agent), 3, "no page was left behind");
  },

  // restart_app starts the executable again with the very bytes of its
  // command line: bytes that are no UTF-8 stay as they are (a text
  // conversion would put U+FFFD's bytes in their place, and a link's ticket
  // would change).
  async "restart-bytes"(agent) {
    await agent.stop();
    const words = ["a\\377b", "\\300A", "kestova://join?t=\\342\\202X0123456789abcdefg"];
    agent.binary = "/bin/sh";
    agent.args = ["-c", `exec "$AGENT" ${words.map(printfWord).join(" ")}`];
    agent.extraEnv = { ...agent.extraEnv, AGENT: process.env.KESTOVA_AGENT };
    await agent.start();
    const first = agent.child.pid;
    const want = Buffer.concat(
      [
        Buffer.from(process.env.KESTOVA_AGENT),
        Buffer.from([0x61, 0xff, 0x62]),
        Buffer.from([0xc0, 0x41]),
        Buffer.concat([Buffer.from("kestova://join?t="), Buffer.from([0xe2, 0x82]), Buffer.from("X0123456789abcdefg")]),
      ].flatMap((b) => [b, Buffer.from([0])]),
    );
    // A command line (NUL-ended arguments) as each argument's bytes in hexadecimal.
    const hex = (b) => {
      const args = [];
      for (let from = 0, end; from < b.length; from = end + 1) {
        end = b.indexOf(0, from);
        if (end < 0) end = b.length;
        args.push(b.subarray(from, end).toString("hex"));
      }
      return args;
    };
    assert.deepEqual(hex(readFileSync(`/proc/${first}/cmdline`)), hex(want), "the first start's command line");
    const cwd = readlinkSync(`/proc/${first}/cwd`);
    const environment = readFileSync(`/proc/${first}/environ`);
    void agent.pages.main.invoke("restart_app").catch(() => {});
    assert.equal((await agent.exited).code, 0);
    const next = await until("the new process holding the instance", () => {
      const pid = agent.lockPid();
      return pid && pid !== first ? pid : null;
    });
    agent.restartedPid = next;
    assert.deepEqual(hex(readFileSync(`/proc/${next}/cmdline`)), hex(want), "the restarted process's command line");
    await until("the restarted process's windows", () => {
      const out = execFileSync("xdotool", ["search", "--pid", String(next), "--name", "Kestova"], { encoding: "utf8" });
      return out.trim().split("\n").length >= 3;
    });
    assert.equal(readlinkSync(`/proc/${next}/cwd`), cwd, "the working directory");
    // The environment is the running process's: the test's variables, and
    // the two that start-up sets for the engine and the platform plugin.
    const variables = (b) =>
      new Map(
        b
          .toString("latin1")
          .split("\0")
          .filter(Boolean)
          .map((v) => [v.slice(0, v.indexOf("=")), v]),
      );
    const now = variables(readFileSync(`/proc/${next}/environ`));
    for (const [name, v] of variables(environment)) {
      if (name === "QTWEBENGINE_CHROMIUM_FLAGS" || name === "QT_QPA_PLATFORM") continue;
      assert.equal(now.get(name), v, `the environment's ${name}`);
    }
  },

  // No page ever leaves the application's own origin, about:blank included.
  async "own-origin"(agent) {
    const urls = {
      main: "agent://localhost/index.html",
      overlay: "agent://localhost/overlay.html",
      "chat-toast": "agent://localhost/toast.html",
    };
    const moves = [
      "location.href = 'about:blank'",
      "location.replace('about:blank')",
      "location.assign('about:blank#x')",
      "location.href = 'about:srcdoc'",
      "location.href = 'data:text/html,x'",
      "location.href = 'https://127.0.0.1:9/away'",
    ];
    for (const [label, url] of Object.entries(urls)) {
      const page = agent.pages[label];
      await page.evaluate("window.__sameDocument = true");
      for (const move of moves) {
        await page.call("Runtime.evaluate", { expression: `${move}; true`, userGesture: true });
        await sleep(400);
        assert.equal(await page.evaluate("location.href"), url, `${label}: ${move}`);
        assert.equal(await page.evaluate("window.__sameDocument === true"), true, `${label}: ${move}: the document never left`);
      }
      assert.deepEqual(await page.invoke("take_join_ticket"), { ok: true, value: null }, `${label}: the page still works`);
    }
    assert.equal(await pageCount(agent), 3);
  },

  // Pop-ups leave nothing behind: after any number of opens the page count
  // and the memory return to where they were. The first round warms the
  // engine up (its heaps and caches grow once); later rounds must add nothing
  // (with every pop-up kept, each round of 100 added about 120 MB).
  async popups(agent) {
    await withOpenerStub(agent);
    const { main } = agent.pages;
    const round = async (userGesture) => {
      for (const [url, count] of [
        ["", 50],
        ["about:blank", 50],
        ["https://127.0.0.1:9/popup", 5],
      ]) {
        await main.call("Runtime.evaluate", {
          expression: `(() => { for (let i = 0; i < ${count}; i++) window.open(${JSON.stringify(url)}); return true; })()`,
          userGesture,
          returnByValue: true,
        });
      }
      await until("the page count back at three", async () => (await pageCount(agent)) === 3, { timeout: 10000 }).catch(async (e) => {
        throw new Error(`${e.message}: ${await pageCount(agent)} pages`);
      });
      await sleep(2000);
      for (const page of Object.values(agent.pages)) await page.call("HeapProfiler.collectGarbage");
      await sleep(1000);
      return residentKiB(agent.child.pid);
    };
    const warm = await round(true);
    await round(false);
    const after = await round(true);
    console.log(
      `pop-ups: resident memory of the agent's processes ${Math.round(warm / 1024)} MB after the first round, ${Math.round(after / 1024)} MB after two more`,
    );
    assert.ok(after - warm < 20 * 1024, `memory grew by ${Math.round((after - warm) / 1024)} MB`);
    assert.deepEqual(await main.invoke("take_join_ticket"), { ok: true, value: null }, "the page still works");
  },
});
