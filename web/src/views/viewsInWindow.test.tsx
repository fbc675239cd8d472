// The views inside the whole main window: what survives navigating between
// them, and the operations that lead from one view to another.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MainWindow } from "../app/MainWindow";
import { developerAccessCode } from "./buildConfig";
import { installFakeNative, type FakeHandler } from "../test/fakeNative";
import { settle } from "../test/settle";

const COMPANY = { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };

function native(handlers: Record<string, FakeHandler> = {}) {
  return installFakeNative("main", {
    list_companies: () => [COMPANY],
    get_settings: () => ({ ai_provider: "flexible", speech_provider: "flexible", processing_mode: "cloud" }),
    get_capture_hidden: () => false,
    get_api_key: () => null,
    list_all_calls: () => [],
    ...handlers,
  });
}

async function openWindow() {
  render(<MainWindow />);
  await settle();
}

async function go(name: string) {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
}

const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("kq4_tutorial_disabled", "true");
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__native;
});

describe("what the views keep across navigation", () => {
  it("a support message written, then Settings, then back, is still there and in the draft", async () => {
    native();
    localStorage.setItem("kq4_support_email", "help@parlivo.example");
    await openWindow();
    await go("Contact Support");
    fireEvent.change(field("Name"), { target: { value: "Ana" } });
    fireEvent.change(field("How can we help?"), { target: { value: "Crash" } });
    fireEvent.change(field("Describe the issue or question…"), { target: { value: "It stops\nafter a minute." } });
    await go("Settings");
    expect(screen.getByRole("heading", { name: "Settings" })).toBeTruthy();
    await go("Contact Support");
    expect(field("Name").value).toBe("Ana");
    expect(field("How can we help?").value).toBe("Crash");
    expect(field("Describe the issue or question…").value).toBe("It stops\nafter a minute.");
    expect(screen.getByRole("link", { name: /Open email draft/ }).getAttribute("href")).toContain("?subject=Crash&body=Name%3A%20Ana%0A");
  });

  it("unsaved profile edits stay in the form, not in the profile shown, until saved", async () => {
    native();
    localStorage.setItem("kq4_profile_first", "Ada");
    await openWindow();
    await go("Profile");
    await go("Edit profile");
    fireEvent.change(field("First name"), { target: { value: "Grace" } });
    await go("Settings");
    await go("Profile");
    expect(field("First name").value).toBe("Grace");
    await go("Cancel");
    expect(screen.getByText("Ada", { selector: "strong" })).toBeTruthy();
    expect(screen.queryByText("Grace")).toBeNull();
    await go("Edit profile");
    expect(field("First name").value).toBe("Ada");
    fireEvent.change(field("First name"), { target: { value: "Grace" } });
    await go("Save profile");
    await go("Settings");
    await go("Profile");
    expect(screen.getByText("Grace", { selector: "strong" })).toBeTruthy();
    expect(localStorage.getItem("kq4_profile_first")).toBe("Grace");
  });
});

describe("operations that lead to another view", () => {
  it("Response Coach's Edit company details opens the company details dialog on the active company", async () => {
    native();
    await openWindow();
    await go("Response Coach");
    await go("Edit company details");
    expect(screen.getByRole("dialog", { name: "Company details" })).toBeTruthy();
    expect(field("Company name").value).toBe("Northwind Repairs");
  });
});

/** Everything a user reads on the page: text, placeholders, titles and labels. */
function visibleTexts(): string {
  const attributes = [...document.querySelectorAll("[placeholder], [title], [aria-label], [alt]")].flatMap((element) =>
    ["placeholder", "title", "aria-label", "alt"].map((name) => element.getAttribute(name) ?? ""),
  );
  return [document.body.textContent ?? "", ...attributes].join("\n");
}

describe("texts on this platform", () => {
  it("no view, dialog or wizard step names a Windows-only thing", async () => {
    native();
    await openWindow();
    const seen: string[] = [];
    const look = () => seen.push(visibleTexts());
    for (const view of ["Dashboard", "Call History", "Response Coach", "Knowledge Base", "About Parlivo", "Contact Support", "Profile"]) {
      await go(view);
      look();
    }
    await go("Settings");
    await go("Unlock with password");
    fireEvent.change(field("Enter developer password"), { target: { value: developerAccessCode } });
    await go("Unlock settings");
    look();
    await go("Open Setup Wizard");
    fireEvent.click(screen.getByRole("button", { name: /Optional: Boost speed/ }));
    look();
    await go("Close setup wizard");
    fireEvent.click(screen.getByRole("radio", { name: "Ravirudor Aziduzara" }));
    await settle();
    for (const view of ["Dashboard", "Details", "Practice"]) {
      await go(view);
      look();
    }
    const texts = seen.join("\n");
    expect(texts).toContain("Open Groq Key Page");
    for (const windowsOnly of [/Windows/u, /Chrome\/Edge/u, /Edge browser/u, /Credential Manager/u, /WebView2/u]) {
      expect(texts).not.toMatch(windowsOnly);
    }
  });
});
