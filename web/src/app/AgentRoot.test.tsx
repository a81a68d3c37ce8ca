// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createPageLimiters } from "../chat/rateLimiter";
import type { SignallingSocket } from "../session/controller";
import { FakeHost } from "../testing/fakeHost";
import { FakePeer } from "../testing/fakePeer";
import { FakeSocket } from "../testing/fakeSocket";
import { recordTeardown } from "../testing/teardownLog";
import type { FetchLike } from "../update/check";
import { AgentRoot } from "./AgentRoot";
import { MainPage } from "./mainPage";

const URL = "wss://support.test/ws";
const TWO_MONITORS = [
  { id: 0, name: "Monitor 1", left: 0, top: 0, width: 1920, height: 1080, is_primary: false },
  { id: 1, name: "Monitor 2", left: 1920, top: 0, width: 2560, height: 1440, is_primary: true },
];

async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 40; i++) await Promise.resolve();
  });
}

const noUpdate: FetchLike = async () => ({ ok: true, status: 200, json: async () => ({ latest: "0.5.2" }) });
const blockedUpdate: FetchLike = async () => ({
  ok: true,
  status: 200,
  json: async () => ({ latest: "0.9.0", minSupported: "0.6.0" }),
});

function mount(options: { host?: FakeHost; fetch?: FetchLike; strict?: boolean } = {}) {
  const host = options.host ?? new FakeHost();
  if (!options.host) {
    host.respond("get_monitors", TWO_MONITORS);
    host.respond("get_permissions", { screen: true, input: true, applicable: false });
    host.respond("get_install_state", { translocated: false, in_applications: false, path: "C:\\Kestova" });
  }
  const page = new MainPage({
    host,
    url: URL,
    fetch: options.fetch ?? noUpdate,
    userAgent: "test",
    limiters: createPageLimiters(),
    createSocket: (url) => new FakeSocket(url) as unknown as SignallingSocket,
    createPeer: (configuration) => new FakePeer(configuration) as unknown as RTCPeerConnection,
  });
  const view = render(
    options.strict ? (
      <StrictMode>
        <AgentRoot page={page} />
      </StrictMode>
    ) : (
      <AgentRoot page={page} />
    ),
  );
  const receive = async (message: unknown) => {
    act(() => FakeSocket.last().receive(message));
    await flush();
  };
  const click = async (name: string) => {
    act(() => {
      fireEvent.click(screen.getByRole("button", { name }));
    });
    await flush();
  };
  return { host, page, view, receive, click, $: (sel: string) => view.container.querySelector(sel) };
}

