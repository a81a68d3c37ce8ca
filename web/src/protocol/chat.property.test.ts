// Property tests of the chat message reader, and of the chat that uses it:
// any text, any JSON, binary data; valid messages with any id and text.
import fc from "fast-check";
import { describe, expect, it } from "vitest";

import { Chat, HISTORY_MAX } from "../chat/chat";
import { RateLimiter } from "../chat/rateLimiter";
import { FakeHost } from "../testing/fakeHost";
import { encodeChatMessage, parseChatMessage } from "./chat";
import { CHAT_ID_MAX, CHAT_TEXT_MAX } from "./limits";

// Generous, so that a loaded machine does not cut a run of many cases short.
const PROPERTY_TIMEOUT_MS = 120_000;

const anyData = fc.oneof(
  fc.string(),
  fc.jsonValue().map((v) => JSON.stringify(v)),
  fc
    .record(
      {
        kind: fc.oneof(fc.constant("chat"), fc.jsonValue()),
        id: fc.oneof(fc.string(), fc.jsonValue()),
        text: fc.oneof(fc.string(), fc.jsonValue()),
      },
      { requiredKeys: [] },
    )
    .map((v) => JSON.stringify(v)),
  fc.anything(),
  fc.uint8Array().map((b) => b.buffer),
);

describe("parseChatMessage under any input", () => {
  it(
    "never throws; what it accepts is a chat message with a string id and a text of 1 to 500 code units",
    () => {
      fc.assert(
        fc.property(anyData, (data) => {
          const m = parseChatMessage(data);
          if (m === null) return;
          expect(typeof data).toBe("string");
          const value = JSON.parse(data as string) as Record<string, unknown>;
          expect(value.kind).toBe("chat");
          expect(m.id).toBe((value.id as string).slice(0, CHAT_ID_MAX));
          expect(m.text).toBe((value.text as string).slice(0, CHAT_TEXT_MAX));
          expect(m.text.length).toBeGreaterThan(0);
        }),
        { numRuns: 1000 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "reads back every message the page writes, cut to the limits",
    () => {
      fc.assert(
        fc.property(fc.string({ maxLength: 100 }), fc.string({ minLength: 1, maxLength: 700 }), fc.double(), (id, text, at) => {
          expect(parseChatMessage(encodeChatMessage(id, text, at))).toEqual({
            id: id.slice(0, CHAT_ID_MAX),
            text: text.slice(0, CHAT_TEXT_MAX),
          });
        }),
      );
    },
    PROPERTY_TIMEOUT_MS,
  );

  it(
    "keeps lone surrogates and other odd code units as they came",
    () => {
      fc.assert(
        fc.property(fc.string({ unit: "binary", minLength: 1, maxLength: 40 }), (text) => {
          expect(parseChatMessage(JSON.stringify({ kind: "chat", id: "x", text }))?.text).toBe(text);
        }),
      );
    },
    PROPERTY_TIMEOUT_MS,
  );
});

describe("the chat's receiving under any input", () => {
  it(
    "never throws, keeps at most 100 entries and takes exactly the messages the reader accepts",
    () => {
      fc.assert(
        fc.property(fc.array(anyData, { maxLength: 150 }), (messages) => {
          // Limiters far above the count, so that every message gets past them.
          const chat = new Chat({ host: new FakeHost(), outgoing: new RateLimiter(1000), incoming: new RateLimiter(1000) });
          for (const data of messages) chat.receive(data);
          const accepted = messages.map(parseChatMessage).filter((m) => m !== null);
          const history = chat.getSnapshot().history;
          expect(history.length).toBe(Math.min(HISTORY_MAX, accepted.length));
          expect(history.map((e) => ({ id: e.id, text: e.text }))).toEqual(accepted.slice(-HISTORY_MAX));
          expect(history.every((e) => !e.mine)).toBe(true);
        }),
        { numRuns: 300 },
      );
    },
    PROPERTY_TIMEOUT_MS,
  );
});
