// End to end: the agent's update check against the development server's
// configurable answer, in its three states (no notice, notice, blocked), each
// with a fresh agent since the check runs once per page load.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { mainPage, repo, startEnvironment, waitFor } from "./harness.mjs";

const current = JSON.parse(readFileSync(join(repo, "package.json"), "utf8")).version;

/** Resolves once the page has received the update answer and had two frames to show it. */
const answered = `new Promise((resolve) => {
  const done = () => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => resolve(true), 50)));
  const check = () => {
    const e = performance.getEntriesByType("resource").find((r) => r.name.includes("/api/agent/latest"));
    if (e && e.responseEnd > 0) done();
    else setTimeout(check, 20);
  };
  check();
})`;

let envr;
before(async () => {
  envr = await startEnvironment({ agent: false, windowManager: false });
});
after(async () => {
  await envr?.stop();
});

const cases = [
  { name: "same version: no notice", answer: { latest: current, minSupported: null }, notice: false },
  {
    name: "newer version: notice, start enabled",
    answer: { latest: "0.6.0", minSupported: "0.5.0", setup: { url: "/download/kestova-agent-0.6.0.exe" } },
    notice: true,
    blocked: false,
  },
  { name: "below the lowest supported: blocked", answer: { latest: "0.6.0", minSupported: "0.6.0" }, notice: true, blocked: true },
];

for (const c of cases) {
  test(c.name, () =>
    envr.withDump(async () => {
      await envr.api("POST", "/api/dev/latest", { status: 200, body: c.answer });
      await envr.launchAgent();
      // The request reaches the server with the platform of the user agent.
      const requests = await waitFor(async () => {
        const r = await envr.api("GET", "/api/dev/update-requests");
        return r.length > 0 ? r : null;
      }, "the update request at the server");
      assert.equal(requests.length, 1);
      assert.equal(requests[0].platform, "windows");
      await envr.main.evaluate(answered);

      const view = c.notice
        ? await waitFor(async () => {
            const v = await envr.main.evaluate(mainPage.read);
            return v.update ? v : null;
          }, "the update notice")
        : await envr.main.evaluate(mainPage.read);
      const start = view.buttons.find((b) => b.text === "지원 받기");
      assert.ok(start, "the start button is offered");
      if (!c.notice) {
        assert.equal(view.update, null);
        assert.equal(start.disabled, false);
        return;
      }
      assert.ok(view.update.text.includes(`새 버전 ${c.answer.latest}이 나왔습니다. 현재 버전은 ${current}입니다.`), view.update.text);
      if (c.blocked) {
        assert.deepEqual(view.update.className.split(/\s+/).sort(), ["blocked", "update"]);
        assert.ok(view.update.text.includes("이 버전으로는 지원을 시작할 수 없습니다."), view.update.text);
        assert.equal(start.disabled, true);
        assert.equal(view.status, "업데이트가 필요합니다. 새 버전을 설치한 뒤 다시 실행해 주세요.");
      } else {
        assert.equal(view.update.className, "update");
        assert.ok(view.update.text.includes("입니다. 설치를 권장합니다."), view.update.text);
        assert.equal(start.disabled, false);
      }
    }),
  );
}