beforeEach(() => {
  FakeSocket.reset();
  FakePeer.reset();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("page set-up", () => {
  it("loads monitors, reads permissions and install state, then takes a ticket; preselects the primary", async () => {
    const m = mount();
    await flush();
    expect(m.host.commandNames()).toEqual(["get_monitors", "get_permissions", "get_install_state", "take_join_ticket"]);
    const select = screen.getByLabelText<HTMLSelectElement>("공유할 모니터");
    expect(select.value).toBe("1");
    expect(select.options[1].textContent).toBe("화면 2 · 2560×1440 · 주 모니터 · Monitor 2");
    expect(m.$(".code")!.textContent).toBe("--------");
  });

  it("a failed monitor load offers the fallback entry", async () => {
    const host = new FakeHost();
    host.fail("get_monitors", "모니터 목록을 읽지 못했습니다");
    mount({ host });
    await flush();
    const select = screen.getByLabelText<HTMLSelectElement>("공유할 모니터");
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([["0", "화면 1 · 1920×1080 · 주 모니터 · 기본 모니터"]]);
    expect(screen.getByText("화면 수 만큼 목록에 나타납니다.")).toBeTruthy();
  });

  it("reads permissions again whenever the window gets the focus; a failed read hides the panel", async () => {
    const host = new FakeHost();
    host.respond("get_permissions", { screen: false, input: true, applicable: true });
    mount({ host });
    await flush();
    expect(screen.getByText("맥에서 한 번만 해 주실 일")).toBeTruthy();
    host.fail("get_permissions", "x");
    act(() => host.setFocused(false));
    await flush();
    expect(host.invokes("get_permissions")).toHaveLength(1);
    act(() => host.setFocused(true));
    await flush();
    expect(host.invokes("get_permissions")).toHaveLength(2);
    expect(screen.queryByText("맥에서 한 번만 해 주실 일")).toBeNull();
  });

  it("the panels' and the notice's buttons reach the host through the page", async () => {
    const host = new FakeHost();
    host.respond("get_permissions", { screen: false, input: false, applicable: true });
    host.respond("get_install_state", { translocated: true });
    host.respond("request_screen_permission", true);
    const m = mount({ host, fetch: blockedUpdate });
    await flush();
    const before = host.calls.length;
    for (const name of ["응용 프로그램 폴더 열기", "화면 기록 켜기", "손쉬운 사용 켜기", "앱 다시 시작", "새 버전 내려받기"])
      await m.click(name);
    expect(host.calls.slice(before)).toEqual([
      { kind: "invoke", command: "open_applications_folder", args: undefined },
      { kind: "invoke", command: "request_screen_permission", args: undefined },
      { kind: "invoke", command: "open_permission_settings", args: { which: "screen" } },
      { kind: "invoke", command: "open_permission_settings", args: { which: "input" } },
      { kind: "invoke", command: "restart_app", args: undefined },
      { kind: "openUrl", url: "https://localhost:8443" },
    ]);
  });

  it("a failed install read keeps the last install state", async () => {
    const host = new FakeHost();
    host.respond("get_install_state", { translocated: true, in_applications: false, path: "/private/var/AppTranslocation/x" });
    const m = mount({ host });
    await flush();
    expect(screen.getByText("먼저 옮겨 주세요")).toBeTruthy();
    host.fail("get_install_state", "x");
    act(() => m.page.session.start());
    FakeSocket.last().open();
    await m.receive({ type: "approved" }); // the start time changes: both are read again
    expect(host.invokes("get_install_state")).toHaveLength(2);
    expect(screen.getByText("먼저 옮겨 주세요")).toBeTruthy();
  });

  it("a blocked version disables the start button, but a ticket still starts a session", async () => {
    const host = new FakeHost();
    const m = mount({ host, fetch: blockedUpdate });
    await flush();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "지원 받기" }).disabled).toBe(true);
    expect(m.$(".code-panel .hint")!.textContent).toBe("업데이트가 필요합니다. 새 버전을 설치한 뒤 다시 실행해 주세요.");
    host.respond("take_join_ticket", "ticket-abcdefghijklmnopqrst");
    act(() => host.fireEvent("join-ticket", null));
    await flush();
    expect(m.page.session.getSnapshot().phase).toBe("waiting");
    act(() => FakeSocket.last().open());
    expect(FakeSocket.last().sentJson()).toEqual([{ type: "hello", role: "agent", ticket: "ticket-abcdefghijklmnopqrst" }]);
  });

  it("mounted twice in a row (strict mode) keeps one ticket listener and starts with the stored ticket", async () => {
    const host = new FakeHost();
    let ticket: string | null = "ticket-abcdefghijklmnopqrst";
    host.respond("take_join_ticket", () => {
      const t = ticket;
      ticket = null;
      return t;
    });
    const m = mount({ host, strict: true });
    await flush();
    expect(host.listenerCount("join-ticket")).toBe(1);
    expect(m.page.session.getSnapshot().phase).toBe("waiting");
    act(() => FakeSocket.last().open());
    expect(FakeSocket.last().sentJson()).toEqual([{ type: "hello", role: "agent", ticket: "ticket-abcdefghijklmnopqrst" }]);
  });

  it("taking the view down ends the session with leave and removes the listeners", async () => {
    const m = mount();
    await flush();
    await m.click("지원 받기");
    act(() => FakeSocket.last().open());
    m.view.unmount();
    expect(FakeSocket.last().sentTypes()).toEqual(["hello", "leave"]);
    expect(m.host.listenerCount("join-ticket")).toBe(0);
  });
});

