import { afterEach, describe, expect, it, vi } from "vitest";
import type { CallRecord, CompanyRecord } from "../shared/records";
import { installFakeNative } from "../test/fakeNative";
import { savedCall } from "../test/callRecords";
import { writeStored } from "../platform/storage";
import { refuseWrites } from "../test/fullStorage";
import { createAppStore, selectViewBanner } from "./appState";
import { createFrame } from "./frame";

const call = (id: number, started_at: string) => savedCall(id, { started_at, ended_at: started_at });

const OLDER = call(1, "2025-03-01T10:00:00Z");
const NEWEST = call(2, "2025-03-02T09:00:00Z");

/** list_all_calls replies only when the test says so, in the order it chooses. */
function heldCallLists() {
  const replies: ((calls: CallRecord[]) => void)[] = [];
  installFakeNative("main", { list_all_calls: () => new Promise((resolve) => replies.push(resolve)) });
  return replies;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__native;
});

describe("loadCallHistory", () => {
  it.each([
    ["replies in order", [0, 1]],
    ["the plain reload replies first", [1, 0]],
  ])("select-newest is not lost to a plain reload started before its reply: %s", async (_name, order) => {
    const replies = heldCallLists();
    const store = createAppStore({ calls: [OLDER], selectedCallId: OLDER.id });
    const frame = createFrame(store);
    const loads = [frame.loadCallHistory(true), frame.loadCallHistory()];
    await tick();
    for (const index of order) {
      replies[index]([NEWEST, OLDER]);
      await tick();
    }
    await Promise.all(loads);
    expect(store.getState().selectedCallId).toBe(NEWEST.id);
  });

  it("a plain reload after select-newest was carried out keeps the user's choice", async () => {
    const replies = heldCallLists();
    const store = createAppStore();
    const frame = createFrame(store);
    const first = frame.loadCallHistory(true);
    await tick();
    replies[0]([NEWEST, OLDER]);
    await first;
    frame.selectCall(OLDER.id);
    const second = frame.loadCallHistory();
    await tick();
    replies[1]([NEWEST, OLDER]);
    await second;
    expect(store.getState().selectedCallId).toBe(OLDER.id);
  });
});

describe("the error banner", () => {
  it("a storage refusal raised again on another view is shown on that view", async () => {
    installFakeNative("main", {
      get_capture_hidden: () => false,
      get_api_key: () => null,
      list_companies: () => [],
      get_settings: () => ({ ai_provider: "flexible", speech_provider: "flexible", processing_mode: "cloud" }),
      list_all_calls: () => [],
    });
    const store = createAppStore({ view: "profile" });
    const unmount = createFrame(store).mount();
    await tick();
    refuseWrites("kq4_interview_question");
    writeStored("kq4_interview_question", "first");
    const refusal = selectViewBanner(store.getState());
    expect(refusal).toMatch(/^Could not save kq4_interview_question: /);
    store.setState({ view: "settings" });
    expect(selectViewBanner(store.getState())).toBe("");
    writeStored("kq4_interview_question", "again");
    expect(selectViewBanner(store.getState())).toBe(refusal);
    unmount();
  });
});

describe("mount", () => {
  it("loads the workspace and the call list before asking the keyring, whose unlock prompt may never be answered", async () => {
    const company: CompanyRecord = { id: 3, name: "Lumen Works", description: "", created_at: "" };
    const fake = installFakeNative("main", {
      list_companies: () => [company],
      get_settings: () => ({ ai_provider: "groq", speech_provider: "flexible", processing_mode: "cloud" }),
      list_all_calls: () => [NEWEST],
      get_capture_hidden: () => false,
      get_api_key: () => new Promise(() => {}),
    });
    // The shell replies to a window in the order it was asked.
    const reply = fake.invoke;
    let previous: Promise<unknown> = Promise.resolve();
    fake.invoke = (command, args) => {
      const own = reply(command, args);
      const ordered = previous.then(() => own);
      previous = ordered.catch(() => {});
      return ordered;
    };
    const store = createAppStore();
    const unmount = createFrame(store).mount();
    for (let i = 0; i < 5; i++) await tick();
    expect(store.getState()).toMatchObject({ companies: [company], activeCompanyId: 3, previewMode: false, calls: [NEWEST] });
    expect(fake.calls.map((c) => c.command)).toContain("get_api_key");
    unmount();
  });
});
