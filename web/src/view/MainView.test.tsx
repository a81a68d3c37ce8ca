// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { MonitorInfo } from "../protocol/commands";
import type { SessionPhase } from "../session/controller";
import { MainView, type MainViewProps } from "./MainView";

afterEach(cleanup);

const MONITORS: MonitorInfo[] = [
  { id: 0, name: "Monitor 1", left: 0, top: 0, width: 1920, height: 1080, is_primary: false },
  { id: 1, name: "DELL U2720Q", left: 1920, top: 0, width: 3840, height: 2160, is_primary: true },
];

function props(over: Partial<MainViewProps> = {}): MainViewProps {
  return {
    session: {
      phase: "idle",
      accessCode: "--------",
      status: "지원 받기를 누르면 접속 코드가 발급됩니다.",
      startTime: null,
      hasPeer: false,
    },
    clockTime: 0,
    monitors: MONITORS,
    selectedMonitor: 1,
    onSelectMonitor: vi.fn(),
    permission: null,
    install: null,
    onOpenApplicationsFolder: vi.fn(),
    onTurnOnScreen: vi.fn(),
    onTurnOnInput: vi.fn(),
    onRestart: vi.fn(),
    inputError: null,
    onOpenInputSettings: vi.fn(),
    onCloseInputError: vi.fn(),
    notice: null,
    onDownload: vi.fn(),
    chat: { open: false, typed: "", history: [] },
    onTyped: vi.fn(),
    onSend: vi.fn(),
    onStart: vi.fn(),
    onApprove: vi.fn(),
    onReject: vi.fn(),
    onEnd: vi.fn(),
    ...over,
  };
}

const withPhase = (phase: SessionPhase, over: Partial<MainViewProps> = {}) =>
  props({
    session: { phase, accessCode: "12345678", status: "s", startTime: phase === "live" ? 0 : null, hasPeer: phase === "live" },
    ...over,
  });

function actionButtons(container: HTMLElement) {
  return [...container.querySelectorAll(".actions button")].map((b) => ({
    text: b.textContent,
    className: b.className,
    disabled: (b as HTMLButtonElement).disabled,
  }));
}

describe("layout", () => {
  it("shows the parts in order: header, code panel, monitor field, actions", () => {
    const { container } = render(<MainView {...props()} />);
    const shell = container.querySelector("main.shell")!;
    expect([...shell.children].map((c) => c.tagName.toLowerCase() + (c.className ? `.${c.className}` : ""))).toEqual([
      "header",
      "section.code-panel",
      "div.field",
      "div.actions",
    ]);
    expect(within(shell.querySelector("header")!).getByRole("heading").textContent).toBe("Kestova");
    expect(shell.querySelector(".sub")!.textContent).toBe("고객 에이전트");
    expect(shell.querySelector(".session-clock")).toBeNull();
  });

  it("with every conditional part present keeps the order of the table", () => {
    const { container } = render(
      <MainView
        {...withPhase("live", {
          install: { translocated: true },
          permission: { screen: false, input: true, applicable: true },
          inputError: "입력 실패",
          notice: { current: "0.5.0", latest: "0.6.0", downloadUrl: "https://x/d", blocked: false },
          chat: { open: true, typed: "", history: [] },
        })}
      />,
    );
    const labels = [...container.querySelector("main.shell")!.children].map(
      (c) => c.querySelector(".label")?.textContent ?? c.className ?? c.tagName,
    );
    expect(labels).toEqual([
      "",
      "먼저 옮겨 주세요",
      "맥에서 한 번만 해 주실 일",
      "조작이 전달되지 않았습니다",
      "업데이트",
      "접속 코드",
      "field",
      "actions",
      "채팅",
      "live-banner",
    ]);
    expect(container.querySelector(".live-banner")!.textContent).toBe("원격 제어 진행 중 · 화면이 공유되고 있습니다");
  });

  it("shows texts from the server as plain text", () => {
    const status = '<img src=x onerror="alert(1)">';
    const { container } = render(
      <MainView {...props({ session: { phase: "error", accessCode: "<b>1</b>", status, startTime: null, hasPeer: false } })} />,
    );
    expect(container.querySelector(".code-panel .hint")!.textContent).toBe(status);
    expect(container.querySelector(".code")!.textContent).toBe("<b>1</b>");
    expect(container.querySelector("img")).toBeNull();
  });

  it.each([
    ["--------", "--------"],
    ["12345678", "1234 5678"],
  ])("the code %s shows as %s", (code, shown) => {
    const { container } = render(
      <MainView {...props({ session: { phase: "waiting", accessCode: code, status: "", startTime: null, hasPeer: false } })} />,
    );
    expect(container.querySelector(".code")!.textContent).toBe(shown);
  });
});

