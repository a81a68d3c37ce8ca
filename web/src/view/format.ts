// Texts the main view derives from its state: the grouped access code, the
// session clock and the monitor options.

/** The first run of eight ASCII digits shows as "1234 5678"; the rest of the text stays as it is. */
export function formatAccessCode(code: string): string {
  return code.replace(/[0-9]{8}/, (digits) => `${digits.slice(0, 4)} ${digits.slice(4)}`);
}

const two = (n: number) => String(n).padStart(2, "0");

/** Elapsed time as m:ss with two-digit minutes ("00:00", "59:59"), or h:mm:ss from one hour on ("1:05:09"). */
export function formatClock(elapsedMs: number): string {
  const s = Math.max(0, Math.floor(elapsedMs / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const c = s % 60;
  return h > 0 ? `${h}:${two(m)}:${two(c)}` : `${two(m)}:${two(c)}`;
}

export interface MonitorInfo {
  id: number;
  name: string;
  left: number;
  top: number;
  width: number;
  height: number;
  is_primary: boolean;
}

/** "화면 1 · 1920×1080 · 주 모니터 · Monitor 1" (U+00B7 between parts, U+00D7 between the sizes). */
export function monitorOptionText(monitor: MonitorInfo, index: number): string {
  let text = `화면 ${index + 1} \u00b7 ${monitor.width}\u00d7${monitor.height}`;
  if (monitor.is_primary) text += " \u00b7 주 모니터";
  if (monitor.name !== "") text += ` \u00b7 ${monitor.name}`;
  return text;
}

export const FALLBACK_MONITOR: MonitorInfo = { id: 0, name: "기본 모니터", left: 0, top: 0, width: 1920, height: 1080, is_primary: true };

export interface MonitorChoice {
  monitors: MonitorInfo[];
  selected: number;
}

/** The monitor list and the preselected id from the answer of get_monitors (null when it failed). */
export function monitorChoice(answer: MonitorInfo[] | null): MonitorChoice {
  if (answer === null) return { monitors: [FALLBACK_MONITOR], selected: 0 };
  const chosen = answer.find((m) => m.is_primary) ?? answer[0];
  return { monitors: answer, selected: chosen ? chosen.id : 0 };
}

export const monitorHint = (count: number): string =>
  count <= 1 ? "화면 수 만큼 목록에 나타납니다." : "지원자에게 보여줄 화면을 고르세요. 접속이 시작된 뒤에는 바꿀 수 없습니다.";
