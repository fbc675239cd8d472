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
    await installFakeBridge(page, "main", { list_companies: [{ id: 1 }, { id: 2 }] });
    await page.goto(`${site.url}/index.html`);
    await expect.poll(() => page.getByRole("status").textContent()).toBe("2 companies");
    const calls = await page.evaluate(() => (window as unknown as { __calls: unknown[] }).__calls);
    expect(calls).toEqual([{ command: "list_companies", args: {} }]);
    await page.close();
  });

  it("shows preview mode without a bridge", async () => {
    const page = await loopbackPage(browser);
    await page.goto(`${site.url}/index.html?window=coach`);
    await expect.poll(() => page.getByRole("status").textContent()).toBe("The desktop program is not running.");
    expect(await page.locator("main").getAttribute("data-window")).toBe("coach");
    await page.close();
  });
});
