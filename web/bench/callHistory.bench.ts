// @vitest-environment node
// Call History with a long history, the built page in Chromium: the time from
// pressing its sidebar item to the painted list, first open and reopen, and
// the elements in the page, at 1,000, 10,000 and 100,000 saved calls.
// Writes ../build/bench-results/call-history.json when that folder exists.
import { existsSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, bench, describe } from "vitest";
import type { Browser, Page } from "playwright-core";
import { installFakeBridge, launchChromium, loopbackPage, serveDist } from "../e2e/harness";

const SIZES = [1_000, 10_000, 100_000];
const REOPENS = 3;
const RESULTS = resolve(import.meta.dirname, "../../build/bench-results");

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;
let page: Page;

async function openWithCalls(count: number): Promise<Page> {
  const opened = await loopbackPage(browser, { viewport: { width: 1020, height: 760 } });
  await opened.addInitScript(() => localStorage.setItem("kq4_tutorial_disabled", "true"));
  await installFakeBridge(opened, "main", {
    list_companies: [{ id: 1, name: "Northwind Repairs", description: "Appliance repair.", created_at: "" }],
    get_settings: {},
    get_capture_hidden: false,
    get_api_key: null,
    list_all_calls: [],
  });
  // The calls are made in the page: a reply this size does not fit an init script.
  await opened.addInitScript((count) => {
    const fakeCommand = (window as unknown as { __fakeCommand: (command: string, handler: () => unknown) => void }).__fakeCommand;
    const day = Date.parse("2025-03-01T10:00:00Z");
    const calls = Array.from({ length: count }, (_, i) => ({
      id: count - i,
      company_id: 1,
      started_at: new Date(day - i * 3_600_000).toISOString(),
      mode: "call-center",
      outcome: "completed",
      ended_at: new Date(day - i * 3_600_000 + 185_000).toISOString(),
      subject: i % 3 ? `Dryer stops mid-cycle ${i}` : null,
      contact_name: i % 4 ? `Caller ${i}` : null,
      phone_number: i % 2 ? "+1 555 0100" : null,
      location: null,
      source_app: null,
      company_name: "Northwind Repairs",
      is_random: false,
    }));
    fakeCommand("list_all_calls", () => calls);
  }, count);
  await opened.goto(`${site.url}/index.html`);
  await opened.locator("[data-tour=nav-dashboard]").waitFor();
  return opened;
}

/** Milliseconds from the press to the frame that shows the first row, and the elements in the page then. */
function openHistory(target: Page): Promise<{ ms: number; elements: number }> {
  return target.evaluate(async () => {
    const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    const start = performance.now();
    document.querySelector<HTMLElement>("[data-tour=nav-history]")!.click();
    while (!document.querySelector(".history-mail-row")) await new Promise((done) => requestAnimationFrame(done));
    await painted();
    return { ms: performance.now() - start, elements: document.getElementsByTagName("*").length };
  });
}

async function leaveHistory(target: Page): Promise<void> {
  await target.locator("[data-tour=nav-dashboard]").click();
  await target.locator(".history-mail-row").first().waitFor({ state: "detached" });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

beforeAll(async () => {
  site = await serveDist();
  browser = await launchChromium();
  const rows: { calls: number; first_open_ms: number; reopen_ms: number; elements: number }[] = [];
  for (const calls of SIZES) {
    const target = await openWithCalls(calls);
    const first = await openHistory(target);
    const reopens: number[] = [];
    for (let i = 0; i < REOPENS; i++) {
      await leaveHistory(target);
      reopens.push((await openHistory(target)).ms);
    }
    await target.close();
    rows.push({ calls, first_open_ms: Math.round(first.ms), reopen_ms: Math.round(median(reopens)), elements: first.elements });
    console.log(`Call History at ${calls.toLocaleString("en")} calls: first open ${first.ms.toFixed(0)} ms, reopen ${median(reopens).toFixed(0)} ms, ${first.elements.toLocaleString("en")} elements in the page`);
  }
  if (existsSync(RESULTS)) writeFileSync(resolve(RESULTS, "call-history.json"), JSON.stringify({ sizes: rows }, null, 1));
  page = await openWithCalls(10_000);
}, 600_000);

afterAll(async () => {
  await page?.close();
  await browser?.close();
  await site?.close();
});

describe("Call History in Chromium", () => {
  bench("reopen at 10,000 calls", async () => {
    await openHistory(page);
    await leaveHistory(page);
  }, { iterations: 10 });
});