describe("session clock", () => {
  const start = 1_700_000_000_000;
  it.each([
    [0, "00:00"],
    [(59 * 60 + 59) * 1000, "59:59"],
    [3600 * 1000, "1:00:00"],
    [(3600 + 5 * 60 + 9) * 1000, "1:05:09"],
    [-4000, "00:00"],
  ])("after %d ms reads %s", (elapsed, text) => {
    const { container } = render(
      <MainView
        {...props({ session: { phase: "live", accessCode: "", status: "", startTime: start, hasPeer: true }, clockTime: start + elapsed })}
      />,
    );
    const clock = container.querySelector("header .session-clock")!;
    expect(clock.textContent).toBe(text);
    expect(clock.getAttribute("title")).toBe("세션 경과 시간");
  });
});

describe("buttons by phase", () => {
  const start = [{ text: "지원 받기", className: "primary", disabled: false }];
  const end = [{ text: "즉시 종료", className: "danger", disabled: false }];
  it.each<[SessionPhase, ReturnType<typeof actionButtons>]>([
    ["idle", start],
    ["ended", start],
    ["error", start],
    [
      "join_request",
      [
        { text: "접속 승인", className: "primary", disabled: false },
        { text: "거절", className: "ghost", disabled: false },
        { text: "즉시 종료", className: "danger", disabled: false },
      ],
    ],
    ["waiting", end],
    ["live", end],
  ])("%s", (phase, expected) => {
    const { container } = render(<MainView {...withPhase(phase)} />);
    expect(actionButtons(container)).toEqual(expected);
  });

  // A socket or server error while a peer lives keeps the peer: the
  // supporter may still see the screen, so the end control stays offered,
  // and with an approved peer the live banner and the clock stay too.
  it.each([
    { approved: true, banner: true },
    { approved: false, banner: false },
  ])("error while a peer exists offers 즉시 종료 after 지원 받기 (approved: $approved)", ({ approved, banner }) => {
    const p = props({
      session: { phase: "error", accessCode: "12345678", status: "시그널링 연결 실패", startTime: approved ? 0 : null, hasPeer: true },
      clockTime: 65_000,
    });
    const { container } = render(<MainView {...p} />);
    expect(actionButtons(container)).toEqual([
      { text: "지원 받기", className: "primary", disabled: false },
      { text: "즉시 종료", className: "danger", disabled: false },
    ]);
    expect(container.querySelector(".live-banner")?.textContent ?? null).toBe(
      banner ? "원격 제어 진행 중 · 화면이 공유되고 있습니다" : null,
    );
    expect(container.querySelector(".session-clock")?.textContent ?? null).toBe(approved ? "01:05" : null);
    fireEvent.click(screen.getByRole("button", { name: "즉시 종료" }));
    expect(p.onEnd).toHaveBeenCalledTimes(1);
  });

  it.each(["idle", "ended", "error"] as const)("the start button is disabled in %s while the notice is blocked", (phase) => {
    const { container } = render(
      <MainView {...withPhase(phase, { notice: { current: "0.1.0", latest: "0.6.0", downloadUrl: "https://x", blocked: true } })} />,
    );
    expect(actionButtons(container)).toEqual([{ text: "지원 받기", className: "primary", disabled: true }]);
    expect(container.querySelector("section.update")!.className).toBe("update blocked");
  });

  it.each([
    ["join_request", "접속 승인", "onApprove"],
    ["join_request", "거절", "onReject"],
    ["join_request", "즉시 종료", "onEnd"],
    ["live", "즉시 종료", "onEnd"],
    ["idle", "지원 받기", "onStart"],
  ] as const)("in %s %s calls %s", (phase, text, handler) => {
    const p = withPhase(phase);
    render(<MainView {...p} />);
    fireEvent.click(screen.getByRole("button", { name: text }));
    expect(p[handler]).toHaveBeenCalledTimes(1);
  });
});

