// The Knowledge Base in Chromium with the fake bridge: library, gate and
// dialogs; file import through the real pdf.js worker; website import against
// a loopback site whose requests are logged, so that anything imported HTML
// tried to load or run would show up.
import { mkdir, readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { makeKnowledgeFixtures } from "../src/test/knowledgeFixtures";
import { installFakeBridge, launchChromium, loopbackPage, mainWindowReplies, serveDist, type FakeReplies } from "./harness";

const ARTIFACTS = resolve(import.meta.dirname, "artifacts");
const STARTER = {
  id: 1,
  name: "Tessaly Supply",
  description: "Initial profile. Add verified services, pricing, business hours, and policies when supplied.",
  created_at: "",
};
const ACME = { id: 7, name: "Acme Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };

/** A loopback web site: pages by path, every request logged. */
function startSite(pages: Record<string, string>) {
  const log: string[] = [];
  const server: Server = createServer((req, res) => {
    log.push(req.url ?? "");
    const page = pages[req.url ?? ""];
    if (page === undefined) res.writeHead(404).end("not found");
    else res.writeHead(200, { "content-type": "text/html" }).end(page);
  });
  return new Promise<{ origin: string; log: string[]; close: () => Promise<void> }>((ok) =>
    server.listen(0, "127.0.0.1", () => {
      const address = server.address() as { port: number };
      ok({ origin: `http://127.0.0.1:${address.port}`, log, close: () => new Promise((done) => server.close(() => done())) });
    }),
  );
}

let browser: Browser;
let dist: Awaited<ReturnType<typeof serveDist>>;
let distWithPolicy: Awaited<ReturnType<typeof serveDist>>;
let beacon: Awaited<ReturnType<typeof startSite>>;
let fixtures: ReturnType<typeof makeKnowledgeFixtures>;
let csp: string;

beforeAll(async () => {
  const config = JSON.parse(await readFile(resolve(import.meta.dirname, "../../app/app-config.json"), "utf8"));
  csp = config.security.csp;
  // Imports run without the security policy: what keeps imported markup inert
  // must be our parsing, not the policy. The library test runs with it.
  dist = await serveDist();
  distWithPolicy = await serveDist({ "content-security-policy": csp });
  beacon = await startSite({});
  fixtures = makeKnowledgeFixtures(beacon.origin);
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await dist?.close();
  await distWithPolicy?.close();
  await beacon?.close();
});

beforeEach(() => {
  beacon.log.length = 0;
});

function replies(extra: FakeReplies = {}): FakeReplies {
  return mainWindowReplies({ list_companies: [STARTER, ACME], update_company: null, ...extra });
}

/**
 * The main window. fetch_website is answered from Node by a plain HTTP GET
 * (as the native command does), recorded in window.__fetched.
 */
async function openMain(extra: FakeReplies = {}, withPolicy = false): Promise<{ page: Page; errors: string[] }> {
  const page = await loopbackPage(browser, { viewport: { width: 1100, height: 900 } });
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (entry) => {
    // Web fonts are outside hosts, which the test browser cannot reach.
    if (entry.type() === "error" && !entry.location().url.startsWith("https://fonts.")) errors.push(entry.text());
  });
  await page.addInitScript(() => localStorage.setItem("kq4_tutorial_disabled", "true"));
  await installFakeBridge(page, "main", replies(extra));
  await page.exposeFunction("__fetchWebsite", async (url: string) => {
    const response = await fetch(url);
    if (!response.ok) return { error: `HTTP ${response.status} ${response.statusText}` };
    return { html: await response.text() };
  });
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    const fakeCommand = w.__fakeCommand as (command: string, handler: (args: Record<string, unknown>) => unknown) => void;
    const fetched: string[] = [];
    w.__fetched = fetched;
    fakeCommand("fetch_website", async (args) => {
      fetched.push(String(args.url));
      const reply = await (w.__fetchWebsite as (url: string) => Promise<{ html?: string; error?: string }>)(String(args.url));
      if (reply.error !== undefined) throw reply.error;
      return reply.html;
    });
  });
  await page.goto(`${(withPolicy ? distWithPolicy : dist).url}/index.html`);
  await page.getByRole("button", { name: "Dashboard" }).waitFor();
  return { page, errors };
}

async function openPanel(page: Page, company: string) {
  await page.getByRole("button", { name: "Knowledge Base" }).first().click();
  await page.getByRole("button", { name: company }).click();
  await page.getByRole("heading", { name: company }).waitFor();
}

const message = (page: Page) => page.getByRole("status", { name: "Knowledge message" });
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const storedSources = async (page: Page, id: number) =>
  JSON.parse((await stored(page, `kq4_sources_${id}`)) ?? "[]") as { name: string; content: string; status: string }[];

