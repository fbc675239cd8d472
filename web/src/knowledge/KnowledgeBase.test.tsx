import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MainWindow } from "../app/MainWindow";
import type { FakeHandler } from "../test/fakeNative";
import { installMainWindowNative } from "../test/mainWindowNative";
import { makeKnowledgeFixtures } from "../test/knowledgeFixtures";
import { settle } from "../test/settle";
import { descriptionNote } from "./CompanyDialogs";
import { readKnowledge, readSources } from "./knowledgeStore";
import { KNOWLEDGE_NOT_SAVED_NO_COMPANY } from "./knowledgeBase";

const ACME = { id: 7, name: "Acme Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };
const BETA = { id: 8, name: "Beta Bakery", description: "Bread and cakes for cafés in the old town.", created_at: "" };
const STARTER = {
  id: 1,
  name: "Tessaly Supply",
  description: "Initial profile. Add verified services, pricing, business hours, and policies when supplied.",
  created_at: "",
};

function nativeWith(handlers: Record<string, FakeHandler> = {}, companies: unknown[] = [ACME, BETA]) {
  return installMainWindowNative(handlers, companies);
}

const status = () => screen.getByRole("status", { name: "Status" }).textContent;
const message = () => screen.getByRole("status", { name: "Knowledge message" }).textContent;
const banner = () => screen.queryByRole("alert")?.textContent ?? "";
const knowledgeArea = () => screen.getByLabelText("APPROVED COMPANY KNOWLEDGE / EXTRACTED TEXT") as HTMLTextAreaElement;
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));

async function openLibrary() {
  render(<MainWindow />);
  await settle();
  fireEvent.click(screen.getByRole("button", { name: /Knowledge Base/ }));
  await settle();
}

/** The library, then the Acme Repairs panel from its tile. */
async function openAcmePanel() {
  await openLibrary();
  click(/Acme Repairs/);
  await settle();
}

