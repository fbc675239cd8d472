import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useEffect } from "react";
import { installMainWindowNative, READY_COMPANY } from "../test/mainWindowNative";
import { settle } from "../test/settle";
import type { TranscriptSegment } from "../transcript/segment";
import type { CaptureEngineProps } from "../session/captureEngine";
import * as gate from "../shared/companyDetails";
import { MainWindow } from "./MainWindow";

const READY = READY_COMPANY;
const nativeWith = installMainWindowNative;

/** A stand-in capture engine: fills the session references like the real one. */
function fakeEngine(start: () => Promise<void>, stop = vi.fn(async () => {})) {
  const seen: { props?: CaptureEngineProps } = {};
  function Engine(props: CaptureEngineProps) {
    seen.props = props;
    useEffect(() => {
      props.startCaptureRef.current = start;
      props.stopCaptureRef.current = stop;
    });
    return null;
  }
  return { Engine, seen, stop };
}

/** A page with paint timing; the returned function reports its first paint. */
function fakePaintTiming(): () => void {
  const observers: (() => void)[] = [];
  class FakeObserver {
    static supportedEntryTypes = ["paint"];
    constructor(private readonly report: () => void) {}
    observe() {
      observers.push(this.report);
    }
    disconnect() {
      observers.splice(observers.indexOf(this.report), 1);
    }
  }
  vi.stubGlobal("PerformanceObserver", FakeObserver);
  return () => observers.forEach((report) => report());
}

const sessionButton = (name: RegExp | string) => screen.getByRole("button", { name });
const status = () => screen.getByRole("status", { name: "Status" }).textContent;
const banner = () => screen.queryByRole("alert")?.textContent ?? "";

async function mount(engine?: ReturnType<typeof fakeEngine>["Engine"]) {
  render(<MainWindow engine={engine} />);
  await settle();
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("kq4_tutorial_disabled", "true");
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__native;
});

describe("opening the main window", () => {
  it("resets what an earlier run left on the live channel", async () => {
    nativeWith();
    localStorage.setItem("kq4_coach_detached", "true");
    localStorage.setItem("kq4_live_reply", "Stale reply");
    localStorage.setItem("kq4_live_transcript", '[{"speaker":"Agent","text":"old","at":""}]');
    localStorage.setItem("kq4_work_mode", "interview");
    localStorage.setItem("kq4_theme", "nonsense");
    await mount();
    expect(localStorage.getItem("kq4_coach_detached")).toBe("false");
    expect(localStorage.getItem("kq4_live_reply")).toBe("");
    expect(localStorage.getItem("kq4_live_transcript")).toBe("[]");
    expect(localStorage.getItem("kq4_live_mode")).toBe("interview");
    expect(localStorage.getItem("kq4_theme")).toBe("charcoal-red");
    expect(screen.getByRole("button", { name: /Open floating Vadu Zidaz/ })).toBeTruthy();
    expect(screen.getByText("Live interview transcript")).toBeTruthy();
    expect(screen.getByRole("radio", { name: "Ravirudor Aziduzara" }).getAttribute("aria-checked")).toBe("true");
  });

  it.each([
    ["light-ocean", "ice-teal"],
    ["pink-quartz", "nude-mocha"],
    ["midnight-lavender", "midnight-lavender"],
    ["", "charcoal-red"],
  ])("a stored theme %j is shown and stored back as %s", async (stored, shown) => {
    nativeWith();
    localStorage.setItem("kq4_theme", stored);
    await mount();
    expect(document.querySelector(".app-shell")?.getAttribute("data-theme")).toBe(shown);
    expect(localStorage.getItem("kq4_theme")).toBe(shown);
  });

  it("falls back to the preview company without the native side", async () => {
    await mount();
    expect(status()).toBe("Preview mode — launch the desktop app to enable local storage");
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(screen.getByRole("dialog", { name: "Complete your company details first" }).textContent).toContain(
      "Company selected · Tessaly Supply",
    );
  });

  // Listing the audio devices holds the page's thread; it must not hold the first paint.
  it.each([
    ["once the page has painted", true, 0, 0],
    ["after a second when the page paints nothing (a hidden window)", false, 999, 1],
  ])("mounts the capture engine %s", async (_when, paints, beforeMs, afterMs) => {
    nativeWith();
    const paint = fakePaintTiming();
    const { Engine, seen } = fakeEngine(async () => {});
    render(<MainWindow engine={Engine} />);
    await settle(beforeMs);
    expect(seen.props).toBeUndefined();
    if (paints) paint();
    await settle(afterMs);
    expect(seen.props).toBeDefined();
  });

  it("mounts the capture engine at once in a page without paint timing", async () => {
    nativeWith();
    const { Engine, seen } = fakeEngine(async () => {});
    render(<MainWindow engine={Engine} />);
    expect(seen.props).toBeDefined();
  });

  it("opens the tour unless it was turned off", async () => {
    localStorage.removeItem("kq4_tutorial_disabled");
    nativeWith();
    await mount();
    expect(screen.getByRole("dialog", { name: "Welcome to Parlivo AI" })).toBeTruthy();
  });
});

