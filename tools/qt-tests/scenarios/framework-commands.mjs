// The host's own commands ("plugin:…") from the real pages: one row per
// command the grant gives, the commands it withholds, and verbs no plugin
// has, each with the answer the calling page gets.
import assert from "node:assert/strict";

const MAIN_TITLE = "Kestova — 고객 에이전트";

// [caller, command, args, expected {ok, value}]; a function as value checks it.
const rows = [
  ["main", "plugin:app|version", {}, { ok: true, value: "0.5.2" }],
  ["main", "plugin:app|name", {}, { ok: true, value: "Kestova Agent" }],
  ["overlay", "plugin:app|identifier", {}, { ok: true, value: "com.kestova.agent" }],
  ["main", "plugin:event|listen", { event: "fc-test" }, { ok: true, value: null }],
  ["main", "plugin:event|unlisten", { event: "fc-test" }, { ok: true, value: null }],
  ["main", "plugin:event|emit", { event: "fc-test", payload: 1 }, { ok: true, value: null }],
  ["main", "plugin:event|emit_to", { event: "fc-test", target: "overlay" }, { ok: true, value: null }],
  ["main", "plugin:event|emit", {}, { ok: false, value: "an event name is required" }],
  ["main", "plugin:event|emit_to", { event: "fc-test", target: "nobody" }, { ok: false, value: 'no window labelled "nobody"' }],
  ["main", "plugin:window|title", {}, { ok: true, value: MAIN_TITLE }],
  ["main", "plugin:window|title", { label: "chat-toast" }, { ok: true, value: "Kestova 채팅" }],
  ["main", "plugin:window|is_visible", { label: "overlay" }, { ok: true, value: false }],
  ["main", "plugin:window|is_minimized", {}, { ok: true, value: false }],
  ["main", "plugin:window|is_focused", { label: "nobody" }, { ok: false, value: 'no window labelled "nobody"' }],
  ["main", "plugin:window|scale_factor", {}, { ok: true, value: 1 }],
  ["main", "plugin:window|inner_size", {}, { ok: true, value: { width: 420, height: 640 } }],
  ["main", "plugin:window|outer_position", {}, { ok: true, value: (v) => Number.isInteger(v.x) && Number.isInteger(v.y) }],
  ["main", "plugin:window|request_user_attention", { value: "loud" }, { ok: false, value: "unknown attention kind: loud" }],
  ["main", "plugin:opener|open_url", { url: "file:///etc/passwd" }, { ok: false, value: "Not allowed to open url file:///etc/passwd" }],
  ["main", "plugin:opener|reveal_item_in_dir", { path: "/no/such/item" }, { ok: false, value: "no such file or folder: /no/such/item" }],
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
    for (const [caller, command, args, want] of rows) {
      const got = await agent.pages[caller].invoke(command, args);
      const what = `${caller}: ${command} ${JSON.stringify(args)}`;
      if (typeof want.value === "function") {
        assert.equal(got.ok, want.ok, what);
        assert.ok(want.value(got.value), `${what}: ${JSON.stringify(got.value)}`);
      } else {
        assert.deepEqual(got, want, what);
      }
    }
  },
};
