import { describe, expect, it } from "vitest";
import { compareVersions, versionParts } from "./version";

describe("compareVersions", () => {
  it.each([
    ["0.5.2", "0.5.2", 0],
    ["0.5.2", "0.6.0", -1],
    ["0.6.0", "0.5.2", 1],
    ["0.9.9", "0.10.0", -1],
    ["1.04.0", "1.4.0", 0],
    ["1.4.0-beta", "1.4.0", 0],
    ["  1.2.3\n", "1.2.3", 0],
    ["1.4", "0.0.0", 0],
    ["v1.2.3", "0.0.0", 0],
    ["", "0.0.0", 0],
    ["0.5.2", "v0.6.0", 1],
    ["2.0.0", "1.99.99", 1],
    ["1.2.3", "1.2.4", -1],
    ["1.2.3.4", "1.2.3", 0],
    ["1..3", "0.0.0", 0],
    ["١.٢.٣", "0.0.0", 0],
  ] as const)("compare(%j, %j) = %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(expected === 0 ? 0 : -expected);
  });

  it("reads leading zeros as decimal", () => {
    expect(versionParts("010.008.009")).toEqual([10, 8, 9]);
  });
});
