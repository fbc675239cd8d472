import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { CallRecord } from "../../shared/records";
import { installFakeNative, type FakeHandler } from "../../test/fakeNative";
import { renderWithStore } from "../../test/renderWithStore";
import { CallHistoryView } from "./CallHistoryView";
import { callDuration, subjectLine } from "./callHistory";
import { savedCall as call } from "../../test/callRecords";
import { installCallListLayout, removeCallListLayout, setCallListScrollTop, LIST_HEIGHT, ROW_HEIGHT, ROW_PITCH } from "../../test/callListLayout";


function segment(callId: number, speaker: string, text: string, ms = 1500) {
  return { id: callId * 100 + ms, call_id: callId, speaker, timestamp_ms: ms, text, capture_latency_ms: null, processing_latency_ms: null };
}

describe("callDuration", () => {
  it.each([
    ["running", "2025-03-01T10:00:00Z", null, "In progress"],
    ["closed at start", "2025-03-01T10:00:00Z", "2025-03-01T10:00:00Z", "0m 00s"],
    ["three minutes", "2025-03-01T10:00:00Z", "2025-03-01T10:03:05Z", "3m 05s"],
    ["not wrapped at an hour", "2025-03-01T10:00:00Z", "2025-03-01T11:02:05Z", "62m 05s"],
    ["half a second rounds up", "2025-03-01T10:00:00.000Z", "2025-03-01T10:00:59.500Z", "1m 00s"],
    ["negative is zero", "2025-03-01T10:00:10Z", "2025-03-01T10:00:00Z", "0m 00s"],
    ["microsecond stamps", "2025-03-01T10:00:00.000000+00:00", "2025-03-01T10:00:07.400000+00:00", "0m 07s"],
  ])("%s", (_name, started_at, ended_at, text) => {
    expect(callDuration({ started_at, ended_at })).toBe(text);
  });

  it("subject line falls back to the first Customer line, then to Call conversation", () => {
    expect(subjectLine(call(1, { subject: "Billing" }), null)).toBe("Billing");
    expect(subjectLine(call(1), [segment(1, "Agent", "Hello"), segment(1, "Customer", "My dryer is broken")])).toBe("My dryer is broken");
    expect(subjectLine(call(1), [segment(1, "Agent", "Hello")])).toBe("Call conversation");
  });
});

function renderHistory(calls: CallRecord[], options: { callsError?: string; confirm?: (q: string) => boolean; selected?: number | null } = {}) {
  return renderWithStore(<CallHistoryView confirm={options.confirm ?? (() => true)} />, {
    state: { calls, callsError: options.callsError ?? "", selectedCallId: options.selected ?? null },
  });
}

const flush = () => act(async () => {});
const row = (name: string) => screen.getByRole("button", { name: new RegExp(name) });

beforeEach(() => {
  localStorage.clear();
  installCallListLayout();
});
afterEach(() => {
  cleanup();
  delete window.__native;
  removeCallListLayout();
});

