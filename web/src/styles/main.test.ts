/// <reference types="node" />
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// Reads the style sheet into selector → declarations (property → value).
function parseSheet(text: string): Map<string, Map<string, string>> {
  const rules = new Map<string, Map<string, string>>();
  const body = text.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const match of body.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const declarations = new Map<string, string>();
    for (const decl of match[2]!.split(";")) {
      const colon = decl.indexOf(":");
      if (colon < 0) continue;
      declarations.set(decl.slice(0, colon).trim(), decl.slice(colon + 1).trim().replace(/\s+/g, " "));
    }
    for (const selector of match[1]!.split(",")) {
      const key = selector.trim();
      rules.set(key, new Map([...(rules.get(key) ?? []), ...declarations]));
    }
  }
  return rules;
}

const sheet = parseSheet(readFileSync(fileURLToPath(new URL("./main.css", import.meta.url)), "utf8"));

describe("main page style sheet", () => {
  it.each<[string, Record<string, string>]>([
    [":root", { "font-family": '"Segoe UI", "Malgun Gothic", sans-serif', color: "#e8fffb", background: "#071112", "line-height": "1.4" }],
    ["*", { "box-sizing": "border-box" }],
    ["html", { margin: "0", "min-height": "100%" }],
    ["body", { margin: "0", "min-height": "100%" }],
    ["#root", { margin: "0", "min-height": "100%" }],
    ["body", { background: "radial-gradient(ellipse at 20% 0%, rgba(45, 212, 191, 0.18), transparent 45%), linear-gradient(to bottom, #0b1c1e, #071112)" }],
    [".shell", { display: "flex", "flex-direction": "column", gap: "1rem", padding: "1.25rem", "min-height": "100vh" }],
    ["h1", { margin: "0", "font-size": "1.75rem", "letter-spacing": "-0.03em" }],
    [".sub", { margin: "0.15rem 0 0", color: "#99f6e4b3", "font-size": "0.85rem" }],
    [".session-clock", { margin: "0.35rem 0 0", "font-variant-numeric": "tabular-nums", "font-size": "0.95rem", "letter-spacing": "0.04em", color: "#ccfbf1e6" }],
    [".code-panel", { border: "1px solid rgba(255, 255, 255, 0.12)", "border-radius": "12px", background: "#00000047", padding: "1rem", "text-align": "center" }],
    [".label", { margin: "0", "font-size": "0.75rem", "letter-spacing": "0.18em", "text-transform": "uppercase", color: "#99f6e4a6" }],
    [".code", { margin: "0.5rem 0", "font-size": "2.4rem", "font-variant-numeric": "tabular-nums", "letter-spacing": "0.12em", "font-weight": "700" }],
    [".hint", { margin: "0", color: "#ccfbf1b8", "font-size": "0.9rem" }],
    [".update", { display: "flex", "flex-direction": "column", gap: "0.5rem", border: "1px solid rgba(45, 212, 191, 0.35)", "border-radius": "12px", background: "#2dd4bf14", padding: "0.85rem" }],
    [".update button", { "align-self": "flex-start" }],
    [".update.blocked", { "border-color": "#f8717180", background: "#f871711a" }],
    [".field", { display: "flex", "flex-direction": "column", gap: "0.35rem" }],
    [".field label", { "font-size": "0.8rem", color: "#99f6e4bf" }],
    [".field select", { border: "1px solid rgba(255, 255, 255, 0.14)", "border-radius": "8px", background: "#00000059", color: "inherit", padding: "0.65rem 0.75rem" }],
    [".actions", { display: "flex", "flex-wrap": "wrap", gap: "0.5rem" }],
    ["button", { border: "none", "border-radius": "8px", padding: "0.7rem 1rem", "font-weight": "600", cursor: "pointer" }],
    ["button:disabled", { opacity: "0.5", cursor: "not-allowed" }],
    [".primary", { background: "#2dd4bf", color: "#042f2e" }],
    [".ghost", { background: "transparent", color: "#ccfbf1", border: "1px solid rgba(255, 255, 255, 0.2)" }],
    [".danger", { background: "#fb7185", color: "#4c0519" }],
    [".chat", { display: "flex", "flex-direction": "column", gap: "0.5rem", border: "1px solid rgba(255, 255, 255, 0.12)", "border-radius": "12px", background: "#00000047", padding: "0.75rem" }],
    [".chat-log", { display: "flex", "flex-direction": "column", gap: "0.55rem", "max-height": "14rem", "overflow-y": "auto", padding: "0.15rem 0.1rem" }],
    [".chat-empty", { margin: "0", "font-size": "0.8rem", color: "#ccfbf173" }],
    [".bubble-row", { display: "flex", "flex-direction": "column", "max-width": "86%" }],
    [".bubble-row.theirs", { "align-self": "flex-start", "align-items": "flex-start" }],
    [".bubble-row.mine", { "align-self": "flex-end", "align-items": "flex-end" }],
    [".bubble-who", { "margin-bottom": "0.15rem", "font-size": "0.68rem", "letter-spacing": "0.04em", color: "#99f6e4b3" }],
    [".bubble-row.mine .bubble-who", { color: "#fde68ad9" }],
    [".bubble", { margin: "0", "border-radius": "14px 14px 14px 4px", background: "#1f2937", color: "#f8fafc", padding: "0.5rem 0.7rem", "font-size": "0.92rem", "line-height": "1.45", "white-space": "pre-wrap", "overflow-wrap": "anywhere" }],
    [".bubble-row.mine .bubble", { "border-radius": "14px 14px 4px 14px", background: "#fee500", color: "#111827" }],
    [".chat-input", { display: "flex", gap: "0.4rem" }],
    [".chat-input input", { "min-width": "0", border: "1px solid rgba(255, 255, 255, 0.14)", "border-radius": "8px", background: "#00000059", color: "inherit", padding: "0.55rem 0.65rem" }],
    [".chat-input button", { padding: "0.55rem 0.9rem" }],
    [".live-banner", { "margin-top": "auto", "border-radius": "8px", background: "#2dd4bf26", border: "1px solid rgba(45, 212, 191, 0.35)", padding: "0.75rem", "text-align": "center", "font-size": "0.9rem" }],
    [".perm-actions", { display: "flex", "flex-wrap": "wrap", gap: "8px", margin: "8px 0" }],
    [".hidden", { position: "absolute", width: "1px", height: "1px", opacity: "0", "pointer-events": "none" }],
  ])("%s", (selector, expected) => {
    const rule = sheet.get(selector);
    expect(rule, `no rule for ${selector}`).toBeDefined();
    expect(Object.fromEntries([...rule!].filter(([p]) => p in expected))).toEqual(expected);
  });

  it("the monospace clock font comes first in its list", () => {
    expect(sheet.get(".session-clock")!.get("font-family")).toMatch(/^ui-monospace, Consolas, "Courier New"/);
  });
});
