// Every view of the main window in one theme (screenshots), and Call History
// against the real core in velmarind-host.
import { access, mkdir } from "node:fs/promises";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { installFakeBridge, launchChromium, loopbackPage, serveDist, type FakeReplies } from "./harness";
import { HOST_BINARY, HostRelay } from "./hostRelay";
import { buildSettings } from "../vite.config";

const ARTIFACTS = resolve(import.meta.dirname, "artifacts/views");
const COMPANY = { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };
const CALL = {
  id: 3,
  company_id: 7,
  started_at: "2025-03-01T10:00:00.000+00:00",
  mode: "call-center",
  outcome: "completed",
  ended_at: "2025-03-01T10:03:05.000+00:00",
  subject: "Dryer stops mid-cycle",
  contact_name: "Ada Park",
  phone_number: "+1 555 0100",
  location: "Portland",
  source_app: "Zoom",
  company_name: "Northwind Repairs",
  is_random: false,
};

function replies(): FakeReplies {
  return {
    list_companies: [COMPANY],
    get_settings: { ai_provider: "flexible", speech_provider: "flexible", processing_mode: "cloud" },
    get_capture_hidden: false,
    get_api_key: null,
    list_all_calls: [CALL],
    list_transcript_segments: [
      { id: 1, call_id: 3, speaker: "Customer", timestamp_ms: 1200, text: "My dryer stops halfway through.", capture_latency_ms: null, processing_latency_ms: null },
      { id: 2, call_id: 3, speaker: "Agent", timestamp_ms: 5400, text: "Let me book a technician for you.", capture_latency_ms: null, processing_latency_ms: null },
    ],
    show_coach_window: null,
    hide_coach_window: null,
  };
}

let browser: Browser;
let site: Awaited<ReturnType<typeof serveDist>>;

