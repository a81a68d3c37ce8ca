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
    // Numbers beyond 2^53 still compare exactly, digit for digit.
    ["9007199254740993.0.0", "9007199254740992.0.0", 1],
    ["1.9007199254740993.0", "1.9007199254740992.0", 1],
    ["1.0.18446744073709551617", "1.0.18446744073709551616", 1],
    ["123456789012345678901234567890.0.0", "123456789012345678901234567891.0.0", -1],
    ["00009007199254740993.0.0", "9007199254740993.0.0", 0],
    ["1.0.99999999999999999999", "1.1.0", -1],
  ] as const)("compare(%j, %j) = %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(expected === 0 ? 0 : -expected);
  });

  it("reads leading zeros as decimal", () => {
    expect(versionParts("010.008.009")).toEqual([10n, 8n, 9n]);
    expect(versionParts("0.0.000")).toEqual([0n, 0n, 0n]);
  });
});