describe("company gate", () => {
  it.each([
    ["no company", [], true],
    ["the preview company", [gate.previewCompany], true],
    ["a description under 20 characters", [{ ...READY, description: "  Repairs, fast.    " }], true],
    ["a placeholder description", [{ ...READY, description: "We fix things. ADD VERIFIED prices later." }], true],
    ["a complete description", [READY], false],
  ])("call-center start with %s", async (_name, companies, gated) => {
    nativeWith({}, companies);
    await mount();
    localStorage.setItem("kq4_live_reply", "kept");
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Complete your company details first" }) !== null).toBe(gated);
    expect(localStorage.getItem("kq4_live_reply")).toBe(gated ? "kept" : "");
    if (gated) {
      // The checklist's style hooks: done lines carry "done", the third line "optional".
      const lines = [...document.querySelectorAll(".company-gate-checklist li")].map((li) => li.className);
      expect(lines).toEqual([companies.length > 0 ? "done" : "missing", "missing", "optional"]);
      expect(document.querySelector(".company-gate-note")?.textContent).toBe(
        "Need help with a random call that isn't for a specific company? Use the Ravirudor Aziduzara instead.",
      );
    }
  });

  it("the gate's close button closes it and leaves the mode and the session as they were", async () => {
    nativeWith({}, []);
    await mount();
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Complete your company details first" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Close dialog" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(sessionButton("Start Duri Vizide")).toBeTruthy();
    expect(localStorage.getItem("kq4_work_mode")).not.toBe("interview");
  });

  it("interview sessions need no company, and the gate leads there", async () => {
    nativeWith({}, []);
    await mount();
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Use Ravirudor Aziduzara" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem("kq4_work_mode")).toBe("interview");
    fireEvent.click(sessionButton("Start Interview"));
    await settle();
    expect(banner()).toBe("Ravirudor Aziduzara could not start: Audio capture is not ready yet. Try again in a moment.");
  });

  it("Go to Knowledge Base closes the gate and, with no company at all, offers a new one", async () => {
    nativeWith({}, []);
    await mount();
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Go to Knowledge Base" }));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Complete your company details first" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "New company" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Knowledge Base" })).toBeTruthy();
  });
});