beforeAll(async () => {
  site = await serveDist();
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

async function openMain(setup: (page: Page) => Promise<void>, storage: Record<string, string> = {}): Promise<Page> {
  const page = await loopbackPage(browser, { viewport: { width: 1100, height: 900 } });
  await page.addInitScript((values) => {
    localStorage.setItem("kq4_tutorial_disabled", "true");
    localStorage.setItem("kq4_theme", "ice-teal");
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, storage);
  await setup(page);
  await page.goto(`${site.url}/index.html`);
  await page.locator("[data-tour=nav-dashboard]").waitFor();
  return page;
}

const nav = (page: Page, target: string) => page.locator(`[data-tour=${target}]`).click();

describe("views with the fake bridge", () => {
  it("every view renders without errors; screenshots in one theme", async () => {
    const errors: string[] = [];
    const shots: [string, (page: Page) => Promise<void>][] = [
      ["dashboard-call-center", async () => {}],
      ["call-history", async (page) => {
        await nav(page, "nav-history");
        await page.getByRole("button", { name: /Ada Park/ }).click();
        await page.getByText("Customer · 1 sec").waitFor();
      }],
      ["response-coach", (page) => nav(page, "nav-coach")],
      ["settings", async (page) => {
        await nav(page, "nav-settings");
        await page.getByRole("button", { name: "Unlock with password" }).click();
        await page.screenshot({ path: `${ARTIFACTS}/settings-unlock-dialog.png` });
        await page.getByPlaceholder("Enter developer password").fill(process.env.VELMARIND_DEVELOPER_CODE ?? buildSettings.VELMARIND_DEVELOPER_CODE);
        await page.getByRole("button", { name: "Unlock settings" }).click();
        await page.getByRole("heading", { name: "AI processing" }).waitFor();
      }],
      ["setup-wizard", async (page) => {
        await nav(page, "nav-settings");
        await page.getByRole("button", { name: /Open Setup Wizard/ }).click();
        await page.getByRole("dialog", { name: "Set up Parlivo AI" }).waitFor();
      }],
      ["about", (page) => nav(page, "nav-about")],
      ["support", (page) => page.getByRole("button", { name: "Contact Support" }).click()],
      ["profile", (page) => nav(page, "nav-profile")],
      ["dashboard-interview", (page) => nav(page, "mode-interview")],
      ["interview-details", async (page) => {
        await nav(page, "mode-interview");
        await nav(page, "nav-details");
      }],
      ["interview-practice", async (page) => {
        await nav(page, "mode-interview");
        await nav(page, "nav-practice");
      }],
    ];
    for (const [name, open] of shots) {
      const page = await openMain((p) => installFakeBridge(p, "main", replies()));
      page.on("pageerror", (error) => errors.push(`${name}: ${error.message}`));
      await open(page);
      await page.waitForTimeout(150);
      await page.screenshot({ path: `${ARTIFACTS}/${name}.png`, fullPage: true });
      await page.close();
    }
    expect(errors).toEqual([]);
  });

  it("at 850 px and narrower the dashboard heading stacks: the company selector under the lead, full width", async () => {
    const page = await openMain((p) => installFakeBridge(p, "main", replies()));
    const box = (selector: string) => page.locator(`.view ${selector}`).first().boundingBox();
    for (const width of [1100, 850, 800]) {
      await page.setViewportSize({ width, height: 900 });
      const [heading, lead, selector] = await Promise.all([box(".page-heading"), box(".page-lead"), box(".company-selector")]);
      const stacked = selector!.y >= lead!.y + lead!.height && Math.abs(selector!.width - heading!.width) < 1;
      expect({ width, stacked }).toEqual({ width, stacked: width <= 850 });
      if (width === 800) await page.screenshot({ path: `${ARTIFACTS}/dashboard-800.png` });
    }
    await page.close();
  });

  it("the wizard's key check reaches Groq's address; a 401 is one request", async () => {
    const page = await openMain((p) => installFakeBridge(p, "main", { ...replies(), save_api_key: null }));
    const seen: string[] = [];
    await page.route("https://api.groq.com/openai/v1/chat/completions", async (route) => {
      seen.push(route.request().postDataJSON().model);
      await route.fulfill({ status: 401, body: '{"error":{"message":"Invalid API Key"}}' });
    });
    await nav(page, "nav-settings");
    await page.getByRole("button", { name: /Open Setup Wizard/ }).click();
    await page.getByLabel("Groq API key").fill("gsk_bad");
    await page.getByRole("button", { name: "Verify & Save" }).click();
    await expect.poll(() => page.locator(".wizard-feedback.err").textContent()).toBe('! HTTP 401: {"error":{"message":"Invalid API Key"}}');
    expect(seen).toEqual(["openai/gpt-oss-20b"]);
    await page.close();
  });
});

const hostBuilt = await access(HOST_BINARY).then(
  () => true,
  () => false,
);

describe.skipIf(!hostBuilt)("Call History on velmarind-host", () => {
  it("shows a saved call with its segments, and edited details persist", async () => {
    const host = await HostRelay.start();
    try {
      const [company] = (await host.call("list_companies")) as { id: number }[];
      const call = (await host.call("create_call", { companyId: company.id, mode: "call-center" })) as { id: number };
      await host.call("save_transcript_segment", { callId: call.id, speaker: "Customer", timestampMs: 2300, text: "Do you repair dishwashers?" });
      await host.call("save_transcript_segment", { callId: call.id, speaker: "Agent", timestampMs: 6100, text: "Yes, we do, most brands." });
      await host.call("finish_call", { callId: call.id, outcome: "completed" });

      const page = await openMain((p) => host.attach(p));
      await nav(page, "nav-history");
      const row = page.locator(".history-mail-row");
      await expect.poll(() => row.count()).toBe(1);
      expect(await row.textContent()).toContain("Do you repair dishwashers?");
      await row.click();
      await page.getByText("Customer · 2 sec").waitFor();
      expect(await page.locator(".saved-chat-bubble").allTextContents()).toEqual([
        "Customer · 2 secDo you repair dishwashers?",
        "Agent · 6 secYes, we do, most brands.",
      ]);
      await page.getByRole("button", { name: "Edit call details" }).click();
      await page.getByPlaceholder("Name if known").fill("Ravi Menon");
      await page.getByPlaceholder("Phone number if known").fill("+1 555 0199");
      await page.getByRole("button", { name: "Save details" }).click();
      await page.getByText("Call details saved").waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/call-history-host.png`, fullPage: true });
      await page.close();

      const again = await openMain((p) => host.attach(p));
      await nav(again, "nav-history");
      await expect.poll(() => again.locator(".history-mail-row").textContent()).toContain("Ravi Menon");
      expect(await again.locator(".history-mail-row").textContent()).toContain("+1 555 0199");
      const stored = (await host.call("list_all_calls")) as { contact_name: string; phone_number: string }[];
      expect(stored[0]).toMatchObject({ contact_name: "Ravi Menon", phone_number: "+1 555 0199" });
      await again.close();
    } finally {
      await host.stop();
    }
  });
});
