// What the main view derives from its state: the grouped access code, the
// session clock and the monitor choice.
import type { MonitorInfo } from "../protocol/commands";
import { FALLBACK_MONITOR_NAME } from "./texts";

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

export const FALLBACK_MONITOR: MonitorInfo = {
  id: 0,
  name: FALLBACK_MONITOR_NAME,
  left: 0,
  top: 0,
  width: 1920,
  height: 1080,
  is_primary: true,
};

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