describe("sessions", () => {
  it("a failed start fills the banner and the device status and never shows the coach", async () => {
    const native = nativeWith();
    const { Engine } = fakeEngine(async () => {
      throw new Error("Connect Deepgram in Settings or download the local English backup model before starting microphone practice.");
    });
    await mount(Engine);
    localStorage.setItem("kq4_live_transcript", JSON.stringify([{ speaker: "Agent", text: "old", at: "" }]));
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    const expected =
      "Duri Vizide could not start: Connect Deepgram in Settings or download the local English backup model before starting microphone practice.";
    expect(banner()).toBe(expected);
    expect(screen.getByText(expected, { selector: ".device-status" })).toBeTruthy();
    expect(native.calls.map((c) => c.command)).not.toContain("show_coach_window");
    expect(localStorage.getItem("kq4_live_transcript")).toBe("[]");
    expect(sessionButton("Start Duri Vizide")).toBeTruthy();
  });

  it("a call keeps the company it started for while another is opened in the Knowledge Base", async () => {
    const beta = { id: 8, name: "Beta Bakery", description: "We bake bread and cakes for cafes in Hull.", created_at: "" };
    nativeWith({}, [READY, beta]);
    const { Engine, seen } = fakeEngine(async () => {});
    await mount(Engine);
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(sessionButton("Stop Duri Vizide")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Knowledge Base" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /Beta Bakery/ }));
    await settle();
    expect(screen.getByRole("heading", { name: "Beta Bakery" })).toBeTruthy();
    // The call record is created with the session's company, not the one on screen.
    expect(seen.props?.companyId).toBe(READY.id);
    fireEvent.click(screen.getByRole("button", { name: "Dashboard" }));
    await settle();
    fireEvent.click(sessionButton("Stop Duri Vizide"));
    await settle();
    expect(seen.props?.companyId).toBe(beta.id);
  });

  it("without a capture engine the frame refuses on its own", async () => {
    nativeWith();
    await mount();
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(banner()).toBe("Duri Vizide could not start: Audio capture is not ready yet. Try again in a moment.");
  });

  it.each([
    ["call-center", "Start Duri Vizide", "Duri Vizide", "Call History"],
    ["interview", "Start Interview", "Ravirudor Aziduzara", "Practice"],
  ])("a failed %s start says so on the status line and heads the dashboard, and stays with the dashboard", async (mode, button, name, elsewhere) => {
    nativeWith();
    localStorage.setItem("kq4_work_mode", mode);
    const { Engine } = fakeEngine(async () => {
      throw new Error("The live speech service could not be reached.");
    });
    await mount(Engine);
    fireEvent.click(sessionButton(button));
    await settle();
    expect(status()).toBe(`${name} could not start.`);
    expect(document.querySelector(".status-footer .status-dot")?.className).toBe("status-dot failed");
    // The banner is the content's first element, above the view, without a raw "Error: ".
    const first = document.querySelector("main.content")?.firstElementChild;
    expect(first?.getAttribute("role")).toBe("alert");
    expect(first?.textContent).toBe(`${name} could not start: The live speech service could not be reached.`);

    // Another view (Practice shows the banner inside itself too) does not show it; the dashboard still does.
    fireEvent.click(screen.getByRole("button", { name: elsewhere }));
    await settle();
    expect(banner()).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Dashboard" }));
    await settle();
    expect(banner()).toBe(`${name} could not start: The live speech service could not be reached.`);
    // The other mode's dashboard is another dashboard.
    fireEvent.click(screen.getByRole("radio", { name: mode === "interview" ? "Call Center" : "Ravirudor Aziduzara" }));
    await settle();
    expect(banner()).toBe("");
  });

  it("a start failing after the user left the dashboard waits there, not on the view they opened", async () => {
    nativeWith();
    let failStart = (_error: Error) => {};
    const { Engine } = fakeEngine(() => new Promise<void>((_resolve, reject) => (failStart = reject)));
    await mount(Engine);
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(document.querySelector(".status-footer .status-dot")?.className).toBe("status-dot busy");
    fireEvent.click(screen.getByRole("button", { name: "Response Coach" }));
    await settle();
    failStart(new Error("No microphone was found."));
    await settle();
    expect(banner()).toBe("");
    expect(status()).toBe("Duri Vizide could not start.");
    fireEvent.click(screen.getByRole("button", { name: "Dashboard" }));
    await settle();
    expect(banner()).toBe("Duri Vizide could not start: No microphone was found.");
    // A later status is not a failure.
    fireEvent.click(screen.getByRole("checkbox", { name: /Enable Stealth Mode/ }));
    await settle();
    expect(document.querySelector(".status-footer .status-dot")?.className).toBe("status-dot ready");
  });

  it("runs a session: starting, running with the coach shown, stopping hides it", async () => {
    const native = nativeWith();
    let finishStart = () => {};
    const { Engine, stop, seen } = fakeEngine(() => new Promise<void>((resolve) => (finishStart = resolve)));
    await mount(Engine);
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(status()).toBe("Starting Duri Vizide audio…");
    expect((sessionButton(/Starting Duri Vizide/) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("radio", { name: "Ravirudor Aziduzara" }) as HTMLButtonElement).disabled).toBe(true);

    finishStart();
    await settle();
    expect(status()).toBe("Duri Vizide is listening to microphone and playback.");
    expect(seen.props?.callAssistActive).toBe(true);
    expect(screen.getByTitle("Duri Vizide is listening").textContent).toBe("LIVE");
    expect(native.calls.map((c) => c.command)).toContain("show_coach_window");
    expect(localStorage.getItem("kq4_coach_detached")).toBe("true");
    expect(screen.getByText("Live content is in the floating panel")).toBeTruthy();

    fireEvent.click(sessionButton("Stop Duri Vizide"));
    await settle();
    expect(stop).toHaveBeenCalledTimes(1);
    expect(native.calls.at(-1)?.command).toBe("hide_coach_window");
    expect(localStorage.getItem("kq4_coach_detached")).toBe("false");
    expect(screen.queryByTitle("Duri Vizide is listening")).toBeNull();
    expect(screen.getByText("Live conversation")).toBeTruthy();
  });

  it("pressing Stop twice while the engine stops runs one stop and reloads the call list once", async () => {
    const native = nativeWith();
    let finishStop = () => {};
    const stop = vi.fn(() => new Promise<void>((resolve) => (finishStop = resolve)));
    const { Engine, seen } = fakeEngine(async () => {}, stop);
    await mount(Engine);
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    const listsBefore = native.calls.filter((c) => c.command === "list_all_calls").length;
    stop.mockImplementation(async () => {
      await new Promise<void>((resolve) => (finishStop = resolve));
      seen.props?.onCallFinished();
    });

    fireEvent.click(sessionButton("Stop Duri Vizide"));
    fireEvent.click(sessionButton("Stop Duri Vizide"));
    await settle();
    finishStop();
    await settle();
    expect(stop).toHaveBeenCalledTimes(1);
    expect(native.calls.filter((c) => c.command === "list_all_calls").length - listsBefore).toBe(1);
    expect(sessionButton("Start Duri Vizide")).toBeTruthy();
  });

  it("keeps the session when the coach cannot be shown", async () => {
    nativeWith({ show_coach_window: () => { throw "Coach window not found"; } });
    const { Engine } = fakeEngine(async () => {});
    await mount(Engine);
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(banner()).toBe("Coach window not found");
    expect(sessionButton("Stop Duri Vizide")).toBeTruthy();
    fireEvent.click(sessionButton("Show live content here"));
    await settle();
    expect(screen.getByText("Live conversation")).toBeTruthy();
    // Once the window can be shown, its refusal ends.
    nativeWith();
    fireEvent.click(sessionButton("Open floating Vadu Zidaz"));
    await settle();
    expect(screen.getByText("Live content is in the floating panel")).toBeTruthy();
    expect(banner()).toBe("");
  });

  it("the engine's notice is its own banner: another operation's success does not end it", async () => {
    nativeWith({ show_coach_window: () => { throw "Coach window not found"; } });
    const { Engine, seen } = fakeEngine(async () => {});
    await mount(Engine);
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    expect(banner()).toBe("Coach window not found");
    fireEvent.click(sessionButton("Show live content here"));
    await settle();
    act(() => seen.props!.onBanner("The microphone was lost; the other party is still transcribed."));
    nativeWith();
    fireEvent.click(sessionButton("Open floating Vadu Zidaz"));
    await settle();
    expect(banner()).toBe("The microphone was lost; the other party is still transcribed.");
  });

  it.each([
    ["cancel keeps the session and the mode", "Cancel", "call-center", 0],
    ["confirming stops, hides the coach and opens the new dashboard", "OK", "interview", 1],
  ])("switching mode while running: %s", async (_name, answer, mode, stops) => {
    const native = nativeWith();
    const { Engine, stop } = fakeEngine(async () => {});
    await mount(Engine);
    fireEvent.click(sessionButton("Start Duri Vizide"));
    await settle();
    fireEvent.click(document.querySelector("[data-tour=nav-settings]") as HTMLElement);
    fireEvent.click(screen.getByRole("radio", { name: "Ravirudor Aziduzara" }));
    await settle();
    screen.getByRole("dialog", { name: "Duri Vizide is still running. End this session and switch modes?" });
    fireEvent.click(screen.getByRole("button", { name: answer }));
    await settle();
    expect(stop).toHaveBeenCalledTimes(stops);
    expect(document.querySelector(".app-shell")?.getAttribute("data-mode")).toBe(mode);
    expect(native.calls.map((c) => c.command).includes("hide_coach_window")).toBe(stops === 1);
    if (stops === 1) expect(screen.getByRole("heading", { name: "Ravirudor Aziduzara" })).toBeTruthy();
  });

  it("shows the engine's transcript and mirrors it to the live channel", async () => {
    nativeWith();
    const { Engine, seen } = fakeEngine(async () => {});
    await mount(Engine);
    const segment: TranscriptSegment = { speaker: "Customer", text: "Where is my order?", at: "10:01" };
    await settle();
    seen.props?.onTranscript(segment);
    await settle();
    expect(screen.getByText("Where is my order?")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem("kq4_live_transcript") ?? "")).toMatchObject([segment]);
  });

  it("the dashboard shows the transcript as merged bubbles labelled for the work mode; a burst is mirrored once", async () => {
    localStorage.setItem("kq4_work_mode", "interview");
    nativeWith();
    const { Engine, seen } = fakeEngine(async () => {});
    await mount(Engine);
    await settle();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    for (const segment of [
      { speaker: "Customer", text: "Tell me about yourself.", at: "10:00" },
      { speaker: "Customer", text: "Briefly.", at: "10:00" },
      { speaker: "Agent", text: "Sure.", at: "10:01" },
    ] as TranscriptSegment[]) {
      seen.props?.onTranscript(segment);
    }
    await settle();
    const mirrored = setItem.mock.calls.filter(([key]) => key === "kq4_live_transcript").map(([, text]) => JSON.parse(text).length);
    setItem.mockRestore();
    expect(mirrored).toEqual([3]);
    const rows = [...document.querySelectorAll(".dashboard-transcript .coach-chat-row")];
    expect(rows.map((row) => [row.className, row.querySelector("strong")?.textContent])).toEqual([
      ["coach-chat-row customer", "INTERVIEWER"],
      ["coach-chat-row agent", "YOU"],
    ]);
    expect(rows[0].textContent).toContain("Tell me about yourself. Briefly.");
  });
});

