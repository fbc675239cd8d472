import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { createAppStore } from "../state/appState";
import { createFrame } from "../state/frame";
import { installFakeNative } from "../test/fakeNative";
import { settle } from "../test/settle";
import { LiveCoachWindow } from "./LiveCoachWindow";

// Counts how often a bubble's words are drawn.
const drawnWords = vi.hoisted(() => ({ count: 0 }));
vi.mock("../transcript/KaraokeText", async (load) => {
  const { KaraokeText } = await load<typeof import("../transcript/KaraokeText")>();
  return { KaraokeText: (props: Parameters<typeof KaraokeText>[0]) => (drawnWords.count++, KaraokeText(props)) };
});

function segments(count: number, extra: object = {}) {
  return Array.from({ length: count }, (_, i) => ({
    speaker: i % 2 === 0 ? "Customer" : "Agent",
    text: `line ${i}`,
    at: "10:00",
    ...extra,
  }));
}

function rows() {
  return document.querySelectorAll(".coach-chat-row");
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__native;
});

describe("Vadu Zidaz window", () => {
  it("shows the defaults with no keys stored", async () => {
    installFakeNative("coach");
    render(<LiveCoachWindow />);
    await settle();
    expect(screen.getByText("Waiting for the conversation.")).toBeTruthy();
    expect(screen.getByText("Live suggestion · Review before saying")).toBeTruthy();
    expect(screen.getByText("○ NOT LIVE")).toBeTruthy();
    expect(screen.getByText("Waiting for the conversation…")).toBeTruthy();
    expect(document.querySelector(".retrieval-sources")).toBeNull();
    expect(document.querySelector(".coach-window")?.getAttribute("data-theme")).toBe("charcoal-red");
  });

  it("picks up the main window's writes within one re-read and on storage notifications", async () => {
    installFakeNative("coach");
    render(<LiveCoachWindow />);
    await settle();
    localStorage.setItem("kq4_live_reply", "Offer the refund.");
    localStorage.setItem("kq4_live_transcript", JSON.stringify(segments(2)));
    await settle(500);
    expect(screen.getByText("Offer the refund.")).toBeTruthy();
    expect(rows()).toHaveLength(2);

    localStorage.setItem("kq4_live_source", "AI request failed");
    window.dispatchEvent(new StorageEvent("storage", { key: "kq4_live_source" }));
    await settle();
    expect(screen.getByText("AI request failed · Review before saying")).toBeTruthy();
  });

  it("takes a theme chosen in the main window while it is open, legacy names mapped", async () => {
    installFakeNative("coach");
    const store = createAppStore();
    const stopFollowing = createFrame(store).follow();
    render(<LiveCoachWindow />);
    await settle();
    const theme = () => document.querySelector(".coach-window")?.getAttribute("data-theme");
    expect(theme()).toBe("charcoal-red");
    createFrame(store).setTheme("midnight-lavender");
    await settle(500);
    expect(theme()).toBe("midnight-lavender");
    // An older build's name, written by a main window of that build.
    localStorage.setItem("kq4_theme", "pink-quartz");
    window.dispatchEvent(new StorageEvent("storage", { key: "kq4_theme" }));
    await settle();
    expect(theme()).toBe("nude-mocha");
    stopFollowing();
  });

  it("renders only the last 60 bubbles", async () => {
    installFakeNative("coach");
    localStorage.setItem("kq4_live_transcript", JSON.stringify(segments(75)));
    render(<LiveCoachWindow />);
    await settle();
    expect(rows()).toHaveLength(60);
    expect(rows()[0].textContent).toContain("line 15");
    expect(rows()[59].textContent).toContain("line 74");
  });

  it("a re-read draws again only the words of the bubbles that changed", async () => {
    installFakeNative("coach");
    const list = segments(60);
    localStorage.setItem("kq4_live_transcript", JSON.stringify(list));
    render(<LiveCoachWindow />);
    await settle();
    drawnWords.count = 0;

    localStorage.setItem("kq4_live_transcript", JSON.stringify([...list.slice(0, -1), { ...list[59], text: "line 59 and more" }]));
    window.dispatchEvent(new StorageEvent("storage", { key: "kq4_live_transcript" }));
    await settle();
    expect(rows()[59].textContent).toContain("line 59 and more");
    expect(drawnWords.count).toBe(1);
  });

  it("merges a speaker's consecutive segments into one bubble and numbers diarized speakers", async () => {
    installFakeNative("coach");
    localStorage.setItem(
      "kq4_live_transcript",
      JSON.stringify([
        { speaker: "Customer", speakerId: 1, text: "Hi,", at: "10:00" },
        { speaker: "Customer", speakerId: 1, text: "is it ready?", at: "10:01", quality: "Low confidence · review" },
        { speaker: "Customer", speakerId: 2, text: "And mine?", at: "10:02" },
        { speaker: "Agent", text: "Checking", at: "10:03" },
        { speaker: "Agent", text: "now", at: "10:04", isFinal: false },
      ]),
    );
    render(<LiveCoachWindow />);
    await settle();
    const shown = [...rows()].map((row) => [
      row.querySelector(".bubble-meta")?.textContent,
      row.querySelector(".coach-chat-bubble > :last-child")?.textContent,
    ]);
    expect(shown).toEqual([
      ["SPEAKER 110:00Low confidence · review", "Hi, is it ready?"],
      ["SPEAKER 210:02", "And mine?"],
      ["YOU10:03", "Checking now"],
    ]);
    // The interim bubble's last word is the one still being heard.
    expect(rows()[2].querySelector(".karaoke-live")?.textContent).toBe("now");
  });

  it("counts the 60-bubble limit in bubbles, not segments", async () => {
    installFakeNative("coach");
    // Two segments per turn: 140 segments make 70 bubbles.
    const turns = segments(70).flatMap((turn) => [turn, { ...turn, text: `${turn.text} more` }]);
    localStorage.setItem("kq4_live_transcript", JSON.stringify(turns));
    render(<LiveCoachWindow />);
    await settle();
    expect(rows()).toHaveLength(60);
    expect(rows()[0].textContent).toContain("line 10 line 10 more");
    expect(rows()[59].textContent).toContain("line 69 line 69 more");
  });

  it("labels the other party by the live mode", async () => {
    installFakeNative("coach");
    localStorage.setItem("kq4_live_transcript", JSON.stringify(segments(2)));
    localStorage.setItem("kq4_live_mode", "interview");
    render(<LiveCoachWindow />);
    await settle();
    expect(rows()[0].className).toContain("customer");
    expect(within(rows()[0] as HTMLElement).getByText("INTERVIEWER")).toBeTruthy();
    expect(within(rows()[1] as HTMLElement).getByText("YOU")).toBeTruthy();
  });

  it.each([
    ["no records", [], "● LIVE", true],
    ["on-device engine", segments(1, { engine: "Local English" }), "● LIVE · OFFLINE BACKUP (ENGLISH ONLY)", true],
    ["segment fallback", segments(1, { engine: "Groq Whisper" }), "● LIVE · GROQ WHISPER BACKUP", true],
    ["live service", segments(1, { engine: "Deepgram" }), "● LIVE", false],
  ])("engine line with %s", async (_name, transcript, indicator, reasonShown) => {
    installFakeNative("coach");
    localStorage.setItem("kq4_engine_reason", "No Deepgram key is saved. Offline English backup in use.");
    localStorage.setItem("kq4_live_transcript", JSON.stringify(transcript));
    localStorage.setItem("kq4_live_session", "running");
    render(<LiveCoachWindow />);
    await settle();
    expect(screen.getByText(indicator).getAttribute("title")).toBe("No Deepgram key is saved. Offline English backup in use.");
    expect(document.querySelector(".coach-engine-reason") !== null).toBe(reasonShown);
  });

  it("says LIVE only while the main window's session runs, whatever an earlier run left", async () => {
    installFakeNative("coach");
    localStorage.setItem("kq4_live_session", "running");
    const store = createAppStore();
    const stopFollowing = createFrame(store).follow();
    render(<LiveCoachWindow />);
    await settle();
    const indicator = () => document.querySelector(".coach-live-indicator");
    expect(indicator()?.textContent).toBe("○ NOT LIVE");
    expect(indicator()?.getAttribute("title")).toBe("No session is running. Start one on the main window's Dashboard.");
    store.setState({ session: "starting" });
    await settle(500);
    expect(indicator()?.textContent).toBe("○ NOT LIVE");
    store.setState({ session: "running" });
    await settle(500);
    expect(indicator()?.textContent).toBe("● LIVE");
    store.setState({ session: "idle" });
    await settle(500);
    expect(indicator()?.textContent).toBe("○ NOT LIVE");
    stopFollowing();
  });

  it("changes the pin only when the window accepted it", async () => {
    let refuse = false;
    const native = installFakeNative("coach", {
      set_always_on_top: () => {
        if (refuse) throw "always on top is not supported";
        return null;
      },
    });
    render(<LiveCoachWindow />);
    fireEvent.click(screen.getByRole("button", { name: "Keep panel on top" }));
    await settle();
    expect(screen.getByRole("button", { name: "Unpin panel" }).getAttribute("aria-pressed")).toBe("true");

    refuse = true;
    fireEvent.click(screen.getByRole("button", { name: "Unpin panel" }));
    await settle();
    expect(screen.getByRole("button", { name: "Unpin panel" })).toBeTruthy();
    expect(native.calls.filter((c) => c.command === "set_always_on_top").map((c) => c.args)).toEqual([
      { enabled: true },
      { enabled: false },
    ]);
  });

  it("where the desktop cannot keep windows on top, the pin stays off and says why", async () => {
    installFakeNative("coach", { set_always_on_top: () => false });
    render(<LiveCoachWindow />);
    fireEvent.click(screen.getByRole("button", { name: "Keep panel on top" }));
    await settle();
    const pin = screen.getByRole("button", { name: "Keep panel on top" });
    expect(pin.getAttribute("aria-pressed")).toBe("false");
    expect(pin.getAttribute("title")).toBe("Keeping windows on top is not available on this desktop (Wayland).");
  });

  it("close hands the live content back even when hiding fails", async () => {
    localStorage.setItem("kq4_coach_detached", "true");
    const native = installFakeNative("coach", {
      hide_coach_window: () => {
        throw "Coach window not found";
      },
    });
    render(<LiveCoachWindow />);
    fireEvent.click(screen.getByRole("button", { name: "Return live content to Dashboard" }));
    await settle();
    expect(localStorage.getItem("kq4_coach_detached")).toBe("false");
    expect(native.emitted).toEqual([{ label: "main", event: "coach-panel-closed", payload: {} }]);
    expect(native.calls.map((c) => c.command)).toContain("hide_coach_window");
  });

  it("never writes a live channel key but the detached flag", async () => {
    installFakeNative("coach");
    const before = JSON.stringify({ ...localStorage });
    render(<LiveCoachWindow />);
    await settle(1500);
    expect(JSON.stringify({ ...localStorage })).toBe(before);
  });
});