describe("library, gate and dialogs", () => {
  it("seeds the starter company and walks from the gate to the details dialog", async () => {
    const { page, errors } = await openMain({}, true);
    await page.getByRole("button", { name: "Start Duri Vizide" }).click();
    await page.getByRole("dialog", { name: "Complete your company details first" }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "knowledge-gate.png") });
    await page.getByRole("button", { name: "Go to Knowledge Base" }).click();
    const details = page.getByRole("dialog", { name: "Company details" });
    await details.waitFor();
    await details.getByLabel("WHAT THE BUSINESS DOES").fill("We add verified AED packages for schools.");
    await expect.poll(() => details.locator(".modal-note").textContent()).toContain('placeholder phrase "add verified"');
    await page.screenshot({ path: join(ARTIFACTS, "knowledge-details-dialog.png") });
    await details.getByRole("button", { name: "Cancel" }).click();
    await page.screenshot({ path: join(ARTIFACTS, "knowledge-library.png") });
    await page.getByRole("button", { name: "Tessaly Supply" }).click();
    await expect.poll(() => page.getByLabel("APPROVED COMPANY KNOWLEDGE / EXTRACTED TEXT").inputValue()).toMatch(/^BUSINESS: Tessaly Supply/);
    expect(await page.getByText("Tessaly Supply · official website").count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS, "knowledge-panel.png"), fullPage: true });
    await page.getByRole("button", { name: "← All companies" }).click();
    await page.getByRole("button", { name: "Delete company" }).click();
    await page.getByRole("button", { name: /Acme Repairs/ }).click();
    await page.getByRole("dialog", { name: "Delete this company?" }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "knowledge-delete-dialog.png") });
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe("file import", () => {
  it("reads PDFs with the packaged worker, within the page and character caps", async () => {
    const { page, errors } = await openMain();
    await openPanel(page, "Acme Repairs");
    const files = ["price-list.pdf", "forty-five-pages.pdf", "dense-ten-pages.pdf", "orrin-page.html", "prices-windows-1252.csv", "contract.docx"];
    await page.locator('input[type="file"]').setInputFiles(files.map((name) => join(fixtures.dir, name)));
    await expect.poll(() => message(page).textContent(), { timeout: 30_000 }).toBe(
      "5 source file(s) imported. Review the extracted text before relying on it.",
    );
    const sources = await storedSources(page, 7);
    expect(sources.map((s) => s.name)).toEqual(files.slice(0, 5));
    const [priceList, fortyFive, dense, html, csv] = sources.map((s) => s.content);
    expect(priceList).toBe("Tessaly Supply price list Corvane Rescue AED 1,299 USD Replacement pads 89 USD\nLifemark Sentry 3 cabinet 249 USD");
    expect(fortyFive.split("\n")).toHaveLength(40);
    expect(fortyFive).toContain("Page 40 marker");
    expect(fortyFive).not.toContain("Page 41 marker");
    expect(dense).toHaveLength(30_000);
    expect(html).toBe("Paver patios We install paver patios and retaining walls. Drainage solutions for yards.");
    expect(csv).toContain("Café crème;3,50 €");
    const knowledge = (await stored(page, "kq4_knowledge_7")) ?? "";
    expect(knowledge.startsWith("\n\n--- SOURCE: price-list.pdf ---\nTessaly Supply price list")).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS, "knowledge-imported-files.png"), fullPage: true });
    // Nothing the HTML carried was loaded or run.
    await page.waitForTimeout(500);
    expect(beacon.log).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each([
    ["scanned-image.pdf", "Could not import scanned-image.pdf: Error: This PDF has no selectable text. It may be a scanned image; OCR is not included yet. Please paste its text or use a text-based PDF."],
    ["damaged.pdf", "Could not import damaged.pdf: Error: Invalid PDF structure."],
    ["README", "README: Parlivo imports PDF, TXT, MD, CSV, HTML, JSON and XML. For Word or Excel files, save as PDF or CSV first; this file was not imported."],
  ])("reports %s", async (name, text) => {
    const { page } = await openMain();
    await openPanel(page, "Acme Repairs");
    await page.locator('input[type="file"]').setInputFiles(join(fixtures.dir, name));
    await expect.poll(() => message(page).textContent(), { timeout: 30_000 }).toBe(text);
    expect(await stored(page, "kq4_sources_7")).toBeNull();
    await page.close();
  });
});

describe("website import", () => {
  it("follows the discovered links, runs nothing, and leaves a reference for a failed home page", async () => {
    const hostile = await readFile(join(fixtures.dir, "orrin-page.html"), "utf8");
    const home = `<body><nav><a href="/about-us">About</a></nav><p>Welcome to Orrin.</p>
      <a href="/about-us?ref=nav">About again</a><a href="/products/">Products</a>
      <a href="/brochure.pdf">Brochure</a><a href="https://other.test/pricing">Elsewhere</a>
      <img src="${beacon.origin}/home-img" onerror="fetch('${beacon.origin}/home-onerror')"></body>`;
    const real = await startSite({ "/": home, "/about-us": hostile, "/products/": "<body>Pavers and walls.</body>" });
    const { page, errors } = await openMain();
    await openPanel(page, "Acme Repairs");
    await page.getByLabel("WEBSITE URL").fill(`${real.origin}/`);
    await page.getByRole("button", { name: "Import website" }).click();
    await expect.poll(() => message(page).textContent(), { timeout: 30_000 }).toMatch(/^Website imported: 3 page\(s\)/);
    expect(await page.evaluate(() => (window as unknown as { __fetched: string[] }).__fetched)).toEqual([
      `${real.origin}/`,
      `${real.origin}/about-us`,
      `${real.origin}/products/`,
    ]);
    const [source] = await storedSources(page, 7);
    expect(source.content).toContain("HEADER-TEXT");
    expect(source.content).toContain("NAV-TEXT");
    expect(source.content).not.toContain("script-ran");
    await page.screenshot({ path: join(ARTIFACTS, "knowledge-imported-website.png"), fullPage: true });

    await page.getByLabel("WEBSITE URL").fill(`${real.origin}/missing`);
    await page.getByRole("button", { name: "Import website" }).click();
    await expect.poll(() => message(page).textContent(), { timeout: 30_000 }).toBe(
      "Website reference saved, but its pages could not be read (HTTP 404 Not Found). You can paste the site's text or upload product files instead.",
    );
    expect((await storedSources(page, 7)).map((s) => s.status)).toEqual([
      "Imported 3 page(s) · review required",
      "Reference saved · page could not be read",
    ]);
    await page.waitForTimeout(500);
    expect(beacon.log).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
    await real.close();
  });
});
