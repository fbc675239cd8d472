import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// Build settings of the front end. Each can be overridden by an environment
// variable of the same name when building (see the README).
export const buildSettings = {
  // Unlocks the Developer settings panels; it only hides advanced controls and protects nothing.
  VELMARIND_DEVELOPER_CODE: "482913",
  VELMARIND_SUPPORT_EMAIL: "",
  VELMARIND_CREATOR_NAME: "Halvyn",
  VELMARIND_CREATOR_URL: "https://halvyn.com/",
};

function setting(name: keyof typeof buildSettings): string {
  return JSON.stringify(process.env[name] ?? buildSettings[name]);
}

export default defineConfig({
  plugins: [react()],
  base: "/",
  define: {
    __DEVELOPER_CODE__: setting("VELMARIND_DEVELOPER_CODE"),
    __SUPPORT_EMAIL__: setting("VELMARIND_SUPPORT_EMAIL"),
    __CREATOR_NAME__: setting("VELMARIND_CREATOR_NAME"),
    __CREATOR_URL__: setting("VELMARIND_CREATOR_URL"),
  },
  // The desktop shell's development address; the page also reads ../icons and ../app.
  server: { port: 1420, strictPort: true, fs: { allow: [".."] } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    setupFiles: ["src/test/contractSetup.ts"],
    // Window-level tests render the whole app; a loaded or two-core machine needs more than the default 5 s.
    testTimeout: 20_000,
  },
});
