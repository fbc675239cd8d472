// The views inside the whole main window: what survives navigating between
// them, and the operations that lead from one view to another.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { MainWindow } from "../app/MainWindow";
import type { CaptureEngine, CaptureEngineProps } from "../session/captureEngine";
import type { CallRecord } from "../shared/records";
import { developerAccessCode } from "./buildConfig";
import { installFakeNative, type FakeHandler } from "../test/fakeNative";
import { settle } from "../test/settle";
import { savedCall as storedCall } from "../test/callRecords";
import { installCallListLayout, removeCallListLayout } from "../test/callListLayout";
import { CaptureEngineView } from "../capture/CaptureEngineView";
import { createFakeWorld } from "../test/fakeCapture";
import { provideViewFeatures } from "./features";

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

async function openWindow(engine?: CaptureEngine) {
  render(<MainWindow engine={engine} />);
  await settle();
}

const savedCall = (id: number, started_at: string, over: Partial<CallRecord> = {}) =>
  storedCall(id, { company_id: 7, started_at, ended_at: started_at, ...over });

const segmentOf = (callId: number, speaker: string, text: string, ms: number) => ({
  id: callId * 100 + ms,
  call_id: callId,
  speaker,
  timestamp_ms: ms,
  text,
  capture_latency_ms: null,
  processing_latency_ms: null,
});

async function go(name: string | RegExp) {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
}

/** A sidebar item by its tour target (some views have buttons of the same name). */
async function nav(target: string) {
  fireEvent.click(document.querySelector(`[data-tour=${target}]`)!);
  await settle();
}

const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;

// Each case renders the whole window several times; a busy machine must not fail it.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("kq4_tutorial_disabled", "true");
  installCallListLayout();
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__native;
  removeCallListLayout();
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
    await nav("nav-settings");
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
    await nav("nav-settings");
    await go("Profile");
    expect(field("First name").value).toBe("Grace");
    await go("Cancel");
    expect(screen.getByText("Ada", { selector: "strong" })).toBeTruthy();
    expect(screen.queryByText("Grace")).toBeNull();
    await go("Edit profile");
    expect(field("First name").value).toBe("Ada");
    fireEvent.change(field("First name"), { target: { value: "Grace" } });
    await go("Save profile");
    await nav("nav-settings");
    await go("Profile");
    expect(screen.getByText("Grace", { selector: "strong" })).toBeTruthy();
    expect(localStorage.getItem("kq4_profile_first")).toBe("Grace");
  });
});