async function chooseFiles(files: File[]) {
  const input = document.querySelector('input[type="file"]') as HTMLInputElement;
  fireEvent.change(input, { target: { files } });
  // jsdom reads files through FileReader tasks: let them run.
  for (let round = 0; round < 20; round += 1) await settle(10);
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("kq4_tutorial_disabled", "true");
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("library and panel", () => {
  it("opens a company's panel from its tile and returns to the library", async () => {
    nativeWith();
    await openLibrary();
    expect(screen.getByText("Choose a company to manage its private knowledge library.")).toBeTruthy();
    click(/Beta Bakery/);
    await settle();
    expect(screen.getByRole("heading", { name: "Beta Bakery" })).toBeTruthy();
    expect(screen.getByText("No imported sources yet. Add a website reference or import a supported document.")).toBeTruthy();
    expect((screen.getByLabelText("WEBSITE URL") as HTMLInputElement).value).toBe("");
    fireEvent.change(knowledgeArea(), { target: { value: "Sourdough daily." } });
    expect(localStorage.getItem("kq4_knowledge_8")).toBe("Sourdough daily.");
    expect(status()).toContain("Company knowledge saved on this device");
    click("← All companies");
    expect(screen.getByRole("button", { name: /Add company/ })).toBeTruthy();
  });

  it("opens the active company's panel when the coach asks for a source", async () => {
    const native = nativeWith();
    render(<MainWindow />);
    await settle();
    native.emit("show-knowledge-source", {});
    await settle();
    expect(screen.getByRole("heading", { name: "Acme Repairs" })).toBeTruthy();
  });

  it("removes a source and its block, and leaves an edited block alone", async () => {
    nativeWith();
    const fixtures = makeKnowledgeFixtures();
    await openAcmePanel();
    await chooseFiles([fixtures.file("notes.md"), fixtures.file("prices-windows-1252.csv")]);
    expect(message()).toBe("2 source file(s) imported. Review the extracted text before relying on it.");
    expect(screen.getByText("0.0 KB extracted text · ", { exact: false })).toBeTruthy();
    const csvBlock = "\n\n--- SOURCE: prices-windows-1252.csv ---\nProdukt;Preis\nCafé crème;3,50 €\nNaïve façade;12,00 €\n";
    expect(readKnowledge(7)).toContain(csvBlock);
    fireEvent.change(knowledgeArea(), { target: { value: readKnowledge(7).replace("Monday", "Mon") } });
    const [removeNotes, removeCsv] = screen.getAllByRole("button", { name: "Remove source" });
    fireEvent.click(removeCsv);
    expect(message()).toBe("Removed source reference: prices-windows-1252.csv");
    expect(readKnowledge(7)).not.toContain("Café");
    fireEvent.click(removeNotes);
    expect(readKnowledge(7)).toBe("\n\n--- SOURCE: notes.md ---\n# Opening hours\n\nMon to Friday, 8–17.\n");
    expect(readSources(7)).toEqual([]);
  });
});

describe("knowledge text buttons", () => {
  it("Clear knowledge text empties and stores the text at once and keeps the sources", async () => {
    nativeWith();
    const fixtures = makeKnowledgeFixtures();
    await openAcmePanel();
    await chooseFiles([fixtures.file("notes.md")]);
    const sources = readSources(7);
    expect(sources).toHaveLength(1);
    click("Clear knowledge text");
    expect(knowledgeArea().value).toBe("");
    expect(localStorage.getItem("kq4_knowledge_7")).toBe("");
    expect(readSources(7)).toEqual(sources);
    expect(screen.getAllByRole("button", { name: "Remove source" })).toHaveLength(1);
    expect(status()).toContain("Company knowledge saved on this device");
  });

  it("Save and return stores the text shown and opens the Response Coach", async () => {
    nativeWith();
    await openLibrary();
    click(/Beta Bakery/);
    await settle();
    fireEvent.change(knowledgeArea(), { target: { value: "Rye on Tuesdays." } });
    localStorage.removeItem("kq4_knowledge_8");
    click("Save and return to Velmarind");
    await settle();
    expect(localStorage.getItem("kq4_knowledge_8")).toBe("Rye on Tuesdays.");
    expect(status()).toContain("Company knowledge saved on this device");
    expect(screen.getByRole("heading", { name: "Answer with confidence." })).toBeTruthy();
  });
});

describe("imports", () => {
  it("finish into the company they began in and keep edits made meanwhile", async () => {
    let release: (html: string) => void = () => {};
    nativeWith({ fetch_website: () => new Promise<string>((resolve) => (release = resolve)) });
    await openAcmePanel();
    fireEvent.change(screen.getByLabelText("WEBSITE URL"), { target: { value: " https://acme.test " } });
    click(/Import website/);
    await settle();
    expect(message()).toBe("Reading the website… this can take up to a minute.");
    fireEvent.change(knowledgeArea(), { target: { value: "Edited while reading." } });
    click("← All companies");
    click(/Beta Bakery/);
    await settle();
    fireEvent.change(knowledgeArea(), { target: { value: "Beta text." } });
    release("<body>Acme fixes fridges.</body>");
    await settle();
    expect(readKnowledge(7)).toBe("Edited while reading.\n\n--- SOURCE: https://acme.test ---\nPAGE: https://acme.test\nAcme fixes fridges.");
    expect(readSources(7).map((s) => [s.name, s.status])).toEqual([["https://acme.test", "Imported 1 page(s) · review required"]]);
    expect(readKnowledge(8)).toBe("Beta text.");
    expect(knowledgeArea().value).toBe("Beta text.");
    expect(screen.getByText("No imported sources yet.", { exact: false })).toBeTruthy();
  });

  it("keeps a reference with the command's refusal when the home page fails", async () => {
    const native = nativeWith({ fetch_website: () => Promise.reject("Website address must start with https://") });
    await openAcmePanel();
    fireEvent.change(screen.getByLabelText("WEBSITE URL"), { target: { value: "HTTPS://acme.test" } });
    click(/Import website/);
    await settle();
    expect(native.calls.filter((c) => c.command === "fetch_website")).toEqual([{ command: "fetch_website", args: { url: "HTTPS://acme.test" } }]);
    expect(message()).toBe(
      "Website reference saved, but its pages could not be read (Website address must start with https://). You can paste the site's text or upload product files instead.",
    );
    expect(readKnowledge(7)).toBe("");
    expect(screen.getByText("Reference saved · page could not be read")).toBeTruthy();
  });

  it("refuses an address without a scheme before downloading", async () => {
    const native = nativeWith();
    await openAcmePanel();
    fireEvent.change(screen.getByLabelText("WEBSITE URL"), { target: { value: "acme.test" } });
    click(/Import website/);
    expect(message()).toBe("Enter a complete website address beginning with https:// or http://.");
    expect(native.calls.some((c) => c.command === "fetch_website")).toBe(false);
  });

  it("reports a full storage instead of a saved import, and stores neither half", async () => {
    nativeWith();
    const fixtures = makeKnowledgeFixtures();
    await openAcmePanel();
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === "kq4_knowledge_7") throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    await chooseFiles([fixtures.file("notes.md")]);
    expect(message()).toContain("could not be stored on this device");
    expect(status()).toContain("Company knowledge was not saved on this device.");
    expect(banner()).toContain("Could not save kq4_knowledge_7");
    expect(localStorage.getItem("kq4_sources_7")).toBeNull();
  });
});