describe("a whole session", () => {
  it("start, code, request, monitor change, approval, live view with clock, end", async () => {
    const m = mount();
    await flush();
    await m.click("지원 받기");
    expect(FakeSocket.last().url).toBe(URL);
    expect(m.$(".code-panel .hint")!.textContent).toBe("시그널링 서버에 연결 중…");
    act(() => FakeSocket.last().open());
    await m.receive({ type: "created", code: "48151623", iceServers: [{ urls: "stun:192.0.2.1" }] });
    expect(m.$(".code")!.textContent).toBe("4815 1623");

    await m.receive({ type: "join_request", who: { org: "케스토바", name: "김지원" } });
    expect([...m.view.container.querySelectorAll(".actions button")].map((b) => b.textContent)).toEqual(["접속 승인", "거절", "즉시 종료"]);
    act(() => {
      fireEvent.change(screen.getByLabelText("공유할 모니터"), { target: { value: "0" } });
    });
    const permissionReads = m.host.invokes("get_permissions").length;
    await m.click("접속 승인");
    expect(m.host.invokes("start_capture")).toEqual([{ monitorId: 0 }]);
    expect(m.host.invokes("get_permissions")).toHaveLength(permissionReads + 1);
    expect(screen.getByLabelText<HTMLSelectElement>("공유할 모니터").disabled).toBe(true);
    expect(m.$(".live-banner")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "지원 받기" })).toBeNull();
    expect(m.$(".session-clock")!.textContent).toBe("00:00");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(m.$(".session-clock")!.textContent).toBe("00:01");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(4000);
    });
    expect(m.$(".session-clock")!.textContent).toBe("00:05");

    const peer = FakePeer.last();
    expect(peer.configuration).toEqual({ iceServers: [{ urls: "stun:192.0.2.1" }] });
    act(() => peer.channel("frames").open());
    expect(m.host.invokes("attach_frame_channel")).toEqual([{ channel: m.page.currentFrameChannel() }]);
    expect(m.page.currentFrameChannel()).not.toBeNull();

    await m.click("즉시 종료");
    expect(FakeSocket.last().sentTypes()).toEqual(["hello", "approve", "signal", "leave"]);
    expect(m.$(".session-clock")).toBeNull();
    expect(m.$(".code")!.textContent).toBe("--------");
    expect(m.$(".code-panel .hint")!.textContent).toBe("지원을 종료했습니다.");
    expect(m.page.currentFrameChannel()).toBeNull();
    expect(m.host.openChannels()).toEqual([]);
  });

  it("a new session's clock starts again at 00:00", async () => {
    const m = mount();
    await flush();
    await m.click("지원 받기");
    act(() => FakeSocket.last().open());
    await m.receive({ type: "approved" });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(7000);
    });
    expect(m.$(".session-clock")!.textContent).toBe("00:07");
    await m.receive({ type: "peer_left" });
    expect(m.$(".session-clock")).toBeNull();
    await m.receive({ type: "approved" });
    expect(m.$(".session-clock")!.textContent).toBe("00:00");
  });

  it("the chat panel follows the chat channel, and incoming text is shown as text", async () => {
    const m = mount();
    await flush();
    await m.click("지원 받기");
    act(() => FakeSocket.last().open());
    await m.receive({ type: "approved" });
    expect(m.$(".chat")).toBeNull();
    const chat = FakePeer.last().channel("chat");
    act(() => chat.open());
    expect(m.$(".chat")).not.toBeNull();
    act(() => chat.receive(JSON.stringify({ kind: "chat", id: "m1", text: "<b>안녕하세요</b>", at: 1 })));
    await flush();
    expect(m.$(".bubble-row.theirs .bubble")!.textContent).toBe("<b>안녕하세요</b>");
    act(() => chat.closeFromRemote());
    expect(m.$(".chat")).toBeNull();
  });

  it("each peer's frame channel is closed at its teardown; only the live peer's stays open", async () => {
    const m = mount();
    await flush();
    await m.click("지원 받기");
    act(() => FakeSocket.last().open());
    for (let i = 0; i < 5; i++) {
      await m.receive({ type: "approved" });
      act(() => FakePeer.last().channel("frames").open());
      expect(m.host.openChannels()).toEqual([m.page.currentFrameChannel()]);
      await m.receive({ type: "peer_left" });
      expect(m.host.openChannels()).toEqual([]);
    }
    expect(m.host.channels).toHaveLength(5);
  });

  it("a server error while live keeps 즉시 종료, the banner and the clock; 즉시 종료 ends with leave", async () => {
    const m = mount();
    await flush();
    await m.click("지원 받기");
    act(() => FakeSocket.last().open());
    await m.receive({ type: "approved" });
    await m.receive({ type: "error", message: "서버 점검 중" });
    expect(m.$(".code-panel .hint")!.textContent).toBe("서버 점검 중");
    expect([...m.view.container.querySelectorAll(".actions button")].map((b) => b.textContent)).toEqual(["지원 받기", "즉시 종료"]);
    expect(m.$(".live-banner")).not.toBeNull();
    expect(m.$(".session-clock")).not.toBeNull();
    await m.click("즉시 종료");
    expect(FakeSocket.last().sentTypes()).toEqual(["hello", "signal", "leave"]);
    expect(FakePeer.last().closed).toBe(true);
    expect(m.$(".code-panel .hint")!.textContent).toBe("지원을 종료했습니다.");
    expect([...m.view.container.querySelectorAll(".actions button")].map((b) => b.textContent)).toEqual(["지원 받기"]);
    expect(m.$(".live-banner")).toBeNull();
  });

  it("a rejected input event opens the input-error panel; 닫기 hides it", async () => {
    const m = mount();
    m.host.fail("inject_input", "입력 주입 실패: 거부됨");
    await flush();
    await m.click("지원 받기");
    act(() => FakeSocket.last().open());
    await m.receive({ type: "approved" });
    act(() => FakePeer.last().channel("input").receive('{"type":"key_down","code":"KeyA"}'));
    await flush();
    expect(screen.getByText("입력 주입 실패: 거부됨")).toBeTruthy();
    await m.click("닫기");
    expect(screen.queryByText("조작이 전달되지 않았습니다")).toBeNull();
  });
});

