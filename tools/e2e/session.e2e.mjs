// End to end: a supporter joins the real agent with its access code, the
// customer approves in the agent's page, the session goes live with the frames
// channel open on both sides, and "즉시 종료" sends "leave" and closes the
// agent's signalling socket.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { goLive, joinWithCode, mainPage, peerProbe, probeState, sessionOf, startEnvironment, viewerState, waitFor } from "./harness.mjs";

let envr;
before(async () => {
  envr = await startEnvironment();
});
after(async () => {
  await envr?.stop();
});

test("join by code, approve, live with frames, end with leave", () =>
  envr.withDump(async () => {
    const code = await goLive(envr);

    const session = await sessionOf(envr, code);
    assert.ok(session, "the server knows the session");
    assert.equal(session.approved, true);
    const fromAgent = session.log.filter((e) => e.dir === "from-agent").map((e) => e.type);
    assert.deepEqual(fromAgent.slice(0, 2), ["hello", "approve"]);
    assert.ok(session.log.some((e) => e.dir === "to-agent" && e.type === "join_request"));

    const view = await envr.main.evaluate(mainPage.read);
    assert.equal(view.live, true, "the live banner shows");
    assert.deepEqual(
      view.buttons.map((b) => b.text),
      ["즉시 종료"],
    );

    // Both ends of "frames": open in the agent's page (goLive waited for the
    // viewer's end).
    await waitFor(async () => {
      const p = await envr.main.evaluate(probeState);
      return p && p.channels.find((c) => c.label === "frames")?.state === "open";
    }, "the frames channel open in the agent's page");
    const probe = await envr.main.evaluate(probeState);
    assert.deepEqual(
      probe.channels.map((c) => c.label),
      ["input", "chat", "tools", "frames"],
    );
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

test("a join ticket on the command line starts a session the server approves", () =>
  envr.withDump(async () => {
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

test("reject, then a second join that goes live and ends with the supporter leaving", () =>
  envr.withDump(async () => {
    await envr.launchAgent([]);
    await waitFor(() => envr.main.evaluate(mainPage.click("지원 받기")), 'the "지원 받기" button');
    const code = await joinWithCode(envr);
    await waitFor(async () => (await envr.main.evaluate(mainPage.read)).buttons.some((b) => b.text === "거절"), "the join request");
    const asked = await envr.main.evaluate(mainPage.read);
    assert.equal(asked.status, "Kestova 테스트 님이 접속을 요청했습니다. 맞는지 확인한 뒤 승인해 주세요.");
    assert.deepEqual(
      asked.buttons.map((b) => b.text),
      ["접속 승인", "거절", "즉시 종료"],
    );

    assert.equal(await envr.main.evaluate(mainPage.click("거절")), true);
    await waitFor(async () => (await viewerState(envr)).status === "고객이 거절했습니다.", "the viewer told of the rejection");
    const rejected = await envr.main.evaluate(mainPage.read);
    assert.equal(rejected.status, "접속을 거절했습니다. 다시 대기 중입니다.");
    assert.equal(rejected.code.replace(/\D/g, ""), code, "the code stays");

    // The same code takes the next supporter.
    await envr.viewer.click("#join");
    await waitFor(
      async () => (await envr.main.evaluate(mainPage.read)).buttons.some((b) => b.text === "접속 승인"),
      "the second join request",
    );
    assert.equal(await envr.main.evaluate(mainPage.click("접속 승인")), true);
    await waitFor(async () => (await viewerState(envr)).channelStates.frames === "open", "the frames channel open in the viewer", 20000);

    await envr.viewer.click("#leave");
    const left = await waitFor(async () => {
      const v = await envr.main.evaluate(mainPage.read);
      return v.status === "지원자 연결이 끊어졌습니다. 같은 코드로 다시 접속을 기다립니다." ? v : null;
    }, "peer_left in the agent's page");
    assert.equal(left.live, false);
    assert.deepEqual(
      left.buttons.map((b) => b.text),
      ["즉시 종료"],
    );
    const s = await sessionOf(envr, code);
    assert.equal(s.open, true, "the session stays open for the next supporter");
    assert.ok(s.log.some((e) => e.dir === "from-agent" && e.type === "reject"));
    assert.ok(s.log.some((e) => e.dir === "to-agent" && e.type === "peer_left"));
  }));

test("a server-side approval (peer_ready) makes the session live without the customer", () =>
  envr.withDump(async () => {
    await envr.launchAgent([]);
    await envr.main.evaluate(peerProbe);
    await waitFor(() => envr.main.evaluate(mainPage.click("지원 받기")), 'the "지원 받기" button');
    const code = await joinWithCode(envr);
    await waitFor(async () => (await envr.main.evaluate(mainPage.read)).buttons.some((b) => b.text === "접속 승인"), "the join request");
    assert.deepEqual(await envr.api("POST", `/api/dev/sessions/${code}/send`, { type: "peer_ready" }), { ok: true });
    await waitFor(async () => (await viewerState(envr)).channelStates.frames === "open", "the frames channel open in the viewer", 20000);
    const view = await envr.main.evaluate(mainPage.read);
    assert.equal(view.live, true);
    assert.equal(view.status, "원격 지원이 진행 중입니다. 언제든지 즉시 종료할 수 있습니다.");
    const s = await sessionOf(envr, code);
    assert.ok(!s.log.some((e) => e.dir === "from-agent" && e.type === "approve"), "the agent sent no approve");
  }));

test("the server's error and end reach the customer's page", () =>
  envr.withDump(async () => {
    await envr.launchAgent([]);
    await waitFor(() => envr.main.evaluate(mainPage.click("지원 받기")), 'the "지원 받기" button');
    const code = await waitFor(async () => {
      const digits = ((await envr.main.evaluate(mainPage.read)).code ?? "").replace(/\D/g, "");
      return digits.length === 8 ? digits : null;
    }, "an access code");
    await envr.api("POST", `/api/dev/sessions/${code}/send`, { type: "error", message: "<b>점검 중입니다</b>" });
    const failed = await waitFor(async () => {
      const v = await envr.main.evaluate(mainPage.read);
      return v.status === "<b>점검 중입니다</b>" ? v : null;
    }, "the server's error text, shown as plain text");
    assert.deepEqual(
      failed.buttons.map((b) => b.text),
      ["지원 받기"],
    );
    assert.equal(await envr.main.evaluate("document.querySelectorAll('.code-panel b').length"), 0);

    await envr.api("POST", `/api/dev/sessions/${code}/end`);
    const ended = await waitFor(async () => {
      const v = await envr.main.evaluate(mainPage.read);
      return v.code === "--------" ? v : null;
    }, "the server's end");
    assert.equal(ended.status, "세션이 종료되었습니다. 지원 받기를 다시 눌러 새 코드를 받아 주세요.");
    assert.deepEqual(
      ended.buttons.map((b) => b.text),
      ["지원 받기"],
    );
    await waitFor(async () => (await sessionOf(envr, code))?.agentConnected === false, "the agent's socket closed after the end");
  }));
