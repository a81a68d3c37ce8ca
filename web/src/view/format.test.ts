import { describe, expect, it } from "vitest";

import type { MonitorInfo } from "../protocol/commands";
import { FALLBACK_MONITOR, formatAccessCode, formatClock, monitorChoice } from "./format";
import { monitorHint, monitorOptionText } from "./texts";

const mon = (id: number, over: Partial<MonitorInfo> = {}): MonitorInfo => ({
  id,
  name: `Monitor ${id + 1}`,
  left: 0,
  top: 0,
  width: 1920,
  height: 1080,
  is_primary: false,
  ...over,
});

describe("formatAccessCode", () => {
  it.each([
    ["12345678", "1234 5678"],
    ["--------", "--------"],
    ["", ""],
    ["1234567", "1234567"],
    ["123456789", "1234 56789"],
    ["ab12345678cd87654321", "ab1234 5678cd87654321"],
    ["١٢٣٤٥٦٧٨", "١٢٣٤٥٦٧٨"],
  ])("%j shows as %j", (code, shown) => {
    expect(formatAccessCode(code)).toBe(shown);
  });
});

describe("formatClock", () => {
  const s = 1000;
  it.each([
    [0, "00:00"],
    [999, "00:00"],
    [-5 * s, "00:00"],
    [1 * s, "00:01"],
    [(59 * 60 + 59) * s, "59:59"],
    [3600 * s, "1:00:00"],
    [(3600 + 5 * 60 + 9) * s + 999, "1:05:09"],
    [12 * 3600 * s, "12:00:00"],
    [100 * 3600 * s, "100:00:00"],
  ])("%d ms shows %s", (ms, text) => {
    expect(formatClock(ms)).toBe(text);
  });
});

describe("monitorOptionText", () => {
  it.each([
    [mon(0, { is_primary: true }), 0, "화면 1 · 1920×1080 · 주 모니터 · Monitor 1"],
    [mon(1, { width: 2560, height: 1440 }), 1, "화면 2 · 2560×1440 · Monitor 2"],
    [mon(4, { name: "", is_primary: true }), 2, "화면 3 · 1920×1080 · 주 모니터"],
    [mon(7, { name: "" }), 0, "화면 1 · 1920×1080"],
  ])("%o at %d", (m, i, text) => {
    const t = monitorOptionText(m, i);
    expect(t).toBe(text);
    expect(t).toContain("\u00b7");
    expect(t).toContain("\u00d7");
  });
});

describe("monitorChoice", () => {
  it.each([
    ["the primary, not the first", [mon(0), mon(1, { is_primary: true })], 1],
    ["the first when none is primary", [mon(3), mon(5)], 3],
    ["the first primary of two", [mon(2, { is_primary: true }), mon(0, { is_primary: true })], 2],
    ["0 for an empty answer", [], 0],
  ])("selects %s", (_n, answer, selected) => {
    expect(monitorChoice(answer)).toEqual({ monitors: answer, selected });
  });

  it("a failed load gives the one fallback entry", () => {
    expect(monitorChoice(null)).toEqual({ monitors: [FALLBACK_MONITOR], selected: 0 });
    expect(monitorOptionText(FALLBACK_MONITOR, 0)).toBe("화면 1 · 1920×1080 · 주 모니터 · 기본 모니터");
  });
});

describe("monitorHint", () => {
  it.each([
    [0, "화면 수 만큼 목록에 나타납니다."],
    [1, "화면 수 만큼 목록에 나타납니다."],
    [2, "지원자에게 보여줄 화면을 고르세요. 접속이 시작된 뒤에는 바꿀 수 없습니다."],
  ])("%d monitors", (n, hint) => {
    expect(monitorHint(n)).toBe(hint);
  });
});