describe("live content and the coach", () => {
  it("detach and attach move the live content", async () => {
    const native = nativeWith();
    await mount();
    fireEvent.click(sessionButton("Open floating Vadu Zidaz"));
    await settle();
    expect(localStorage.getItem("kq4_coach_detached")).toBe("true");
    expect(screen.getByText("Live content is in the floating panel")).toBeTruthy();
    fireEvent.click(sessionButton("Show live content here"));
    await settle();
    expect(localStorage.getItem("kq4_coach_detached")).toBe("false");
    expect(native.calls.map((c) => c.command).slice(-2)).toEqual(["show_coach_window", "hide_coach_window"]);
    expect(screen.getByText("Live conversation")).toBeTruthy();
  });

  it("a refused detach reports in the banner and keeps the content here", async () => {
    nativeWith({ show_coach_window: () => { throw "Coach window not found"; } });
    await mount();
    fireEvent.click(sessionButton("Open floating Vadu Zidaz"));
    await settle();
    expect(banner()).toBe("Coach window not found");
    expect(screen.getByText("Live conversation")).toBeTruthy();
  });

  it.each([
    ["the close event", (native: ReturnType<typeof nativeWith>) => native.emit("coach-panel-closed", {})],
    [
      "a storage notification",
      () => {
        localStorage.setItem("kq4_coach_detached", "false");
        window.dispatchEvent(new StorageEvent("storage", { key: "kq4_coach_detached" }));
      },
    ],
  ])("closing the coach brings the content back through %s", async (_name, closeCoach) => {
    const native = nativeWith();
    await mount();
    fireEvent.click(sessionButton("Open floating Vadu Zidaz"));
    await settle();
    closeCoach(native);
    await settle();
    expect(screen.getByText("Live conversation")).toBeTruthy();
  });

  it("show-knowledge-source opens the Knowledge Base", async () => {
    const native = nativeWith();
    await mount();
    native.emit("show-knowledge-source", {});
    await settle();
    expect(screen.getByRole("heading", { name: "Knowledge Base" })).toBeTruthy();
  });
});

