import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createPageLimiters } from "../chat/rateLimiter";
import type { SignallingSocket } from "../session/controller";
import { FakeHost } from "../testing/fakeHost";
import { FakePeer } from "../testing/fakePeer";
import { FakeSocket } from "../testing/fakeSocket";
import type { FetchLike } from "../update/check";
import { MainPage } from "./mainPage";

const blocked: FetchLike = async () => ({
  ok: true,
  status: 200,
  json: async () => ({ latest: "0.9.0", minSupported: "0.6.0", setup: { url: "/download/kestova-0.9.0.exe" } }),
});

function page(host: FakeHost, fetch: FetchLike = async () => ({ ok: false, status: 404, json: async () => null })) {
  return new MainPage({
    host,
    url: "wss://support.test/ws",
    fetch,
    userAgent: "test",
    limiters: createPageLimiters(),
    createSocket: (url) => new FakeSocket(url) as unknown as SignallingSocket,
    createPeer: (configuration) => new FakePeer(configuration) as unknown as RTCPeerConnection,
  });
}

async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  FakeSocket.reset();
  FakePeer.reset();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the actions the view forwards", () => {
  it.each([
    { action: "openApplicationsFolder", calls: [{ kind: "invoke", command: "open_applications_folder", args: undefined }] },
    { action: "restartApp", calls: [{ kind: "invoke", command: "restart_app", args: undefined }] },
    { action: "openInputSettings", calls: [{ kind: "invoke", command: "open_permission_settings", args: { which: "input" } }] },
    {
      action: "turnOnScreenRecording",
      calls: [
        { kind: "invoke", command: "request_screen_permission", args: undefined },
        { kind: "invoke", command: "open_permission_settings", args: { which: "screen" } },
      ],
    },
  ] as const)("$action runs its commands", async ({ action, calls }) => {
    const host = new FakeHost();
    page(host)[action]();
    await settle();
    expect(host.calls).toEqual(calls);
  });

  it.each(["open_applications_folder", "restart_app", "open_permission_settings"])(
    "a failing %s shows nothing and throws nothing",
    async (command) => {
      const host = new FakeHost();
      host.fail(command, "실패");
      const p = page(host);
      p.openApplicationsFolder();
      p.restartApp();
      p.openInputSettings();
      await settle();
      expect(p.session.getSnapshot().status).toBe("지원 받기를 누르면 접속 코드가 발급됩니다.");
      expect(p.view.getSnapshot().notice).toBeNull();
    },
  );

  it("a failed screen permission request opens no settings", async () => {
    const host = new FakeHost();
    host.fail("request_screen_permission", "no");
    page(host).turnOnScreenRecording();
    await settle();
    expect(host.commandNames()).toEqual(["request_screen_permission"]);
  });

  it("the download opens the notice's address, and nothing without a notice", async () => {
    const host = new FakeHost();
    const p = page(host, blocked);
    p.downloadUpdate();
    expect(host.calls.filter((c) => c.kind === "openUrl")).toEqual([]);
    p.setUp();
    await settle();
    expect(p.view.getSnapshot().notice?.blocked).toBe(true);
    p.downloadUpdate();
    expect(host.calls.filter((c) => c.kind === "openUrl")).toEqual([
      { kind: "openUrl", url: "https://localhost:8443/download/kestova-0.9.0.exe" },
    ]);
    p.dispose();
  });
});
