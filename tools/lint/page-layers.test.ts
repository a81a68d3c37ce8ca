// The lint gate's own test: each layer rule of the pages refuses a probe
// written into a real page file, and lets the same line pass where the layer
// allows it. The probes run through the project's ESLint configuration.
import { readFileSync } from "node:fs";
import { join } from "node:path";

import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const root = join(import.meta.dirname, "../..");
const eslint = new ESLint({ cwd: root });

/** The rule ids that fire on `file` with `probe` appended to its own text. */
async function rulesFiredBy(file: string, probe: string): Promise<string[]> {
  const text = `${readFileSync(join(root, file), "utf8")}\n${probe}\n`;
  const [result] = await eslint.lintText(text, { filePath: join(root, file) });
  const fatal = result.messages.filter((m) => m.fatal);
  expect(fatal, `${file} parses`).toEqual([]);
  const probeLine = text.split("\n").length - 1;
  return result.messages.filter((m) => m.line === probeLine && m.ruleId).map((m) => m.ruleId!);
}

const REACT = "import React from 'react'; export const probe = React.version;";
const REACT_DOM = "import { createRoot } from 'react-dom/client'; export const probe = createRoot;";
const INVOKE = "export const probe = () => host.invoke('restart_app');";
const INVOKE_DESTRUCTURED = "export const probe = () => { const { invoke } = host; return invoke; };";
const CHANNEL = "export const probe = () => qt.webChannelTransport;";
const CHANNEL_WINDOW = "export const probe = () => (window as unknown as { qt: unknown }).qt;";
const CHANNEL_GLOBAL = "export const probe = () => new QWebChannel();";
const VIEW = "import { MainView } from '../view/MainView'; export const probe = MainView;";
const VIEW_DYNAMIC = "export const probe = () => import('../chat/ChatPanel');";

describe("the pages' layer rules", () => {
  it.each([
    ["React in a plain module", "web/src/session/controller.ts", REACT, "no-restricted-imports"],
    ["react-dom in a plain module", "web/src/relays/frameRelay.ts", REACT_DOM, "no-restricted-imports"],
    ["a native command from a view", "web/src/view/MainView.tsx", INVOKE, "no-restricted-syntax"],
    ["a native command from a feature", "web/src/chat/chat.ts", INVOKE, "no-restricted-syntax"],
    ["invoke taken out of the host", "web/src/session/controller.ts", INVOKE_DESTRUCTURED, "no-restricted-syntax"],
    ["the web channel in a feature", "web/src/chat/chat.ts", CHANNEL, "no-restricted-globals"],
    ["the web channel through window", "web/src/chat/chat.ts", CHANNEL_WINDOW, "no-restricted-syntax"],
    ["the web channel's constructor", "web/src/view/MainView.tsx", CHANNEL_GLOBAL, "no-restricted-globals"],
    ["the web channel in the app", "web/src/app/mainPage.ts", CHANNEL, "no-restricted-globals"],
    ["a view in a feature module", "web/src/relays/frameRelay.ts", VIEW, "page-layers/no-view-import"],
    ["a view loaded later", "web/src/session/controller.ts", VIEW_DYNAMIC, "page-layers/no-view-import"],
  ])(
    "refuses %s",
    async (_what, file, probe, rule) => {
      expect(await rulesFiredBy(file, probe)).toContain(rule);
    },
    60_000,
  );

  const layerRules = ["no-restricted-imports", "no-restricted-syntax", "no-restricted-globals", "page-layers/no-view-import"];
  it.each([
    ["React in a view", "web/src/view/MainView.tsx", REACT],
    ["a native command in the command module", "web/src/protocol/commands.ts", INVOKE.replace("host.", "({} as Host).")],
    ["a native command in the app's assembly", "web/src/app/mainPage.ts", INVOKE.replace("host.", "({} as { invoke(c: string): void }).")],
    ["the web channel in the host module", "web/src/host/bridge.ts", CHANNEL_WINDOW],
    ["a view in a view", "web/src/app/AgentApp.tsx", VIEW.replace("MainView }", "MainView as Probe }").replace("= MainView", "= Probe")],
  ])(
    "allows %s",
    async (_what, file, probe) => {
      const fired = await rulesFiredBy(file, probe);
      expect(fired.filter((r) => layerRules.includes(r))).toEqual([]);
    },
    60_000,
  );
});
