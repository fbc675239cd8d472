import { defineConfig } from "vitest/config";

// Browser tests: the built page in headless Chromium, driven from Node.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    setupFiles: ["src/test/contractSetup.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
