import { describe, expect, it } from "vitest";

import { encodeChatMessage, makeMessageId, parseChatMessage } from "./chat";

const msg = (fields: Record<string, unknown>) => JSON.stringify(fields);

describe("parseChatMessage", () => {
  it.each([
    {
      name: "a valid message",
      data: msg({ kind: "chat", id: "a1", text: "안녕하세요", at: 1 }),
      expected: { id: "a1", text: "안녕하세요" },
    },
    { name: "three blanks", data: msg({ kind: "chat", id: "a", text: "   " }), expected: { id: "a", text: "   " } },
    { name: "an empty text", data: msg({ kind: "chat", id: "a", text: "" }), expected: null },
    { name: "no id", data: msg({ kind: "chat", text: "hi" }), expected: null },
    { name: "an empty id", data: msg({ kind: "chat", id: "", text: "hi" }), expected: { id: "", text: "hi" } },
    { name: "no at", data: msg({ kind: "chat", id: "x", text: "hi" }), expected: { id: "x", text: "hi" } },
    { name: "kind in other letter case", data: msg({ kind: "Chat", id: "x", text: "hi" }), expected: null },
    { name: "a numeric id", data: msg({ kind: "chat", id: 7, text: "hi" }), expected: null },
    { name: "a numeric text", data: msg({ kind: "chat", id: "x", text: 7 }), expected: null },
    { name: "extra keys", data: msg({ kind: "chat", id: "x", text: "hi", from: "s" }), expected: { id: "x", text: "hi" } },
    { name: "invalid JSON", data: "{kind", expected: null },
    { name: "JSON null", data: "null", expected: null },
    { name: "an array", data: '["chat","x","hi"]', expected: null },
    { name: "a binary message", data: new ArrayBuffer(8), expected: null },
  ])("$name", ({ data, expected }) => {
    expect(parseChatMessage(data)).toEqual(expected);
  });

  it("cuts the text to 500 and the id to 64 code units", () => {
    const parsed = parseChatMessage(msg({ kind: "chat", id: "i".repeat(70), text: "가".repeat(600) }));
    expect(parsed?.text).toBe("가".repeat(500));
    expect(parsed?.id).toBe("i".repeat(64));
  });

  it("counts UTF-16 code units, so a cut may split a surrogate pair", () => {
    const parsed = parseChatMessage(msg({ kind: "chat", id: "x", text: "a".repeat(499) + "😀" }));
    expect(parsed?.text.length).toBe(500);
    expect(parsed?.text.endsWith("\ud83d")).toBe(true);
  });
});

describe("outgoing messages", () => {
  it("writes the keys in the order kind, id, text, at", () => {
    expect(encodeChatMessage("id1", "안녕", 1234)).toBe('{"kind":"chat","id":"id1","text":"안녕","at":1234}');
  });

  it.each([
    { random: 0.123456789, now: 1_700_000_000_000 },
    { random: 0.5, now: 36 },
    { random: 0, now: 0 },
    { random: 0.9999999999, now: 1_800_000_000_123 },
  ])("makes an id of up to eight random base-36 digits and the time ($random, $now)", ({ random, now }) => {
    const id = makeMessageId(now, () => random);
    const time = now.toString(36);
    expect(id.endsWith(time)).toBe(true);
    const prefix = id.slice(0, id.length - time.length);
    expect(prefix).toMatch(/^[0-9a-z]{0,8}$/);
    expect(prefix).toBe(random.toString(36).slice(2, 10));
  });
});