describe("company dialogs", () => {
  it("creates a company and opens its panel", async () => {
    const native = nativeWith({ create_company: (args) => ({ id: 9, created_at: "", ...args }) });
    await openLibrary();
    click(/Add company/);
    const create = screen.getByRole("button", { name: "Create company" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("Company name"), { target: { value: "  Orrin Gardenworks " } });
    fireEvent.click(create);
    await settle();
    expect(native.calls.filter((c) => c.command === "create_company")).toEqual([
      { command: "create_company", args: { name: "Orrin Gardenworks", description: "" } },
    ]);
    expect(status()).toContain("Company profile created");
    expect(screen.getByRole("heading", { name: "Orrin Gardenworks" })).toBeTruthy();
    expect(knowledgeArea().value.startsWith("BUSINESS: Orrin Gardenworks")).toBe(true);
  });

  it("shows a creation failure in the banner and keeps the dialog", async () => {
    nativeWith({ create_company: () => Promise.reject("Enter a company name.") });
    await openLibrary();
    click(/Add company/);
    fireEvent.change(screen.getByPlaceholderText("Company name"), { target: { value: "X" } });
    click("Create company");
    await settle();
    expect(banner()).toBe("Enter a company name.");
    expect(screen.getByRole("dialog", { name: "New company" })).toBeTruthy();

    // The create that then succeeds ends its banner.
    nativeWith({ create_company: (args) => ({ id: 9, created_at: "", ...args }) });
    click("Create company");
    await settle();
    expect(status()).toContain("Company profile created");
    expect(banner()).toBe("");
  });

  it("takes the gate to the details dialog, placeholder description shown empty", async () => {
    const native = nativeWith({ update_company: () => null }, [STARTER]);
    render(<MainWindow />);
    await settle();
    click("Start Duri Vizide");
    await settle();
    click("Go to Knowledge Base");
    const dialog = screen.getByRole("dialog", { name: "Company details" });
    const description = within(dialog).getByLabelText("WHAT THE BUSINESS DOES") as HTMLTextAreaElement;
    expect(description.value).toBe("");
    expect(within(dialog).getByText("Add a little more detail (0/20 characters minimum).")).toBeTruthy();
    fireEvent.change(description, { target: { value: "  AED supplier for offices and schools.  " } });
    click("Save details");
    await settle();
    expect(native.calls.at(-1)).toEqual({
      command: "update_company",
      args: { id: 1, name: "Tessaly Supply", description: "  AED supplier for offices and schools.  " },
    });
    expect(status()).toContain("Company details saved");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    ["19 characters long.", "Add a little more detail (19/20 characters minimum)."],
    ["Twenty characters ok", "Looks good. Add the website or product files in the Knowledge Base for more tailored answers."],
    // Mended: such a description keeps the gate closed, so the note says why.
    [
      "Please add verified details later on.",
      'Replace the placeholder phrase "add verified" with what the business does; Duri Vizide cannot start while it is there.',
    ],
  ])("notes %j", (description, note) => expect(descriptionNote(description)).toBe(note));

  it("deletes in delete mode, refusing the starter company by its whole name", async () => {
    const annex = { ...ACME, id: 3, name: "Tessaly Supply Annex" };
    const native = nativeWith({ delete_company: () => null }, [STARTER, annex, BETA]);
    await openLibrary();
    click("Delete company");
    click(/^Tessaly Supply Select to delete/);
    expect(banner()).toBe("The starter Tessaly Supply profile cannot be deleted.");
    click(/Beta Bakery/);
    click("Keep company");
    expect(screen.getAllByText("Select to delete")).toHaveLength(3);
    click(/Tessaly Supply Annex/);
    expect(screen.getByText("Selected for deletion")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete company" }));
    await settle();
    expect(native.calls.at(-1)).toEqual({ command: "delete_company", args: { id: 3 } });
    expect(status()).toContain("Company profile deleted");
    expect(screen.queryByText(/Tessaly Supply Annex/)).toBeNull();
    expect(screen.getByRole("button", { name: "Delete company" })).toBeTruthy();
  });

  it("deleting another company keeps the active one; deleting the active one makes the first remaining active", async () => {
    const CARE = { ...ACME, id: 9, name: "Care Clinic" };
    const native = nativeWith({ delete_company: () => null }, [ACME, BETA, CARE]);
    await openLibrary();
    click(/Care Clinic/);
    await settle();
    const deleteFromLibrary = async (name: RegExp) => {
      click("← All companies");
      click("Delete company");
      click(name);
      fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete company" }));
      await settle();
      native.emit("show-knowledge-source", {});
      await settle();
    };
    await deleteFromLibrary(/Acme Repairs/);
    expect(screen.getByRole("heading", { name: "Care Clinic" })).toBeTruthy();
    await deleteFromLibrary(/Care Clinic/);
    expect(screen.getByRole("heading", { name: "Beta Bakery" })).toBeTruthy();
  });

  it("a failed delete shows the error, keeps the dialog and the company", async () => {
    nativeWith({ delete_company: () => Promise.reject("database is locked") });
    await openLibrary();
    click("Delete company");
    click(/Beta Bakery/);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete company" }));
    await settle();
    expect(banner()).toBe("database is locked");
    expect(within(screen.getByRole("dialog", { name: "Delete this company?" })).getByText("Beta Bakery")).toBeTruthy();
    expect(screen.getByText("Selected for deletion")).toBeTruthy();
    expect(status()).not.toContain("Company profile deleted");

    // The delete that then succeeds ends its banner.
    nativeWith({ delete_company: () => null });
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete company" }));
    await settle();
    expect(status()).toContain("Company profile deleted");
    expect(banner()).toBe("");
  });

  it("a failed save of the company details shows the error and keeps the dialog with its text", async () => {
    nativeWith({ update_company: () => Promise.reject("disk I/O error") }, [STARTER]);
    render(<MainWindow />);
    await settle();
    click("Start Duri Vizide");
    await settle();
    click("Go to Knowledge Base");
    const dialog = screen.getByRole("dialog", { name: "Company details" });
    fireEvent.change(within(dialog).getByLabelText("WHAT THE BUSINESS DOES"), { target: { value: "Appliance repair for homes, offices and shops." } });
    click("Save details");
    await settle();
    expect(banner()).toBe("disk I/O error");
    expect((within(screen.getByRole("dialog", { name: "Company details" })).getByLabelText("WHAT THE BUSINESS DOES") as HTMLTextAreaElement).value).toBe(
      "Appliance repair for homes, offices and shops.",
    );
    expect(status()).not.toContain("Company details saved");

    // The save that then succeeds ends its banner.
    nativeWith({ update_company: () => null }, [STARTER]);
    click("Save details");
    await settle();
    expect(status()).toContain("Company details saved");
    expect(banner()).toBe("");
  });

  it("says so when knowledge is edited with no company left", async () => {
    const native = nativeWith({ delete_company: () => null }, [ACME]);
    await openLibrary();
    click("Delete company");
    click(/Acme Repairs/);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete company" }));
    await settle();
    native.emit("show-knowledge-source", {});
    await settle();
    expect(screen.getByRole("heading", { name: "No company selected" })).toBeTruthy();
    fireEvent.change(knowledgeArea(), { target: { value: "Where does this go?" } });
    expect(status()).toContain(KNOWLEDGE_NOT_SAVED_NO_COMPANY);
    expect(document.querySelector(".status-footer .status-dot")?.className).toBe("status-dot failed");
    expect(localStorage.getItem("kq4_knowledge_7")).toBeNull();
  });
});
