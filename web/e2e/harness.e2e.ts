import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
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
