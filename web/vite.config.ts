import { fileURLToPath } from "node:url";

import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Three pages; every script module and the style sheet land in /assets/ as
// NAME-HASH8.js|css. The page interface and the module-preload support form
// the shared module "event", loaded by all three pages.
export default defineConfig({
  root: here("."),
  base: "/",
  plugins: [react()],
  build: {
    outDir: here("dist"),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: true },
    rollupOptions: {
      input: {
        main: here("index.html"),
        overlay: here("overlay.html"),
        toast: here("toast.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash:8].js",
        chunkFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: "assets/[name]-[hash:8][extname]",
        manualChunks(id: string) {
          if (id.includes("/web/src/host/") || id.includes("vite/preload-helper") || id.includes("modulepreload-polyfill")) {
            return "event";
          }
          return undefined;
        },
      },
    },
  },
  test: {
    root: here(".."),
    include: ["web/src/**/*.test.{ts,tsx}", "tools/**/*.test.{ts,tsx}"],
    exclude: ["**/node_modules/**"],
    environment: "node",
    passWithNoTests: true,
  },
});
