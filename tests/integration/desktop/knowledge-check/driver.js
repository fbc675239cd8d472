// Imports two PDFs through the real Knowledge Base of the main window, as a
// user choosing them would, and stores what came out as the company
// "knowledge-check" (description = JSON) for the desktop test to read.
import { button, sleep, waitFor } from "./driver-tools.js";
import { pdfs } from "./knowledge-check-fixtures.js";

const native = window.__native;

function fixture(name) {
  const bytes = Uint8Array.from(atob(pdfs[name]), (c) => c.charCodeAt(0));
  return new File([bytes], name, { type: "application/pdf" });
}

async function run() {
  const result = { userAgent: navigator.userAgent };
  try {
    await waitFor(() => button("Knowledge Base"), "the sidebar");
    // The tour may still open on a first start (the setup's flag can lose a
    // race with the page's first read); it would take the view elsewhere.
    await sleep(500);
    button("Skip tour")?.click();
    (await waitFor(() => button("Knowledge Base"), "the sidebar")).click();
    // The dashboard's company selector also reads "Tessaly Supply": take the library's tile.
    const tile = () =>
      [...document.querySelectorAll("button.knowledge-app-tile")].find((b) => b.textContent.includes("Tessaly Supply"));
    (await waitFor(tile, "the company tile")).click();
    const input = await waitFor(() => document.querySelector('input[type="file"]'), "the file control");
    const files = new DataTransfer();
    for (const name of ["price-list.pdf", "forty-five-pages.pdf", "scanned-image.pdf"]) files.items.add(fixture(name));
    input.files = files.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    const message = () => document.querySelector(".source-message")?.textContent ?? "";
    await waitFor(() => /source file\(s\) imported/.test(message()), "the import to finish");
    result.message = message();
    const sources = JSON.parse(localStorage.getItem("kq4_sources_1") ?? "[]");
    result.sources = sources.map((s) => ({ name: s.name, kind: s.kind, length: s.content.length, start: s.content.slice(0, 60) }));
    const fortyFive = sources.find((s) => s.name === "forty-five-pages.pdf");
    result.lastPageRead = fortyFive ? fortyFive.content.split("\n").at(-1) : null;
    result.warnings = window.__knowledgeCheckWarnings;
    result.workers = window.__knowledgeCheckWorkers;
  } catch (error) {
    result.error = String(error);
    result.buttons = [...document.querySelectorAll("button")].map((b) => b.textContent.trim());
    result.message = document.querySelector(".source-message")?.textContent ?? null;
    result.warnings = window.__knowledgeCheckWarnings;
  }
  await native.invoke("create_company", { name: "knowledge-check", description: JSON.stringify(result) });
}

if (native && native.label === "main") run();
