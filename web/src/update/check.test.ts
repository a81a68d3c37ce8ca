import { describe, expect, it } from "vitest";

import { STATUS_UPDATE_BLOCKED } from "../session/texts";
import { FakeHost } from "../testing/fakeHost";
import { type FetchLike, platformOf, runUpdateCheck, updateBaseUrl, type UpdateNotice } from "./check";

const BASE = "https://support.example.test:8443";

function respond(body: unknown, status = 200): FetchLike {
  return async () => ({
    ok: status >= 200 && status <= 299,
    status,
    json: async () => (typeof body === "string" ? JSON.parse(body) : body),
  });
}

async function check(answer: FetchLike, options: { version?: string; userAgent?: string } = {}) {
  const host = new FakeHost();
  host.version = options.version ?? "0.5.2";
  const notices: UpdateNotice[] = [];
  const statuses: string[] = [];
  const requests: Array<{ url: string; init: RequestInit }> = [];
  const result = await runUpdateCheck({
    host,
    baseUrl: BASE,
    userAgent: options.userAgent ?? "Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2",
    fetch: (url, init) => {
      requests.push({ url, init });
      return answer(url, init);
    },
    onNotice: (n) => notices.push(n),
    setStatus: (t) => statuses.push(t),
  });
  return { result, notices, statuses, requests };
}

describe("update check", () => {
  it.each([
    { name: "same version, no minSupported", body: { latest: "0.5.2" }, notice: null },
    {
      name: "newer, minSupported below",
      body: { latest: "0.6.0", minSupported: "0.5.0" },
      notice: { latest: "0.6.0", blocked: false, downloadUrl: BASE },
    },
    {
      name: "newer, minSupported above",
      body: { latest: "0.6.0", minSupported: "0.6.0" },
      notice: { latest: "0.6.0", blocked: true, downloadUrl: BASE },
    },
    {
      name: "minSupported above, latest not above",
      body: { latest: "0.5.0", minSupported: "0.6.0" },
      notice: { latest: "0.5.0", blocked: true, downloadUrl: BASE },
    },
    { name: "minSupported null", body: { latest: "0.5.2", minSupported: null }, notice: null },
    {
      name: "numeric, not textual",
      version: "0.9.9",
      body: { latest: "0.10.0" },
      notice: { latest: "0.10.0", blocked: false, current: "0.9.9" },
    },
    { name: "latest led by v", body: { latest: "v9.0.0" }, notice: null },
    {
      name: "latest led by v, but blocked",
      body: { latest: "v9.0.0", minSupported: "1.0.0" },
      notice: { latest: "v9.0.0", blocked: true },
    },
    {
      name: "a setup path",
      body: { latest: "0.6.0", setup: { url: "/download/kestova-0.6.0.exe" } },
      notice: { downloadUrl: `${BASE}/download/kestova-0.6.0.exe` },
    },
    { name: "setup without url", body: { latest: "0.6.0", setup: {} }, notice: { downloadUrl: BASE } },
    {
      name: "a setup url that is not a path",
      body: { latest: "0.6.0", setup: { url: "@evil.test/x.exe" } },
      notice: { downloadUrl: BASE },
    },
    { name: "a setup url that is not a text", body: { latest: "0.6.0", setup: { url: 5 } }, notice: { downloadUrl: BASE } },
    { name: "setup not an object", body: { latest: "0.6.0", setup: "x" }, notice: { downloadUrl: BASE } },
    { name: "no latest", body: { minSupported: "9.0.0" }, notice: null },
    { name: "empty latest", body: { latest: "", minSupported: "9.0.0" }, notice: null },
    { name: "latest not a text", body: { latest: 6 }, notice: null },
    { name: "minSupported not a text", body: { latest: "0.6.0", minSupported: 1 }, notice: null },
    { name: "not an object", body: [{ latest: "0.6.0" }], notice: null },
    { name: "JSON null", body: null, notice: null },
  ])("$name", async ({ body, notice, version }) => {
    const r = await check(respond(body), { version });
    if (notice === null) {
      expect(r.result).toBeNull();
      expect(r.notices).toEqual([]);
      expect(r.statuses).toEqual([]);
      return;
    }
    expect(r.notices).toHaveLength(1);
    expect(r.notices[0]).toMatchObject({ current: version ?? "0.5.2", ...notice });
    expect(r.result).toEqual(r.notices[0]);
    expect(r.statuses).toEqual(r.notices[0].blocked ? [STATUS_UPDATE_BLOCKED] : []);
  });

  it.each([
    { name: "status 404", fetch: respond({ latest: "9.9.9" }, 404) },
    { name: "status 500", fetch: respond({ latest: "9.9.9" }, 500) },
    { name: "a network error", fetch: () => Promise.reject(new TypeError("Failed to fetch")) },
    { name: "a body that is not JSON", fetch: respond("<html>") },
  ])("stays silent on $name", async ({ fetch }) => {
    const r = await check(fetch);
    expect(r.result).toBeNull();
    expect(r.notices).toEqual([]);
    expect(r.statuses).toEqual([]);
  });

  it("stays silent when the version query fails", async () => {
    const host = new FakeHost();
    host.getVersion = () => Promise.reject(new Error("no version"));
    const notices: unknown[] = [];
    const result = await runUpdateCheck({
      host,
      baseUrl: BASE,
      fetch: respond({ latest: "9.9.9" }),
      onNotice: (n) => notices.push(n),
      setStatus: () => notices.push("status"),
    });
    expect(result).toBeNull();
    expect(notices).toEqual([]);
  });

  it.each([
    { ua: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", platform: "macos" },
    { ua: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120.0", platform: "windows" },
    { ua: "Mozilla/5.0 (X11; Linux x86_64)", platform: "windows" },
    { ua: "mozilla (macintosh; intel mac os x)", platform: "windows" },
  ])("asks for platform $platform with cache no-store", async ({ ua, platform }) => {
    expect(platformOf(ua)).toBe(platform);
    const r = await check(respond({ latest: "0.5.2" }), { userAgent: ua });
    expect(r.requests).toEqual([{ url: `${BASE}/api/agent/latest?platform=${platform}`, init: { cache: "no-store" } }]);
  });

  it("builds the base address from the support host", () => {
    expect(updateBaseUrl("example.test:9443")).toBe("https://example.test:9443");
    expect(updateBaseUrl()).toMatch(/^https:\/\/[^/]+$/);
  });
});
