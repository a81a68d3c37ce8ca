import { describe, expect, it } from "vitest";

import { failureMessage, failureText } from "./failure";

describe("failure texts", () => {
  it.each([
    {
      name: "a command's error text",
      error: "모니터를 찾을 수 없습니다.",
      text: "모니터를 찾을 수 없습니다.",
      message: "모니터를 찾을 수 없습니다.",
    },
    { name: "an empty error text", error: "", text: "", message: "" },
    { name: "an Error", error: new Error("boom"), text: "Error: boom", message: "boom" },
    { name: "a TypeError", error: new TypeError("Failed to fetch"), text: "TypeError: Failed to fetch", message: "Failed to fetch" },
    {
      name: "a DOMException",
      error: new DOMException("closed", "InvalidStateError"),
      text: "InvalidStateError: closed",
      message: "closed",
    },
    { name: "a number", error: 7, text: "7", message: "7" },
  ])("$name", ({ error, text, message }) => {
    expect(failureText(error)).toBe(text);
    expect(failureMessage(error)).toBe(message);
  });
});
