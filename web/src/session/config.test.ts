import { describe, expect, it } from "vitest";

import { signallingUrl, supportHost } from "./config";

describe("support host", () => {
  it.each([
    [{}, "localhost:8443"],
    [{ VITE_KESTOVA_SUPPORT_HOST: "" }, "localhost:8443"],
    [{ VITE_KESTOVA_SUPPORT_HOST: "  " }, "localhost:8443"],
    [{ VITE_KESTOVA_SUPPORT_HOST: "support.kestova.example" }, "support.kestova.example"],
    [{ VITE_KESTOVA_SUPPORT_HOST: "192.0.2.1:9443" }, "192.0.2.1:9443"],
  ])("from %o is %s", (env, host) => {
    expect(supportHost(env)).toBe(host);
  });

  it.each([
    ["support.kestova.example", "wss://support.kestova.example/ws"],
    ["192.0.2.1:9443", "wss://192.0.2.1:9443/ws"],
  ])("the signalling URL for %s is %s", (host, url) => {
    expect(signallingUrl(host)).toBe(url);
  });
});
