// End to end: the customer closes the agent's main window (through the
// window manager, as with the title bar's close button) during a live
// session. The main page is taken down first, so "leave" reaches the server
// before the socket closes, and then the process ends.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, test } from "node:test";

import { goLive, sessionOf, startEnvironment, viewerState, waitFor } from "./harness.mjs";

const MAIN_TITLE = "Kestova — 고객 에이전트";

let envr;
before(async () => {
  envr = await startEnvironment();
});
after(async () => {
  await envr?.stop();
});

test("closing the main window during a session sends leave, then the agent ends", () =>
  envr.withDump(async () => {
    const code = await goLive(envr);
    const pid = envr.agent.child.pid;
    const id = execFileSync("xdotool", ["search", "--pid", String(pid), "--name", `^${MAIN_TITLE}$`], { encoding: "utf8" })
      .trim()
      .split("\n")[0];
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    execFileSync("xdotool", ["key", "--clearmodifiers", "alt+F4"]);

    const ended = await waitFor(async () => {
      const s = await sessionOf(envr, code);
      return s && !s.agentConnected ? s : null;
    }, "the server to see the agent's socket close");
    const tail = ended.log.map((e) => `${e.dir}:${e.type}`);
    assert.ok(tail.includes("from-agent:leave"), `"leave" reached the server: ${tail.join(", ")}`);
    assert.ok(tail.indexOf("from-agent:leave") < tail.indexOf("agent:socket-closed"), "leave came before the close");
    assert.equal(ended.endReason, "agent-left");
    await waitFor(async () => (await viewerState(envr)).phase === "ended", "the viewer to see the end");

    const exited = await waitFor(() => envr.agent.exited, "the agent process to end", 10000);
    assert.deepEqual(exited, { code: 0, signal: null });
  }));
