// The main view's texts, exactly as the customer reads them. A text with
// emphasis is a list of parts; a { strong } part is shown in bold.
import type { MonitorInfo } from "../protocol/commands";

export type RichText = ReadonlyArray<string | { strong: string }>;

// Header, code panel, monitor field, action row, live banner.
export const TITLE = "Kestova";
export const SUBTITLE = "고객 에이전트";
export const CLOCK_TITLE = "세션 경과 시간";
export const CODE_LABEL = "접속 코드";
export const MONITOR_LABEL = "공유할 모니터";
export const START = "지원 받기";
export const APPROVE = "접속 승인";
export const REJECT = "거절";
export const END = "즉시 종료";
export const LIVE_BANNER = "원격 제어 진행 중 · 화면이 공유되고 있습니다";

export const FALLBACK_MONITOR_NAME = "기본 모니터";

/** "화면 1 · 1920×1080 · 주 모니터 · Monitor 1" (U+00B7 between parts, U+00D7 between the sizes). */
export function monitorOptionText(monitor: MonitorInfo, index: number): string {
  let text = `화면 ${index + 1} \u00b7 ${monitor.width}\u00d7${monitor.height}`;
  if (monitor.is_primary) text += " \u00b7 주 모니터";
  if (monitor.name !== "") text += ` \u00b7 ${monitor.name}`;
  return text;
}

export const monitorHint = (count: number): string =>
  count <= 1 ? "화면 수 만큼 목록에 나타납니다." : "지원자에게 보여줄 화면을 고르세요. 접속이 시작된 뒤에는 바꿀 수 없습니다.";

// Install panel.
export const INSTALL_LABEL = "먼저 옮겨 주세요";
export const INSTALL_WHERE: RichText = [
  "앱이 ",
  { strong: "임시 위치" },
  "에서 실행 중입니다. 이 상태로는 화면 기록 권한을 켜도 저장되지 않습니다 — 실행할 때마다 위치가 바뀌어 맥이 다른 앱으로 봅니다.",
];
export const INSTALL_MOVE: RichText = [
  { strong: "Kestova Agent" },
  "를 ",
  { strong: "응용 프로그램" },
  " 폴더로 끌어다 놓은 뒤 거기서 실행해 주세요.",
];
export const OPEN_APPLICATIONS_FOLDER = "응용 프로그램 폴더 열기";

// Permission panel.
export const PERMISSION_LABEL = "맥에서 한 번만 해 주실 일";
export const PERMISSION_HINT_BOTH = "화면 기록과 손쉬운 사용을 켜야 화면이 보이고 조작이 됩니다.";
export const PERMISSION_HINT_INPUT = "손쉬운 사용을 켜야 지원자가 마우스·키보드를 쓸 수 있습니다.";
export const PERMISSION_HINT_SCREEN = "화면 기록을 켜야 지원자에게 화면이 보입니다.";
export const TURN_ON_SCREEN = "화면 기록 켜기";
export const TURN_ON_INPUT = "손쉬운 사용 켜기";
export const RESTART = "앱 다시 시작";
export const RESTART_HINT = "화면 기록은 앱을 다시 시작해야 반영됩니다.";

// Input-error panel.
export const INPUT_ERROR_LABEL = "조작이 전달되지 않았습니다";
export const INPUT_ERROR_HINT: RichText = [
  "대개 ",
  { strong: "손쉬운 사용" },
  " 권한이 빠진 경우입니다. 켜 두셨더라도 앱을 새로 설치했다면 ",
  { strong: "껐다 다시 켜야" },
  " 살아납니다.",
];
export const OPEN_INPUT_SETTINGS = "손쉬운 사용 열기";
export const CLOSE = "닫기";

// Update notice.
export const UPDATE_LABEL = "업데이트";
export const DOWNLOAD = "새 버전 내려받기";

export function updateNoticeText(notice: { latest: string; current: string; blocked: boolean }): string {
  const tail = notice.blocked
    ? " 이 버전으로는 지원을 시작할 수 없습니다. 설치한 뒤 프로그램을 다시 실행해 주세요."
    : " 설치를 권장합니다.";
  return `새 버전 ${notice.latest}이 나왔습니다. 현재 버전은 ${notice.current}입니다.${tail}`;
}

// Chat panel.
export const CHAT_LABEL = "채팅";
export const CHAT_EMPTY = "지원자와 대화를 주고받을 수 있습니다.";
export const CHAT_MINE = "나";
export const CHAT_THEIRS = "지원자";
export const CHAT_PLACEHOLDER = "메시지 입력";
export const CHAT_SEND = "전송";
