// End to end: a supporter joins the real agent with its access code, the
// customer approves in the agent's page, the session goes live with the frames
// channel open on both sides, and "즉시 종료" sends "leave" and closes the
// agent's signalling socket.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { goLive, mainPage, peerProbe, probeState, sessionOf, startEnvironment, viewerState, waitFor } from "./harness.mjs";

let envr;
before(async () => {
  envr = await startEnvironment();
});
after(async () => {
  await envr?.stop();
});

test("join by code, approve, live with frames, end with leave", () => envr.withDump(async () => {
  const code = await goLive(envr);

  const session = await sessionOf(envr, code);
  assert.ok(session, "the server knows the session");
  assert.equal(session.approved, true);
  const fromAgent = session.log.filter((e) => e.dir === "from-agent").map((e) => e.type);
  assert.deepEqual(fromAgent.slice(0, 2), ["hello", "approve"]);
  assert.ok(session.log.some((e) => e.dir === "to-agent" && e.type === "join_request"));

  const view = await envr.main.evaluate(mainPage.read);
  assert.equal(view.live, true, "the live banner shows");
  assert.deepEqual(view.buttons.map((b) => b.text), ["즉시 종료"]);

  // Both ends of "frames": open in the agent's page (goLive waited for the
  // viewer's end).
  await waitFor(async () => {
    const p = await envr.main.evaluate(probeState);
    return p && p.channels.find((c) => c.label === "frames")?.state === "open";
  }, "the frames channel open in the agent's page");
  const probe = await envr.main.evaluate(probeState);
  assert.deepEqual(probe.channels.map((c) => c.label), ["input", "chat", "tools", "frames"]);
  assert.equal(probe.connectionState, "connected");

  assert.equal(await envr.main.evaluate(mainPage.click("즉시 종료")), true);
  const ended = await waitFor(async () => {
    const s = await sessionOf(envr, code);
    return s && !s.open && !s.agentConnected ? s : null;
  }, "the server to see the agent's socket close");
  const tail = ended.log.map((e) => `${e.dir}:${e.type}`);
  assert.ok(tail.indexOf("from-agent:leave") >= 0, `"leave" reached the server: ${tail.join(", ")}`);
  assert.ok(tail.indexOf("from-agent:leave") < tail.indexOf("agent:socket-closed"), "leave came before the close");
  assert.equal(ended.endReason, "agent-left");

  const after = await envr.main.evaluate(mainPage.read);
  assert.equal(after.code, "--------");
  assert.equal(after.status, "지원을 종료했습니다.");
  await waitFor(async () => (await viewerState(envr)).phase === "ended", "the viewer to see the end");
}));

test("a join ticket on the command line starts a session the server approves", () => envr.withDump(async () => {
  const { ticket, link } = await envr.api("POST", "/api/dev/tickets", { org: "Kestova", name: "티켓" });
  await envr.launchAgent([link]);
  await envr.main.evaluate(peerProbe);
  // The session starts by itself; the server approves when the supporter joins with the ticket.
  const session = await waitFor(async () => {
    const snap = await envr.api("GET", "/api/dev/sessions");
    return snap.sessions.find((s) => s.byTicket) ?? null;
  }, "the agent's session opened with the ticket");
  assert.equal(session.log.find((e) => e.type === "hello")?.ticket, true, '"hello" carried the ticket');
  await envr.viewer.goto(`${envr.viewerUrl}?ticket=${encodeURIComponent(ticket)}`);
  await waitFor(async () => (await viewerState(envr)).channelStates.frames === "open", "the frames channel open in the viewer", 20000);
  const view = await envr.main.evaluate(mainPage.read);
  assert.equal(view.live, true);
  assert.equal(view.status, "원격 지원이 진행 중입니다. 언제든지 즉시 종료할 수 있습니다.");
  const s = await sessionOf(envr, session.code);
  assert.equal(s.approved, true);
  assert.ok(!s.log.some((e) => e.dir === "from-agent" && e.type === "approve"), "no customer approval was needed");
  assert.ok(s.log.some((e) => e.dir === "to-agent" && e.type === "approved"));
}));
