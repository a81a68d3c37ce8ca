import { describe, expect, it } from "vitest";

import { FakeHost } from "../testing/fakeHost";
import { call, fire, parseInstall, parseMonitors, parsePermission, parseTicket } from "./commands";

const MONITOR = { id: 0, name: "Monitor 1", left: 0, top: 0, width: 1920, height: 1080, is_primary: true };

describe("answer parsers", () => {
  it.each([
    { name: "a monitor list", answer: [MONITOR], parsed: [MONITOR] },
    { name: "an empty list", answer: [], parsed: [] },
    {
      name: "is_primary missing reads false",
      answer: [{ ...MONITOR, is_primary: undefined }],
      parsed: [{ ...MONITOR, is_primary: false }],
    },
    { name: "is_primary not true reads false", answer: [{ ...MONITOR, is_primary: 1 }], parsed: [{ ...MONITOR, is_primary: false }] },
    { name: "a fractional id", answer: [{ ...MONITOR, id: 0.5 }], parsed: null },
    { name: "a name that is not a text", answer: [{ ...MONITOR, name: 1 }], parsed: null },
    { name: "a width that is not a number", answer: [{ ...MONITOR, width: "1920" }], parsed: null },
    { name: "one entry that is no object", answer: [MONITOR, null], parsed: null },
    { name: "not a list", answer: { 0: MONITOR }, parsed: null },
  ])("get_monitors: $name", ({ answer, parsed }) => {
    expect(parseMonitors(answer)).toEqual(parsed);
  });

  it.each([
    { answer: { screen: true, input: false, applicable: true, extra: 1 }, parsed: { screen: true, input: false, applicable: true } },
    { answer: { screen: true, input: false }, parsed: null },
    { answer: { screen: "yes", input: false, applicable: true }, parsed: null },
    { answer: [true, true, true], parsed: null },
    { answer: null, parsed: null },
  ])("get_permissions: %j", ({ answer, parsed }) => {
    expect(parsePermission(answer)).toEqual(parsed);
  });

  it.each([
    { answer: { translocated: true, in_applications: false, path: "/x" }, parsed: { translocated: true } },
    { answer: { translocated: "true" }, parsed: null },
    { answer: null, parsed: null },
  ])("get_install_state: %j", ({ answer, parsed }) => {
    expect(parseInstall(answer)).toEqual(parsed);
  });

  it.each([
    { answer: "ticket-abcdefghijklmnopqrst", parsed: "ticket-abcdefghijklmnopqrst" },
    { answer: "", parsed: null },
    { answer: null, parsed: null },
    { answer: 5, parsed: null },
  ])("take_join_ticket: %j", ({ answer, parsed }) => {
    expect(parseTicket(answer)).toBe(parsed);
  });
});

describe("call and fire", () => {
  it("call passes the arguments unchanged and resolves with the parsed answer", async () => {
    const host = new FakeHost();
    host.respond("get_permissions", { screen: false, input: true, applicable: true, more: "x" });
    expect(await call(host, "get_permissions")).toEqual({ screen: false, input: true, applicable: true });
    await call(host, "start_capture", { monitorId: 2 });
    expect(host.calls).toEqual([
      { kind: "invoke", command: "get_permissions", args: undefined },
      { kind: "invoke", command: "start_capture", args: { monitorId: 2 } },
    ]);
  });

  it("call rejects with the command's failure text", async () => {
    const host = new FakeHost();
    host.fail("start_capture", "모니터를 찾을 수 없습니다.");
    await expect(call(host, "start_capture", { monitorId: 9 })).rejects.toBe("모니터를 찾을 수 없습니다.");
  });

  it("fire swallows the failure", async () => {
    const host = new FakeHost();
    host.fail("restart_app", "no");
    expect(() => fire(host, "restart_app")).not.toThrow();
    await Promise.resolve();
    expect(host.commandNames()).toEqual(["restart_app"]);
  });
});
