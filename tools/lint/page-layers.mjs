// The layer rules of the pages, as ESLint configuration and one local rule.
//   - React belongs to the view components (.tsx); plain modules (.ts) hold
//     behaviour and import no React.
//   - Only web/src/host/ speaks to the web channel that the native host
//     injects (qt.webChannelTransport, QWebChannel).
//   - Only the command module (web/src/protocol/commands.ts) and the app's
//     assembly (web/src/app/) call native commands; everything else goes
//     through the command module's call/fire.
//   - Feature modules never import a view: views import features, not the
//     other way round.
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";

const VIEW_EXTENSIONS = [".tsx", "/index.tsx"];

/** The .tsx file a relative import names, if it names one. */
function viewFileOf(fromFile, source) {
  if (!source.startsWith(".")) return null;
  const target = resolve(dirname(fromFile), source);
  if (target.endsWith(".tsx")) return target;
  for (const extension of VIEW_EXTENSIONS) {
    if (existsSync(target + extension)) return target + extension;
  }
  return null;
}

const noViewImport = {
  meta: {
    type: "problem",
    docs: { description: "feature modules (.ts) do not import view components (.tsx)" },
    messages: { view: "{{source}} is a view component: views import feature modules, not the other way round" },
    schema: [],
  },
  create(context) {
    const check = (node) => {
      const source = node.source;
      if (!source || source.type !== "Literal" || typeof source.value !== "string") return;
      if (viewFileOf(context.filename, source.value)) {
        context.report({ node: source, messageId: "view", data: { source: source.value } });
      }
    };
    return {
      ImportDeclaration: check,
      ImportExpression: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
    };
  },
};

export const pageLayersPlugin = { rules: { "no-view-import": noViewImport } };

const WEB_CHANNEL = "Only web/src/host/ speaks to the native web channel; use the host module";
const NATIVE_COMMAND = "Native commands are called only by the command module (protocol/commands.ts: call, fire) and the app's assembly";

const webChannelSyntax = [
  { selector: "MemberExpression[property.name=/^(qt|QWebChannel|webChannelTransport)$/]", message: WEB_CHANNEL },
  { selector: "Property[key.name=/^(qt|QWebChannel|webChannelTransport)$/][parent.type='ObjectPattern']", message: WEB_CHANNEL },
];
const nativeCommandSyntax = [
  { selector: "MemberExpression[property.name='invoke']", message: NATIVE_COMMAND },
  { selector: "Property[key.name='invoke'][parent.type='ObjectPattern']", message: NATIVE_COMMAND },
];

const tests = ["web/src/**/*.test.{ts,tsx}", "web/src/testing/**"];

/** The configuration objects, in the order they apply (later ones override). */
export const pageLayers = [
  {
    files: ["web/src/**/*.ts"],
    ignores: tests,
    plugins: { "page-layers": pageLayersPlugin },
    rules: {
      "no-restricted-imports": [
        "error",
        {
          paths: [
            { name: "react", message: "React belongs to the view components (.tsx)" },
            { name: "react-dom", message: "React belongs to the view components (.tsx)" },
          ],
          patterns: [{ group: ["react/*", "react-dom/*"], message: "React belongs to the view components (.tsx)" }],
        },
      ],
      "page-layers/no-view-import": "error",
    },
  },
  {
    files: ["web/src/**/*.{ts,tsx}"],
    ignores: ["web/src/host/**"],
    rules: {
      "no-restricted-globals": ["error", { name: "qt", message: WEB_CHANNEL }, { name: "QWebChannel", message: WEB_CHANNEL }],
      "no-restricted-syntax": ["error", ...webChannelSyntax, ...nativeCommandSyntax],
    },
  },
  {
    // The command module, the app's assembly and the tests (whose fakes
    // record every invoke) may call commands.
    files: ["web/src/protocol/commands.ts", "web/src/app/**", ...tests],
    rules: { "no-restricted-syntax": ["error", ...webChannelSyntax] },
  },
];