describe("Call History in the window", () => {
  const ADA = () => savedCall(1, "2025-03-01T10:00:00Z", { contact_name: "Ada", subject: "Dryer" });

  it.each([
    ["a visit to Settings", async () => nav("nav-settings")],
    [
      "a mode switch and back",
      async () => {
        fireEvent.click(screen.getByRole("radio", { name: "Ravirudor Aziduzara" }));
        await settle();
        fireEvent.click(screen.getByRole("radio", { name: "Call Center" }));
        await settle();
      },
    ],
    [
      "the app tour",
      async () => {
        await go("About Parlivo");
        await go("Show app tour");
        await go("Skip tour");
      },
    ],
    [
      "a source chip pressed in the floating window",
      async (fake: ReturnType<typeof native>) => {
        fake.emit("show-knowledge-source", {});
        await settle();
        expect(screen.getByRole("heading", { name: "Knowledge Base" })).toBeTruthy();
      },
    ],
  ])("call details typed, then %s, are still being edited when Call History opens again", async (_name, leave) => {
    const fake = native({
      list_all_calls: () => [ADA()],
      list_transcript_segments: () => [],
      update_call_details: () => null,
    });
    await openWindow();
    await go("Call History");
    await go(/^Ada/);
    await go("Edit call details");
    fireEvent.change(field("Call subject or reason"), { target: { value: "Dryer stops mid-cycle" } });
    fireEvent.change(field("Name if known"), { target: { value: "Ada Park" } });
    fireEvent.change(field("Phone number if known"), { target: { value: "+1 555 0100" } });
    fireEvent.change(field("Location if known"), { target: { value: "Portland" } });
    await leave(fake);
    await nav("nav-history");
    expect(screen.getByRole("button", { name: "Cancel editing" })).toBeTruthy();
    expect(field("Call subject or reason").value).toBe("Dryer stops mid-cycle");
    expect(field("Name if known").value).toBe("Ada Park");
    expect(field("Phone number if known").value).toBe("+1 555 0100");
    expect(field("Location if known").value).toBe("Portland");
    await go("Save details");
    expect(fake.calls.find((c) => c.command === "update_call_details")?.args).toEqual({
      callId: 1,
      subject: "Dryer stops mid-cycle",
      contactName: "Ada Park",
      phoneNumber: "+1 555 0100",
      location: "Portland",
      sourceApp: "",
    });
    expect(screen.getByRole("button", { name: /^Ada Park/ })).toBeTruthy();
  });

  it("the form is refilled only when a call is selected: cancelled typing stays until then", async () => {
    native({
      list_all_calls: () => [ADA(), savedCall(2, "2025-03-02T10:00:00Z", { contact_name: "Grace" })],
      list_transcript_segments: () => [],
    });
    await openWindow();
    await go("Call History");
    await go(/^Ada/);
    await go("Edit call details");
    fireEvent.change(field("Name if known"), { target: { value: "Ada Park" } });
    await go("Cancel editing");
    await nav("nav-settings");
    await nav("nav-history");
    expect(screen.getByRole("button", { name: "Edit call details" })).toBeTruthy();
    await go("Edit call details");
    expect(field("Name if known").value).toBe("Ada Park");
    await go(/^Grace/);
    expect(screen.getByRole("button", { name: "Edit call details" })).toBeTruthy();
    await go("Edit call details");
    expect(field("Name if known").value).toBe("Grace");
    await go(/^Ada/);
    await go("Edit call details");
    expect(field("Name if known").value).toBe("Ada");
  });

  it("after a session the newest call opens selected, with its transcript and form", async () => {
    const older = savedCall(1, "2025-03-01T10:00:00Z", { contact_name: "Ada" });
    let calls = [older];
    native({
      list_all_calls: () => calls,
      list_transcript_segments: ({ callId }) => [segmentOf(callId as number, "Customer", `Words of call ${callId}`, 2000)],
      show_coach_window: () => null,
      hide_coach_window: () => null,
    });
    function Engine(props: CaptureEngineProps) {
      useEffect(() => {
        props.startCaptureRef.current = async () => {};
        // The engine finishes the call (the subject filled from the first Customer line), then reports it.
        props.stopCaptureRef.current = async () => {
          calls = [savedCall(2, "2025-03-02T09:00:00Z", { subject: "Words of call 2" }), older];
          props.onCallFinished();
        };
      });
      return null;
    }
    await openWindow(Engine);
    await go("Call History");
    await go(/^Ada/);
    expect(screen.getByText("Words of call 1", { selector: ".saved-chat-bubble p" })).toBeTruthy();
    await go("Dashboard");
    await go("Start Duri Vizide");
    await go("Stop Duri Vizide");
    await go("Call History");
    expect(screen.getByText("2 saved")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Words of call 2" })).toBeTruthy();
    expect(screen.getByText("Words of call 2", { selector: ".saved-chat-bubble p" })).toBeTruthy();
    await go("Edit call details");
    expect(field("Call subject or reason").value).toBe("Words of call 2");
  });

  it("the sidebar's Call History reloads the list each time", async () => {
    let calls = [savedCall(1, "2025-03-01T10:00:00Z", { contact_name: "Ada" })];
    const fake = native({ list_all_calls: () => calls });
    await openWindow();
    await go("Call History");
    expect(screen.getByText("1 saved")).toBeTruthy();
    calls = [savedCall(2, "2025-03-02T10:00:00Z", { contact_name: "Grace" }), ...calls];
    const reads = fake.calls.filter((c) => c.command === "list_all_calls").length;
    await go("Call History");
    expect(fake.calls.filter((c) => c.command === "list_all_calls")).toHaveLength(reads + 1);
    expect(screen.getByText("2 saved")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Grace/ })).toBeTruthy();
  });
});

