import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { takeRefusals } from "../src/test/nativeContract";
import { installFakeBridge, launchChromium, loopbackPage, serveDist } from "./harness";

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;

beforeAll(async () => {
  site = await serveDist();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

describe("built page in Chromium", () => {
  it("talks to the injected bridge", async () => {
    const page = await loopbackPage(browser);
    await installFakeBridge(page, "main", {
      list_companies: [{ id: 1, name: "Acme", description: "", created_at: "" }],
      get_settings: { ai_provider: "flexible", speech_provider: "flexible", processing_mode: "cloud" },
    });
    await page.goto(`${site.url}/index.html`);
    await expect.poll(() => page.getByRole("status", { name: "Status" }).textContent()).toBe("Desktop foundation ready");
    const calls = await page.evaluate(() => (window as unknown as { __calls: { command: string }[] }).__calls);
    expect(calls.map((call) => call.command)).toContain("list_companies");
    await page.close();
  });

  it("the fake bridge refuses a call off the native contract with the dispatcher's text; handlers get the arguments as sent", async () => {
    const page = await loopbackPage(browser);
    await installFakeBridge(page, "main", { start_system_audio_capture: null, nosuch: null });
    await page.goto(`${site.url}/index.html`);
    const replies = await page.evaluate(async () => {
      const w = window as unknown as {
        __native: { invoke: (command: string, args?: unknown) => Promise<unknown> };
        __fakeCommand: (command: string, handler: (args: unknown) => unknown) => void;
      };
      w.__fakeCommand("save_api_key", (args) => args);
      const settle = (command: string, args?: unknown) => w.__native.invoke(command, args).then((ok) => ({ ok }), (err) => ({ err }));
      return [
        await settle("start_system_audio_capture"),
        await settle("start_system_audio_capture", { chunkSeconds: 8 }),
        await settle("nosuch"),
        await settle("save_api_key", { apiKey: "k", unused: undefined }),
      ];
    });
    expect(replies).toEqual([
      { err: "invalid args `chunkSeconds` for command `start_system_audio_capture`: command start_system_audio_capture missing required key chunkSeconds" },
      { ok: null },
      { err: "Command nosuch not found" },
      { ok: { apiKey: "k" } },
    ]);
    expect(takeRefusals()).toHaveLength(2);
    await page.close();
  });

  // The check after each test (src/test/contractSetup.ts) fails it.
  it.fails("a test whose page made a call the native side would refuse fails, though the page caught the refusal", async () => {
    const page = await loopbackPage(browser);
    await installFakeBridge(page, "main", {});
    await page.goto(`${site.url}/index.html`);
    await page.evaluate(() =>
      (window as unknown as { __native: { invoke: (command: string, args?: unknown) => Promise<unknown> } }).__native
        .invoke("delete_company", { id: "7" })
        .catch(() => null),
    );
    await page.close();
  });

  it("shows preview mode without a bridge", async () => {
    const page = await loopbackPage(browser);
    await page.goto(`${site.url}/index.html`);
    await expect
      .poll(() => page.getByRole("status", { name: "Status" }).textContent())
      .toBe("Preview mode — launch the desktop app to enable local storage");
    await page.goto(`${site.url}/index.html?window=coach`);
    await expect.poll(() => page.locator(".coach-window").count()).toBe(1);
    await page.close();
  });
});
