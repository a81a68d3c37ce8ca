import { defineConfig } from "vitest/config";

export default defineConfig({
  root: "web",
  test: {
    root: ".",
    include: ["web/src/**/*.test.{ts,tsx}", "tools/**/*.test.{ts,tsx}"],
    exclude: ["**/node_modules/**"],
    environment: "node",
    passWithNoTests: true,
  },
});