describe("operations that lead to another view", () => {
  it("a theme tile makes its theme current: the window, the stored choice and the pressed tile follow", async () => {
    native();
    await openWindow();
    await nav("nav-settings");
    const tile = screen.getByRole("button", { name: /Sage Green · Oat Cream · Terracotta/ });
    expect(tile.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(tile);
    await settle();
    expect(document.querySelector(".app-shell")?.getAttribute("data-theme")).toBe("sage-terracotta");
    expect(localStorage.getItem("kq4_theme")).toBe("sage-terracotta");
    expect(tile.getAttribute("aria-pressed")).toBe("true");
    expect(tile.textContent).toContain(" Selected");
    expect(screen.getAllByText(/Selected/)).toHaveLength(1);
  });

  it("About's Show app tour opens the tour", async () => {
    native();
    await openWindow();
    await go("About Parlivo");
    expect(screen.queryByRole("button", { name: "Close tour" })).toBeNull();
    await go("Show app tour");
    expect(screen.getByRole("button", { name: "Close tour" })).toBeTruthy();
  });

  it.each([
    ["the desktop program opens the page", () => null, 0],
    [
      "a new browser window when it cannot",
      () => {
        throw "No browser is available.";
      },
      1,
    ],
  ])("the creator link never navigates the window: %s", async (_name, opener, windowsOpened) => {
    const fake = native({ open_portfolio_website: opener });
    const openWindowSpy = vi.spyOn(window, "open").mockReturnValue(null);
    try {
      await openWindow();
      await go("About Parlivo");
      const link = document.querySelector("a.creator-name") as HTMLAnchorElement;
      const click = new MouseEvent("click", { bubbles: true, cancelable: true });
      link.dispatchEvent(click);
      await settle();
      expect(click.defaultPrevented).toBe(true);
      expect(fake.calls.filter((c) => c.command === "open_portfolio_website")).toHaveLength(1);
      expect(openWindowSpy).toHaveBeenCalledTimes(windowsOpened);
      if (windowsOpened) expect(openWindowSpy).toHaveBeenCalledWith(link.getAttribute("href"), "_blank", "noopener,noreferrer");
    } finally {
      openWindowSpy.mockRestore();
    }
  });

  it("the target role typed in Settings is the position in Interview details, and the reverse", async () => {
    native();
    await openWindow();
    await nav("nav-settings");
    fireEvent.change(field("e.g. Customer Service Representative"), { target: { value: "Support Lead" } });
    fireEvent.change(field("Paste the job requirements…"), { target: { value: "Lead a team of five." } });
    fireEvent.click(screen.getByRole("radio", { name: "Ravirudor Aziduzara" }));
    await settle();
    await go("Details");
    expect(field("e.g. Customer Success Manager").value).toBe("Support Lead");
    expect(field("Paste job requirements…").value).toBe("Lead a team of five.");
    fireEvent.change(field("e.g. Customer Success Manager"), { target: { value: "Support Manager" } });
    await nav("nav-settings");
    expect(field("e.g. Customer Service Representative").value).toBe("Support Manager");
    expect(localStorage.getItem("kq4_interview_position")).toBe("Support Manager");
    expect(localStorage.getItem("kq4_interview_job")).toBe("Lead a team of five.");
  });

  it("Settings says how much of a long job description the answers use", async () => {
    native();
    await openWindow();
    await nav("nav-settings");
    const note = () => document.querySelector(".target-role-settings .prompt-limit-note")?.textContent ?? null;
    expect(note()).toBeNull();
    fireEvent.change(field("Paste the job requirements…"), { target: { value: "j".repeat(2_000) } });
    expect(note()).toContain(`Answers use the first ${(1_800).toLocaleString()} of these ${(2_000).toLocaleString()} characters`);
  });

  it("Response Coach's Edit company details opens the company details dialog on the active company", async () => {
    native();
    await openWindow();
    await go("Response Coach");
    await go("Edit company details");
    expect(screen.getByRole("dialog", { name: "Company details" })).toBeTruthy();
    expect(field("Company name").value).toBe("Northwind Repairs");
  });
});

describe("first sight of a view", () => {
  it("a newly opened view starts at its top, not where the last one was scrolled to", async () => {
    native();
    await openWindow();
    const content = document.querySelector("main.content") as HTMLElement;
    let top = 0;
    content.scrollTo = ((options: ScrollToOptions) => (top = options.top ?? top)) as typeof content.scrollTo;
    top = 640;
    await go("Response Coach");
    expect(top).toBe(0);
    top = 480;
    await nav("nav-dashboard");
    expect(top).toBe(0);
  });

  it("with no chat service set up, the Response Coach's draft says that is why, not the knowledge base", async () => {
    native();
    await openWindow();
    await go("Response Coach");
    fireEvent.change(field("Type the customer question or paste their latest message…"), { target: { value: "Hello, can you help me?" } });
    await go("Suggest an answer");
    const why = "No AI chat service is set up, so this is a cautious draft written without AI. Connect one with Settings → Open Setup Wizard.";
    expect(screen.getByRole("status", { name: "Status" }).textContent).toBe(why);
    expect(document.querySelector(".draft-card .draft-status")?.textContent).toBe(why);
    expect(document.body.textContent).not.toContain("No exact verified match");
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
    await nav("nav-settings");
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

describe("what the setup wizard saves is what the next session uses", () => {
  const DEEPGRAM_VERIFIED = "Deepgram verified! Multi-speaker diarization & ultra-fast captions are ready.";

  /** The window with the real capture engine; both sides share one keyring. */
  async function openWithEngine(keys: { chat: string | null; deepgram: string | null }, diagnosis = () => "OK") {
    const keyring: Record<string, FakeHandler> = {
      get_api_key: () => keys.chat,
      save_api_key: ({ apiKey }) => ((keys.chat = apiKey as string), null),
      get_deepgram_api_key: () => keys.deepgram,
      save_deepgram_api_key: ({ apiKey }) => ((keys.deepgram = apiKey as string), null),
      diagnose_deepgram: diagnosis,
    };
    native({ ...keyring, show_coach_window: () => null, hide_coach_window: () => null });
    const world = createFakeWorld({ handlers: keyring });
    await openWindow((props: CaptureEngineProps) => <CaptureEngineView {...props} deps={world.deps} />);
    return world;
  }

  async function openWizard() {
    await nav("nav-settings");
    await go("Open Setup Wizard");
  }

  async function saveDeepgramKey(key: string) {
    fireEvent.click(screen.getByRole("button", { name: /Optional: Boost speed/ }));
    fireEvent.change(screen.getByLabelText("Deepgram API key"), { target: { value: key } });
    await go("Verify Deepgram");
  }

  /** Starts and stops a session; returns the keys its live sockets offered. */
  async function sessionKeys(world: ReturnType<typeof createFakeWorld>) {
    const before = world.sockets.length;
    await go("Close setup wizard");
    await go("Dashboard");
    await go("Start Duri Vizide");
    await settle(100);
    expect(screen.getByRole("button", { name: "Stop Duri Vizide" })).toBeTruthy();
    const keys = world.sockets.slice(before).map((socket) => socket.protocols[1]);
    await go("Stop Duri Vizide");
    await settle(2_000);
    return keys;
  }

  async function unlockDeveloperSettings() {
    await nav("nav-settings");
    await go("Unlock with password");
    fireEvent.change(field("Enter developer password"), { target: { value: developerAccessCode } });
    await go("Unlock settings");
  }

  it.each([
    ["a key Deepgram verifies", () => "OK", false, "dg_new"],
    ["a key Deepgram refuses (it stays saved)", () => "HTTP 401: Invalid credentials", false, "dg_new"],
    ["a refused key, then Keep my earlier Deepgram key", () => "HTTP 401: Invalid credentials", true, "dg_old"],
  ])("%s: the next session connects with the saved key, and Settings shows it", async (_name, diagnosis, keepEarlier, used) => {
    const keys = { chat: null, deepgram: "dg_old" as string | null };
    const world = await openWithEngine(keys, diagnosis);
    await openWizard();
    await saveDeepgramKey("dg_new");
    if (keepEarlier) await go("Keep my earlier Deepgram key");
    expect(keys.deepgram).toBe(used);
    expect(await sessionKeys(world)).toEqual([used, used]);
    await unlockDeveloperSettings();
    expect(field("Paste your Deepgram API key").value).toBe(used);
    expect(screen.getByRole("button", { name: "Update saved Deepgram key" })).toBeTruthy();
  });

  it("the wizard's Deepgram key replaces one typed but not saved in Settings", async () => {
    const world = await openWithEngine({ chat: null, deepgram: "dg_old" });
    await unlockDeveloperSettings();
    fireEvent.change(field("Paste your Deepgram API key"), { target: { value: "dg_typed" } });
    await go("Open Setup Wizard");
    await saveDeepgramKey("dg_new");
    expect(screen.getByText(DEEPGRAM_VERIFIED)).toBeTruthy();
    expect(await sessionKeys(world)).toEqual(["dg_new", "dg_new"]);
  });

  it("a Groq key verified in the wizard points this run's segment transcription at Groq", async () => {
    localStorage.setItem("kq4_speech_endpoint", "https://speech.example/v1/audio/transcriptions");
    localStorage.setItem("kq4_speech_model", "whisper-large-v3");
    const restore = provideViewFeatures({ post: async () => ({ status: 200, statusText: "OK", body: "{}" }) });
    try {
      await openWithEngine({ chat: null, deepgram: null });
      await unlockDeveloperSettings();
      await go("Open Setup Wizard");
      fireEvent.change(screen.getByLabelText("Groq API key"), { target: { value: "gsk_live" } });
      await go("Verify & Save");
      expect(screen.getByText(/Verified! Connected/)).toBeTruthy();
      await go("Close setup wizard");
      expect(field("https://api.groq.com/openai/v1/audio/transcriptions").value).toBe("https://api.groq.com/openai/v1/audio/transcriptions");
      expect(screen.getByRole("button", { name: "Whisper model" }).textContent).toContain("Whisper Large v3 Turbo");
      // No Deepgram key and no local model: only segment transcription with Groq can start the session.
      await go("Dashboard");
      await go("Start Duri Vizide");
      await settle(100);
      expect(screen.getByRole("button", { name: "Stop Duri Vizide" })).toBeTruthy();
    } finally {
      restore();
    }
  });
});