describe("dialogs", () => {
  it("a view's dialog sits on the window's layer, outside the content area that scrolls", async () => {
    nativeWith();
    await mount();
    fireEvent.click(within(screen.getByRole("navigation", { name: "Main navigation" })).getByRole("button", { name: /Settings/ }));
    fireEvent.click(screen.getByRole("button", { name: "Unlock with password" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Unlock Developer settings" });
    expect(dialog.closest(".content")).toBeNull();
    expect(dialog.parentElement?.parentElement?.classList.contains("app-shell")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Close dialog" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("window and privacy controls", () => {
  it("Stealth Mode changes only when the shell agreed", async () => {
    let refuse = false;
    nativeWith({
      set_capture_hidden: () => {
        if (refuse) throw "screen capture exclusion is not available";
        return null;
      },
    });
    await mount();
    const stealth = () => screen.getByRole("checkbox", { name: /Enable Stealth Mode/ }) as HTMLInputElement;
    fireEvent.click(stealth());
    await settle();
    expect(stealth().checked).toBe(true);
    expect(status()).toBe("Parlivo is now hidden from screen share and recordings");
    refuse = true;
    fireEvent.click(stealth());
    await settle();
    expect(stealth().checked).toBe(true);
    expect(banner()).toBe("Could not change screen-share hiding: screen capture exclusion is not available");
  });

  it("a Stealth Mode refusal replaces the switch's promise beside it, not at the foot of the page", async () => {
    const refusal = "Hiding windows from screen share and recordings is not available on Linux.";
    nativeWith({
      set_capture_hidden: () => {
        throw refusal;
      },
    });
    await mount();
    fireEvent.click(screen.getByRole("checkbox", { name: /Enable Stealth Mode/ }));
    await settle();
    const block = document.querySelector(".stealth-block") as HTMLElement;
    expect(within(block).getByRole("alert").textContent).toBe(`Could not change screen-share hiding: ${refusal}`);
    expect(block.textContent).not.toContain("Hides Parlivo AI and Vadu Zidaz");
    expect(document.querySelector(".error-banner")).toBeNull();
    expect((screen.getByRole("checkbox", { name: /Enable Stealth Mode/ }) as HTMLInputElement).checked).toBe(false);
  });

  it("Stealth Mode found on at start turns off, in the windows first", async () => {
    const native = nativeWith({ get_capture_hidden: () => true });
    await mount();
    const stealth = () => screen.getByRole("checkbox", { name: /Enable Stealth Mode/ }) as HTMLInputElement;
    expect(stealth().checked).toBe(true);
    fireEvent.click(stealth());
    await settle();
    expect(native.calls.filter((c) => c.command === "set_capture_hidden").map((c) => c.args)).toEqual([{ hidden: false }]);
    expect(stealth().checked).toBe(false);
    expect(status()).toBe("Parlivo is visible to screen share and recordings again");
    expect(banner()).toBe("");
  });

  it("the pin follows the shell's answer", async () => {
    let refuse = false;
    nativeWith({
      set_always_on_top: () => {
        if (refuse) throw "not supported";
        return null;
      },
    });
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Unpinned" }));
    await settle();
    expect(screen.getByRole("button", { name: "Pinned" }).getAttribute("aria-pressed")).toBe("true");
    refuse = true;
    fireEvent.click(screen.getByRole("button", { name: "Pinned" }));
    await settle();
    expect(screen.getByRole("button", { name: "Pinned" })).toBeTruthy();
    expect(status()).toBe("Always-on-top control is available in the desktop build");
  });

  it("where the desktop cannot keep windows on top, the pin says so instead of Pinned", async () => {
    nativeWith({ set_always_on_top: ({ enabled }) => enabled === false });
    await mount();
    fireEvent.click(screen.getByRole("button", { name: "Unpinned" }));
    await settle();
    expect(screen.getByRole("button", { name: "Unpinned" }).getAttribute("aria-pressed")).toBe("false");
    expect(status()).toBe("Keeping windows on top is not available on this desktop (Wayland).");
  });

  it("the maximize button shows what the window manager reports; minimize and close failures stay silent", async () => {
    const native = nativeWith({ minimize_window: () => { throw "no window manager"; } });
    await mount();
    // Asked, but the window manager has not maximized (or refused): the button stays.
    fireEvent.click(screen.getByRole("button", { name: "Maximize" }));
    await settle();
    expect(native.calls.map((c) => c.command)).toContain("toggle_maximize");
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
    native.emit("window-maximized", { maximized: true });
    await settle();
    expect(screen.getByRole("button", { name: "Restore" })).toBeTruthy();
    // Restored by the window manager itself (dragging the title bar).
    native.emit("window-maximized", { maximized: false });
    await settle();
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await settle();
    expect(banner()).toBe("");
  });
});

describe("title bars", () => {
  it.each([
    ["a press on the title bar moves the window", () => screen.getByText("Local workspace"), 0, 1],
    ["a press on a window button does not", () => screen.getByRole("button", { name: "Minimize" }), 0, 0],
    ["a secondary-button press does not", () => screen.getByText("Local workspace"), 2, 0],
  ])("%s", async (_name, target, button, drags) => {
    const native = nativeWith();
    const startDragging = vi.spyOn(native, "startDragging");
    await mount();
    fireEvent.mouseDown(target(), { button });
    expect(startDragging).toHaveBeenCalledTimes(drags);
  });
});

describe("word clock", () => {
  it("ticks re-render the highlighted words, not the frame", async () => {
    nativeWith();
    const { Engine, seen } = fakeEngine(async () => {});
    await mount(Engine);
    const start = Date.now() + 100;
    seen.props?.onTranscript({
      speaker: "Customer",
      text: "one two",
      at: "10:00",
      wordTimings: [
        { word: "one", startAt: start, endAt: start + 400 },
        { word: "two", startAt: start + 400, endAt: start + 800 },
      ],
    });
    await settle();
    const frameRenders = vi.spyOn(gate, "companyDetailsComplete");
    await settle(300);
    expect(document.querySelector(".karaoke-live")?.textContent).toBe("one");
    await settle(400);
    expect(document.querySelector(".karaoke-live")?.textContent).toBe("two");
    await settle(2000);
    expect(document.querySelector(".karaoke-live")).toBeNull();
    expect(frameRenders).not.toHaveBeenCalled();
  });
});
