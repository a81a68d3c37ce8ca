import { afterEach, describe, expect, it } from "vitest";

// @ts-expect-error plain ES module of the end-to-end harness
import { readPpm, supportHost } from "./harness.mjs";

describe("readPpm", () => {
  it("reads pixels row by row after the header", () => {
    const header = Buffer.from("P6\n3 2\n255\n", "latin1");
    const pixels = Buffer.from([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18]);
    const img = readPpm(Buffer.concat([header, pixels]));
    expect([img.width, img.height]).toEqual([3, 2]);
    expect(img.at(0, 0)).toEqual([1, 2, 3]);
    expect(img.at(2, 0)).toEqual([7, 8, 9]);
    expect(img.at(0, 1)).toEqual([10, 11, 12]);
    expect(img.at(2, 1)).toEqual([16, 17, 18]);
  });

  it.each(["P5\n1 1\n255\n\0", "P6\n1 1\n65535\n\0\0\0", "not an image"])("refuses %j", (text) => {
    expect(() => readPpm(Buffer.from(text, "latin1"))).toThrow();
  });
});

describe("supportHost", () => {
  const saved = process.env.KESTOVA_SUPPORT_HOST;
  afterEach(() => {
    if (saved === undefined) delete process.env.KESTOVA_SUPPORT_HOST;
    else process.env.KESTOVA_SUPPORT_HOST = saved;
  });

  it.each([
    ["localhost:8443", 8443],
    ["localhost", 443],
    ["127.0.0.1:9443", 9443],
    ["192.0.2.1:8443", 8443],
  ])("%s listens on %d", (host, port) => {
    process.env.KESTOVA_SUPPORT_HOST = host;
    expect(supportHost()).toEqual({ host, port });
  });

  it.each(["support.kestova.example", "localhost.example:8443", "10.0.0.1:8443"])("refuses %s", (host) => {
    process.env.KESTOVA_SUPPORT_HOST = host;
    expect(() => supportHost()).toThrow(/loopback host/);
  });
});