describe("monitor select", () => {
  it("lists the monitors with their texts and shows the selection", () => {
    render(<MainView {...props()} />);
    const select = screen.getByLabelText<HTMLSelectElement>("공유할 모니터");
    expect(select.id).toBe("monitor");
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ["0", "화면 1 · 1920×1080 · Monitor 1"],
      ["1", "화면 2 · 3840×2160 · 주 모니터 · DELL U2720Q"],
    ]);
    expect(select.value).toBe("1");
    expect(screen.getByText("지원자에게 보여줄 화면을 고르세요. 접속이 시작된 뒤에는 바꿀 수 없습니다.")).toBeTruthy();
  });

  it("a choice hands over the id as a number", () => {
    const p = props();
    render(<MainView {...p} />);
    fireEvent.change(screen.getByLabelText("공유할 모니터"), { target: { value: "0" } });
    expect(p.onSelectMonitor).toHaveBeenCalledWith(0);
  });

  it.each([
    ["idle", false],
    ["waiting", false],
    ["join_request", false],
    ["live", true],
    ["ended", false],
    ["error", false],
  ] as const)("in %s disabled is %s", (phase, disabled) => {
    render(<MainView {...withPhase(phase)} />);
    expect(screen.getByLabelText<HTMLSelectElement>("공유할 모니터").disabled).toBe(disabled);
  });

  // The closed select's text is drawn by a text laid over it, which must
  // show what the select itself shows.
  it.each([
    { case: "the selected monitor", monitors: MONITORS, selected: 1, select: "1", shown: "화면 2 · 3840×2160 · 주 모니터 · DELL U2720Q" },
    { case: "the first when no monitor has the id", monitors: MONITORS, selected: 7, select: "0", shown: "화면 1 · 1920×1080 · Monitor 1" },
    { case: "nothing without monitors", monitors: [], selected: 0, select: "", shown: "" },
  ])("the closed select shows $case", ({ monitors, selected, select, shown }) => {
    const { container } = render(<MainView {...props({ monitors, selectedMonitor: selected })} />);
    expect(screen.getByLabelText<HTMLSelectElement>("공유할 모니터").value).toBe(select);
    const label = container.querySelector(".select-box .select-shown")!;
    expect(label.textContent).toBe(shown);
    expect(label.getAttribute("aria-hidden")).toBe("true");
  });

  it("with one monitor the hint says the list follows the screens", () => {
    render(<MainView {...props({ monitors: [MONITORS[1]] })} />);
    expect(screen.getByText("화면 수 만큼 목록에 나타납니다.")).toBeTruthy();
  });
});

