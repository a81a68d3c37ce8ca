// Scenarios of the agent as a process: second starts and the hand-over of
// their command line, raw command-line bytes, the opener's clicks, pages
// that stay on their origin, pop-ups, and closing the main window.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { sleep, until } from "../agent.mjs";

const TICKET = "ticket-0123456789abcdef";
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
    const fourMiB = await startFromShell(agent, `${CHUNK}
      set --; i=0; while [ $i -lt 32 ]; do set -- "$@" "$chunk"; i=$((i+1)); done
      set -- "$@" "${link}-4m"`);
    assert.equal(fourMiB.code, 0, fourMiB.stderr);
    await until("the ticket after 4 MiB", async () => (await delivered()).some((m) => m.includes(`${TICKET}-4m`)));

    // As close to the limit as /bin/true can still be started with, less
    // one step for the longer path of the agent.
    const nearLimit = await startFromShell(agent, `${CHUNK}
      link="${link}-max"
      set --; i=0; while [ $i -lt 48 ]; do set -- "$@" "$chunk"; i=$((i+1)); done
      while ! /bin/true "$@" "$link" 2>/dev/null; do shift; done
      n=131071
      part=$(head -c $n /dev/zero | tr '\\0' b)
      while ! /bin/true "$@" "$part" "$link" 2>/dev/null; do n=$((n-4096)); part=$(head -c $n /dev/zero | tr '\\0' b); done
      n=$((n-4096)); [ $n -lt 0 ] && n=0; part=$(head -c $n /dev/zero | tr '\\0' b)
      env_bytes=$(env | wc -c)
      echo "argument bytes: $(( $# * 131072 + n + 1 + \${#link} + 1 )), environment bytes: $env_bytes" >&2
      set -- "$@" "$part" "$link"`);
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
    rmSync(path, { force: true });  // left by the killed instance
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
    assert.equal(await agent.pages.main.evaluate(`document.body.innerText.includes(${JSON.stringify(INITIAL_TEXT)})`), true,
      "the main page started no session");
    assert.deepEqual(await agent.pages.overlay.invoke("take_join_ticket"), { ok: true, value: null });
  },
};
