import { describe, expect, it } from "vitest";
import { failureText } from "./failure";

describe("failureText", () => {
  it.each([
    { name: "a command's error text", error: "모니터를 찾을 수 없습니다.", text: "모니터를 찾을 수 없습니다." },
    { name: "an empty error text", error: "", text: "" },
    { name: "an Error", error: new Error("boom"), text: "Error: boom" },
    { name: "a TypeError", error: new TypeError("Failed to fetch"), text: "TypeError: Failed to fetch" },
    { name: "a DOMException", error: new DOMException("closed", "InvalidStateError"), text: "InvalidStateError: closed" },
    { name: "a number", error: 7, text: "7" },
  ])("$name", ({ error, text }) => {
    expect(failureText(error)).toBe(text);
  });
});
