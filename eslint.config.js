// ESLint for the pages (web/) and the tools (tools/): the recommended rules,
// typescript-eslint's type-aware ones for TypeScript, the rules of hooks for
// React, type-only imports, a fixed import order and the pages' layer rules
// (tools/lint/page-layers.mjs). Formatting is Prettier's (eslint-config-prettier
// turns off the rules that would fight it).
import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import simpleImportSort from "eslint-plugin-simple-import-sort";
import globals from "globals";
import tseslint from "typescript-eslint";

import { pageLayers } from "./tools/lint/page-layers.mjs";

export default tseslint.config(
  { ignores: ["**/node_modules/**", "**/dist/**", "build/**"] },
  js.configs.recommended,
  {
    plugins: { "simple-import-sort": simpleImportSort },
    rules: {
      "simple-import-sort/imports": "error",
      "simple-import-sort/exports": "error",
    },
  },
  {
    files: ["web/**/*.{ts,tsx}", "tools/**/*.ts"],
    extends: [tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
      globals: { ...globals.browser },
    },
    rules: {
      "@typescript-eslint/consistent-type-imports": ["error", { fixStyle: "inline-type-imports" }],
      // Fakes and stand-ins are async to give the promises their interfaces
      // promise (a throw becomes a rejection), with or without an await.
      "@typescript-eslint/require-await": "off",
    },
  },
  {
    // The tools' tests drive plain JavaScript modules, whose values TypeScript
    // sees as any; the rules about any would only repeat that.
    files: ["tools/**/*.ts"],
    rules: {
      "@typescript-eslint/no-base-to-string": "off",
      "@typescript-eslint/no-explicit-any": "off",
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-call": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-return": "off",
    },
  },
  {
    // Tests and their fakes read JSON freely, and fail the way the real host
    // does: a command's failure is its error text, not an Error.
    files: ["web/**/*.test.{ts,tsx}", "web/src/testing/**", "web/e2e/**"],
    rules: {
      "@typescript-eslint/no-base-to-string": "off",
      "@typescript-eslint/no-unsafe-argument": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-call": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-return": "off",
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },
  {
    files: ["web/**/*.tsx"],
    extends: [reactHooks.configs.flat.recommended],
  },
  ...pageLayers,
  {
    files: ["tools/**/*.{js,mjs}", "*.js"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // The viewer runs in the browser; the end-to-end scripts hand functions
    // to the pages they drive, which run there too.
    files: ["tools/**/*.mjs"],
    languageOptions: { globals: { ...globals.browser } },
  },
  prettier,
);
