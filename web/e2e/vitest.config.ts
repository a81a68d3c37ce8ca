import { fileURLToPath } from "node:url";

import { defineConfig } from "vitest/config";

// The main page in real Chromium (see main-view.html): one CTest entry of its own.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("../..", import.meta.url)),
    include: ["web/e2e/**/*.chromium.test.ts"],
    environment: "node",
    // Generous: the machine that runs CI also builds and runs the other tiers.
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