describe("panels", () => {
  type PermCase = {
    state: { screen: boolean; input: boolean; applicable: boolean } | null;
    shown: boolean;
    hint?: string;
    buttons?: string[];
  };
  it.each<PermCase>([
    { state: null, shown: false },
    { state: { screen: false, input: false, applicable: false }, shown: false },
    { state: { screen: true, input: true, applicable: true }, shown: false },
    {
      state: { screen: false, input: false, applicable: true },
      shown: true,
      hint: "화면 기록과 손쉬운 사용을 켜야 화면이 보이고 조작이 됩니다.",
      buttons: ["화면 기록 켜기", "손쉬운 사용 켜기", "앱 다시 시작"],
    },
    {
      state: { screen: true, input: false, applicable: true },
      shown: true,
      hint: "손쉬운 사용을 켜야 지원자가 마우스·키보드를 쓸 수 있습니다.",
      buttons: ["손쉬운 사용 켜기"],
    },
    {
      state: { screen: false, input: true, applicable: true },
      shown: true,
      hint: "화면 기록을 켜야 지원자에게 화면이 보입니다.",
      buttons: ["화면 기록 켜기", "앱 다시 시작"],
    },
  ])("permission $state", ({ state, shown, hint, buttons }) => {
    const { container } = render(<MainView {...props({ permission: state })} />);
    const panel = screen.queryByText("맥에서 한 번만 해 주실 일")?.closest("section");
    expect(Boolean(panel)).toBe(shown);
    if (!panel) return;
    expect(panel.className).toBe("update blocked");
    expect(panel.querySelector(".hint")!.textContent).toBe(hint);
    expect([...panel.querySelectorAll(".perm-actions button")].map((b) => b.textContent)).toEqual(buttons);
    expect(within(panel).queryByText("화면 기록은 앱을 다시 시작해야 반영됩니다.") !== null).toBe(state!.screen === false);
    expect(container.querySelectorAll("section.update")).toHaveLength(1);
  });

  it.each([
    { button: "화면 기록 켜기", callback: "onTurnOnScreen" },
    { button: "손쉬운 사용 켜기", callback: "onTurnOnInput" },
    { button: "앱 다시 시작", callback: "onRestart" },
  ] as const)("permission button $button forwards to $callback alone", ({ button, callback }) => {
    const p = props({ permission: { screen: false, input: false, applicable: true } });
    render(<MainView {...p} />);
    fireEvent.click(screen.getByRole("button", { name: button }));
    const forwarded = (
      ["onTurnOnScreen", "onTurnOnInput", "onRestart", "onOpenApplicationsFolder", "onDownload", "onOpenInputSettings"] as const
    ).filter((name) => (p[name] as ReturnType<typeof vi.fn>).mock.calls.length > 0);
    expect(forwarded).toEqual([callback]);
    expect(p[callback]).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, false],
    [{ translocated: false }, false],
    [{ translocated: true }, true],
  ])("install %o shows the panel: %s", (install, shown) => {
    const p = props({ install });
    render(<MainView {...p} />);
    const panel = screen.queryByText("먼저 옮겨 주세요")?.closest("section");
    expect(Boolean(panel)).toBe(shown);
    if (!panel) return;
    expect([...panel.querySelectorAll(".hint")].map((h) => h.textContent)).toEqual([
      "앱이 임시 위치에서 실행 중입니다. 이 상태로는 화면 기록 권한을 켜도 저장되지 않습니다 — 실행할 때마다 위치가 바뀌어 맥이 다른 앱으로 봅니다.",
      "Kestova Agent를 응용 프로그램 폴더로 끌어다 놓은 뒤 거기서 실행해 주세요.",
    ]);
    expect([...panel.querySelectorAll("strong")].map((s) => s.textContent)).toEqual(["임시 위치", "Kestova Agent", "응용 프로그램"]);
    fireEvent.click(within(panel).getByRole("button", { name: "응용 프로그램 폴더 열기" }));
    expect(p.onOpenApplicationsFolder).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, false],
    ["", true],
    ["inject_input failed: SendInput refused", true],
  ])("input error %j shows the panel: %s", (inputError, shown) => {
    const p = props({ inputError });
    render(<MainView {...p} />);
    const panel = screen.queryByText("조작이 전달되지 않았습니다")?.closest("section");
    expect(Boolean(panel)).toBe(shown);
    if (!panel) return;
    expect(panel.querySelector(".hint")!.textContent).toBe(inputError);
    fireEvent.click(within(panel).getByRole("button", { name: "손쉬운 사용 열기" }));
    fireEvent.click(within(panel).getByRole("button", { name: "닫기" }));
    expect(p.onOpenInputSettings).toHaveBeenCalledTimes(1);
    expect(p.onCloseInputError).toHaveBeenCalledTimes(1);
  });

  it("the chat panel shows while the chat is open, with its send button disabled for blanks", () => {
    const { container, rerender } = render(<MainView {...props()} />);
    expect(container.querySelector(".chat")).toBeNull();
    rerender(<MainView {...props({ chat: { open: true, typed: "   ", history: [] } })} />);
    expect(container.querySelector(".chat .chat-empty")!.textContent).toBe("지원자와 대화를 주고받을 수 있습니다.");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "전송" }).disabled).toBe(true);
    rerender(
      <MainView
        {...props({
          chat: {
            open: true,
            typed: "네",
            history: [
              { id: "a", text: "<i>안녕하세요</i>", mine: false },
              { id: "b", text: "네", mine: true },
            ],
          },
        })}
      />,
    );
    expect([...container.querySelectorAll(".bubble-row")].map((r) => [r.className, r.textContent])).toEqual([
      ["bubble-row theirs", "지원자<i>안녕하세요</i>"],
      ["bubble-row mine", "나네"],
    ]);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "전송" }).disabled).toBe(false);
  });
});