describe("Call History view", () => {
  function native(handlers: Record<string, FakeHandler> = {}) {
    return installFakeNative("main", {
      list_transcript_segments: ({ callId }) => [segment(callId as number, "Customer", `Transcript of call ${callId}`)],
      update_call_details: () => null,
      delete_completed_call: () => null,
      clear_call_history: () => 2,
      ...handlers,
    });
  }

  it("lists calls with their origin and shows the selected call's transcript", async () => {
    native();
    renderHistory([
      call(1, { contact_name: "Ada", phone_number: "555", subject: "Dryer" }),
      call(2, { is_random: true, source_app: "Zoom", company_name: null }),
      call(3, { company_name: "", ended_at: null }),
    ]);
    expect(screen.getByText("3 saved")).toBeTruthy();
    expect(screen.getByText("Northwind Repairs · 555")).toBeTruthy();
    expect(screen.getByText("Random call from Zoom · No number")).toBeTruthy();
    expect(screen.getByText("Company not recorded · No number")).toBeTruthy();
    expect(screen.getByText("Select a call to view its details and transcript.")).toBeTruthy();
    fireEvent.click(row("Unknown caller.*Random"));
    await flush();
    expect(screen.getByText("RANDOM CALL · Zoom")).toBeTruthy();
    expect(screen.getByText("Customer · 1 sec")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Transcript of call 2" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Delete call" })).toBeTruthy();
    fireEvent.click(row("Company not recorded"));
    await flush();
    expect(screen.getByText("In progress")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Delete call" })).toBeNull();
  });

  it("select-newest on the call already selected shows its stored state: finished subject, full transcript", async () => {
    let stored: CallRecord[] = [call(1), call(2, { started_at: "2025-03-02T09:00:00Z", ended_at: null })];
    let segments = [segment(2, "Agent", "Hello, Northwind Repairs.")];
    const fake = native({ list_all_calls: () => stored, list_transcript_segments: () => segments });
    const { frame } = renderHistory(stored, { selected: 2 });
    await flush();
    expect(screen.getByText("In progress")).toBeTruthy();
    // The session ends: finish_call filled the subject and the last segments were saved.
    stored = [call(1), call(2, { started_at: "2025-03-02T09:00:00Z", subject: "My dryer stops halfway" })];
    segments = [...segments, segment(2, "Customer", "My dryer stops halfway", 4000)];
    await act(() => frame.loadCallHistory(true));
    await flush();
    expect(fake.calls.filter((c) => c.command === "list_transcript_segments")).toHaveLength(2);
    expect(screen.getByText("Customer · 4 sec")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Edit call details" }));
    expect((screen.getByPlaceholderText("Call subject or reason") as HTMLInputElement).value).toBe("My dryer stops halfway");
    fireEvent.click(screen.getByRole("button", { name: "Save details" }));
    await flush();
    expect(fake.calls.find((c) => c.command === "update_call_details")?.args).toMatchObject({ callId: 2, subject: "My dryer stops halfway" });
  });

  it("discards a transcript reply that arrives after another call was selected", async () => {
    const pending = new Map<number, (value: unknown) => void>();
    native({ list_transcript_segments: ({ callId }) => new Promise((resolve) => pending.set(callId as number, resolve)) });
    renderHistory([call(1, { contact_name: "First" }), call(2, { contact_name: "Second" })]);
    fireEvent.click(row("First"));
    fireEvent.click(row("Second"));
    pending.get(2)!([segment(2, "Customer", "Second call words")]);
    await flush();
    pending.get(1)!([segment(1, "Customer", "First call words")]);
    await flush();
    expect(screen.queryByText("First call words")).toBeNull();
    expect(screen.getAllByText("Second call words").length).toBeGreaterThan(0);
  });

  it("shows a failed list read as its error, and a failed transcript read without losing the list", async () => {
    native({
      list_transcript_segments: () => {
        throw "database is locked";
      },
    });
    const { unmount } = renderHistory([], { callsError: "disk I/O error" });
    expect(screen.getByRole("alert").textContent).toBe("Could not load call history: disk I/O error");
    expect(screen.queryByText(/No calls yet/)).toBeNull();
    unmount();
    renderHistory([call(1, { contact_name: "Ada" })]);
    fireEvent.click(row("Ada"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Could not load this call's transcript: database is locked");
    expect(row("Ada")).toBeTruthy();
  });

  it("saves details as typed; the row follows, and a refusal keeps the form", async () => {
    const fake = native();
    const { store } = renderHistory([call(1, { contact_name: "Ada", phone_number: "555" })], { selected: 1 });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Edit call details" }));
    fireEvent.change(screen.getByPlaceholderText("Name if known"), { target: { value: "" } });
    fireEvent.change(screen.getByPlaceholderText("Phone number if known"), { target: { value: "" } });
    fireEvent.change(screen.getByPlaceholderText("Call subject or reason"), { target: { value: "  Warranty " } });
    fireEvent.click(screen.getByRole("button", { name: "Save details" }));
    await flush();
    expect(fake.calls.find((c) => c.command === "update_call_details")?.args).toEqual({
      callId: 1,
      subject: "  Warranty ",
      contactName: "",
      phoneNumber: "",
      location: "",
      sourceApp: "",
    });
    expect(store.getState().status).toBe("Call details saved");
    expect(row("Unknown caller").textContent).toContain("No number");
    expect(screen.queryByRole("button", { name: "Save details" })).toBeNull();

    native({
      update_call_details: () => {
        throw "Call 1 not found";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Edit call details" }));
    fireEvent.click(screen.getByRole("button", { name: "Save details" }));
    await flush();
    expect(store.getState().banner).toBe("Could not save call details: Call 1 not found");
    expect(screen.getByRole("button", { name: "Save details" })).toBeTruthy();

    // The save that then succeeds ends its own banner.
    native();
    fireEvent.click(screen.getByRole("button", { name: "Save details" }));
    await flush();
    expect(store.getState()).toMatchObject({ status: "Call details saved", banner: "" });
  });

  it("deletes and clears only after confirmation, and shows refusals", async () => {
    const questions: string[] = [];
    let answer = false;
    const fake = native({
      delete_completed_call: () => {
        throw "Only completed call history can be deleted.";
      },
      clear_call_history: () => {
        throw "Stop Duri Vizide before clearing transcript history.";
      },
    });
    const confirm = (q: string) => {
      questions.push(q);
      return answer;
    };
    const { store } = renderHistory([call(1, { contact_name: "Ada" }), call(2)], { selected: 1, confirm });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Delete call" }));
    fireEvent.click(screen.getByRole("button", { name: /Clear all history/ }));
    await flush();
    expect(questions).toEqual([
      "Permanently delete this call and its transcript?",
      "Permanently delete all call history from every company profile? This cannot be undone.",
    ]);
    expect(fake.calls.map((c) => c.command)).not.toContain("delete_completed_call");
    answer = true;
    fireEvent.click(screen.getByRole("button", { name: "Delete call" }));
    await flush();
    expect(store.getState().banner).toBe("Only completed call history can be deleted.");
    fireEvent.click(screen.getByRole("button", { name: /Clear all history/ }));
    await flush();
    expect(store.getState().banner).toBe("Could not clear call history: Stop Duri Vizide before clearing transcript history.");
    expect(screen.getByText("2 saved")).toBeTruthy();

    // Each operation's later success ends the banner it raised, and only that one.
    fireEvent.click(screen.getByRole("button", { name: "Delete call" }));
    await flush();
    expect(store.getState().banner).toBe("Only completed call history can be deleted.");
    native({
      clear_call_history: () => {
        throw "Stop Duri Vizide before clearing transcript history.";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete call" }));
    await flush();
    expect(screen.getByText("1 saved")).toBeTruthy();
    expect(screen.getByText("Select a call to view its details and transcript.")).toBeTruthy();
    expect(store.getState().banner).toBe("");
    fireEvent.click(screen.getByRole("button", { name: /Clear all history/ }));
    await flush();
    expect(store.getState().banner).toBe("Could not clear call history: Stop Duri Vizide before clearing transcript history.");
    fireEvent.click(row("Call conversation"));
    await flush();
    native({ update_call_details: () => null });
    fireEvent.click(screen.getByRole("button", { name: "Edit call details" }));
    fireEvent.click(screen.getByRole("button", { name: "Save details" }));
    await flush();
    expect(store.getState().banner).toBe("Could not clear call history: Stop Duri Vizide before clearing transcript history.");
    native();
    fireEvent.click(screen.getByRole("button", { name: /Clear all history/ }));
    await flush();
    expect(store.getState()).toMatchObject({ status: "All call history cleared", banner: "" });
    expect(screen.getByText("No calls yet. Start Duri Vizide to save your first call.")).toBeTruthy();
  });
});


describe("a long call list", () => {
  const names = (count: number) => Array.from({ length: count }, (_, i) => call(i + 1, { contact_name: `Caller ${i + 1}` }));
  const shownNames = () => screen.getAllByRole("button", { name: /^Caller \d+/ }).map((b) => b.querySelector("strong")!.textContent);

  function scrollListTo(top: number) {
    setCallListScrollTop(top);
    fireEvent.scroll(document.querySelector(".call-history-list")!);
  }

  it("renders only the rows in view, in list order, and later rows as the list scrolls", async () => {
    installFakeNative("main", { list_transcript_segments: () => [] });
    renderHistory(names(10_000));
    await flush();
    expect(screen.getByText("10000 saved")).toBeTruthy();
    const first = shownNames();
    expect(first.length).toBeGreaterThanOrEqual(LIST_HEIGHT / ROW_HEIGHT);
    expect(first.length).toBeLessThan(40);
    expect(first).toEqual(first.map((_, i) => `Caller ${i + 1}`));

    act(() => scrollListTo(10_000 * ROW_PITCH - LIST_HEIGHT));
    await flush();
    const last = shownNames();
    expect(last.length).toBeLessThan(40);
    expect(last.at(-1)).toBe("Caller 10000");
    expect(last).toEqual(last.map((_, i) => `Caller ${10_001 - last.length + i}`));
  });

  it("selects a far row, keeps its selection across scrolling, and shows its details", async () => {
    installFakeNative("main", { list_transcript_segments: ({ callId }) => [segment(callId as number, "Customer", `Words of call ${callId}`)] });
    const { store } = renderHistory(names(5_000));
    act(() => scrollListTo(4_000 * ROW_PITCH));
    await flush();
    fireEvent.click(row("Caller 4003"));
    await flush();
    expect(store.getState().selectedCallId).toBe(4003);
    expect(screen.getByRole("heading", { name: "Words of call 4003" })).toBeTruthy();
    act(() => scrollListTo(0));
    await flush();
    expect(screen.queryByRole("button", { name: /Caller 4003/ })).toBeNull();
    act(() => scrollListTo(4_000 * ROW_PITCH));
    await flush();
    expect(row("Caller 4003 ").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getAllByRole("button", { pressed: true })).toHaveLength(1);
  });
});