describe("teardown with the real relays", () => {
  it.each([
    {
      overlay: true,
      expected: [
        "send:leave",
        "close:chat",
        "invoke:hide_chat_toast",
        "close:tools",
        "invoke:hide_overlay",
        "close:input",
        "close:frames",
        "close",
        "invoke:stop_stream",
        "socket:close",
      ],
    },
    {
      overlay: false,
      expected: [
        "send:leave",
        "close:chat",
        "invoke:hide_chat_toast",
        "close:tools",
        "close:input",
        "close:frames",
        "close",
        "invoke:stop_stream",
        "socket:close",
      ],
    },
  ])("end runs the steps in order (overlay shown: $overlay)", async ({ overlay, expected }) => {
    const m = mount();
    await flush();
    await m.click("지원 받기");
    const sock = FakeSocket.last();
    act(() => sock.open());
    await m.receive({ type: "join_request" });
    await m.click("접속 승인");
    const peer = FakePeer.last();
    act(() => peer.channel("chat").open());
    if (overlay) {
      act(() => peer.channel("tools").receive(JSON.stringify({ kind: "laser", x: 0.5, y: 0.5, color: "#ff0000" })));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(200);
      });
      expect(m.host.invokes("show_overlay")).toEqual([{ monitorId: 1 }]);
      expect(m.host.calls.filter((c) => c.kind === "emitTo")).toHaveLength(1);
    }
    const log = peer.ops;
    recordTeardown(log, m.host, sock);
    await m.click("즉시 종료");
    expect(log).toEqual(expected);
    expect(m.$(".chat")).toBeNull();
  });
});
