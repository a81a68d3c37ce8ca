// The host's own commands ("plugin:…") from the real pages: one row per
// command the grant gives, the commands it withholds, and verbs no plugin
// has, each with the answer the calling page gets.
import assert from "node:assert/strict";
import util from "node:util";

const MAIN_TITLE = "Kestova — 고객 에이전트";

// The failure of an argument that is not a string, as one row.
function wrongType(caller, command, args, key, given) {
  const value = `invalid args \`${key}\` for command \`${command}\`: invalid type: ${given}, expected a string`;
  return [caller, command, args, { ok: false, value }];
}

// [caller, command, args, expected {ok, value}]; a function as value checks it.
const rows = [
  ["main", "plugin:app|version", {}, { ok: true, value: "0.5.2" }],
  ["main", "plugin:app|name", {}, { ok: true, value: "Kestova Agent" }],
  ["overlay", "plugin:app|identifier", {}, { ok: true, value: "com.kestova.agent" }],
  ["main", "plugin:event|listen", { event: "fc-test" }, { ok: true, value: null }],
  ["main", "plugin:event|unlisten", { event: "fc-test" }, { ok: true, value: null }],
  ["main", "plugin:event|emit", { event: "fc-test", payload: 1 }, { ok: true, value: null }],
  ["main", "plugin:event|emit_to", { event: "fc-test", target: "overlay" }, { ok: true, value: null }],
  [
    "main",
    "plugin:event|emit",
    {},
    { ok: false, value: "invalid args `event` for command `plugin:event|emit`: command plugin:event|emit missing required key event" },
  ],
  ["main", "plugin:event|emit", { event: "" }, { ok: false, value: "an event name is required" }],
  ["main", "plugin:event|emit_to", { event: "fc-test", target: "nobody" }, { ok: false, value: 'no window labelled "nobody"' }],
  ["main", "plugin:window|title", {}, { ok: true, value: MAIN_TITLE }],
  ["main", "plugin:window|title", { label: "chat-toast" }, { ok: true, value: "Kestova 채팅" }],
  ["main", "plugin:window|title", { label: null }, { ok: true, value: MAIN_TITLE }],
  ["main", "plugin:window|is_visible", { label: "overlay" }, { ok: true, value: false }],
  ["main", "plugin:window|is_minimized", {}, { ok: true, value: false }],
  ["main", "plugin:window|is_focused", { label: "nobody" }, { ok: false, value: 'no window labelled "nobody"' }],
  ["main", "plugin:window|scale_factor", {}, { ok: true, value: 1 }],
  ["main", "plugin:window|inner_size", {}, { ok: true, value: { width: 420, height: 640 } }],
  ["main", "plugin:window|outer_position", {}, { ok: true, value: (v) => Number.isInteger(v.x) && Number.isInteger(v.y) }],
  ["main", "plugin:window|request_user_attention", { value: "loud" }, { ok: false, value: "unknown attention kind: loud" }],
  ["main", "plugin:opener|open_url", { url: "file:///etc/passwd" }, { ok: false, value: "Not allowed to open url file:///etc/passwd" }],
  ["main", "plugin:opener|reveal_item_in_dir", { path: "/no/such/item" }, { ok: false, value: "no such file or folder: /no/such/item" }],
  // Arguments of the wrong type: refused by name, never read as empty (an
  // empty label would answer for the caller's own window).
  wrongType("main", "plugin:window|title", { label: 5 }, "label", "integer `5`"),
  wrongType("overlay", "plugin:window|is_visible", { label: false }, "label", "boolean `false`"),
  wrongType("main", "plugin:window|request_user_attention", { value: 1 }, "value", "integer `1`"),
  wrongType("main", "plugin:event|listen", { event: 5 }, "event", "integer `5`"),
  wrongType("main", "plugin:event|emit_to", { event: "fc-test", target: 5 }, "target", "integer `5`"),
  wrongType("main", "plugin:opener|open_url", { url: 5 }, "url", "integer `5`"),
  wrongType("main", "plugin:opener|reveal_item_in_dir", { path: true }, "path", "boolean `true`"),
  // Withheld by the grant.
  ["overlay", "plugin:window|show", {}, { ok: false, value: "plugin:window|show not allowed by the page grant" }],
  ["main", "plugin:app|restart", {}, { ok: false, value: "plugin:app|restart not allowed by the page grant" }],
  ["main", "plugin:deep-link|register", {}, { ok: false, value: "plugin:deep-link|register not allowed by the page grant" }],
  // Verbs no plugin has: refused, never answered by a neighbour.
  ["main", "plugin:app|bogus", {}, { ok: false, value: "Command plugin:app|bogus not found" }],
  ["main", "plugin:app|", {}, { ok: false, value: "Command plugin:app| not found" }],
  ["main", "plugin:window|bogus", { value: "critical" }, { ok: false, value: "Command plugin:window|bogus not found" }],
  ["main", "plugin:event|bogus", { event: "fc-test" }, { ok: false, value: "Command plugin:event|bogus not found" }],
  ["main", "plugin:opener|bogus", { path: "/" }, { ok: false, value: "Command plugin:opener|bogus not found" }],
  ["chat-toast", "plugin:nosuch|verb", {}, { ok: false, value: "Command plugin:nosuch|verb not found" }],
  ["main", "plugin:", {}, { ok: false, value: "Command plugin: not found" }],
];

export const frameworkCommands = {
  async "framework-commands"(agent) {
    // Every row is tried; the failure names all rows that answered otherwise.
    const wrong = [];
    for (const [caller, command, args, want] of rows) {
      const got = await agent.pages[caller].invoke(command, args);
      const what = `${caller}: ${command} ${JSON.stringify(args)}`;
      const ok = typeof want.value === "function" ? got.ok === want.ok && want.value(got.value) : util.isDeepStrictEqual(got, want);
      if (!ok) wrong.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
    }
    assert.deepEqual(wrong, []);
  },
};
