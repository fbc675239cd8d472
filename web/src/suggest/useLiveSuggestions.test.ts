import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AI_ENDPOINT_KEY, AI_MODEL_KEY, INTERVIEW_KEYS, LIVE_MODE_KEY, LIVE_REPLY_KEY, LIVE_SOURCE_KEY, LIVE_SOURCES_KEY, knowledgeKey, sourcesKey } from "../platform/storageKeys";
import { createSessionController } from "../session/sessionController";
import { createAppStore, selectStatusFailed } from "../state/appState";
import { EchoDetector } from "../transcript/echo";
import { applyTranscript } from "../transcript/liveTranscript";
import type { TranscriptSegment } from "../transcript/segment";
import { installFakeNative } from "../test/fakeNative";
import { createKnowledgeBase } from "../knowledge/knowledgeBase";
import { FAILED_STATUS } from "./generate";
import { generateSuggestion } from "./suggestions";
import { connectLiveSuggestions } from "./useLiveSuggestions";

const COMPANY = { id: 5, name: "Lumen Works", description: "We sell office lamps across Leeds and York.", created_at: "" };

// The main window's road of one live turn, driven with transcript segments.
function setup() {
  const store = createAppStore({ companies: [COMPANY], activeCompanyId: 5, session: "running", sessionCompanyId: 5 });
  const detector = new EchoDetector();
  const say = (segment: Omit<TranscriptSegment, "at">) =>
    store.setState((state) => ({ liveTranscript: applyTranscript(state.liveTranscript, { at: "", ...segment }, Date.now(), detector) }));
  return { store, say, disconnect: connectLiveSuggestions(store) };
}

let requests: { body: { messages: { content: string }[] } }[] = [];
let pending: ((response: Response) => void) | null = null;
/** Every request's answer, in the order they were sent. */
let answers: ((response: Response) => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers({ now: 2_000_000, toFake: ["setTimeout", "clearTimeout", "Date"] });
  installFakeNative("main", { get_api_key: () => "sk-ring" });
  localStorage.setItem(AI_ENDPOINT_KEY, "http://127.0.0.1:9/v1/chat/completions");
  localStorage.setItem(AI_MODEL_KEY, "llama3");
  localStorage.setItem(knowledgeKey(5), "Lamps carry a warranty of two years.");
  localStorage.setItem(sourcesKey(5), JSON.stringify([{ id: "a", name: "lamps.pdf", kind: "file", addedAt: "", status: "", content: "Desk lamp warranty: 2 years." }]));
  requests = [];
  pending = null;
  answers = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((resolve, reject) => {
          requests.push({ body: JSON.parse(String(init.body)) });
          pending = resolve;
          answers.push(resolve);
          init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    ),
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
  delete window.__native;
});

const reply = (content: string) => new Response(JSON.stringify({ choices: [{ message: { content } }] }), { status: 200 });

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
}

describe("live suggestions in the main window", () => {
  it("a finished question gets the placeholder after 650 ms, then the reply on the dashboard and the live channel", async () => {
    const { store, say, disconnect } = setup();
    say({ speaker: "Customer", text: "How long is the warranty?", turnEnd: true });
    await settle(649);
    expect(requests).toHaveLength(0);
    await settle(1);
    expect(store.getState().suggestedResponse).toBe("Preparing a response to the customer…");
    expect(localStorage.getItem(LIVE_SOURCE_KEY)).toBe("Customer question · Live suggestion");
    expect(store.getState().coachQuestion).toBe("How long is the warranty?");
    expect(store.getState().busy).toBe(true);
    expect(requests).toHaveLength(1);
    expect(requests[0].body.messages[0].content).toContain("SOURCE: lamps.pdf");
    pending!(reply("Suggested response: Two years on desk lamps."));
    await settle();
    const state = store.getState();
    expect(state.suggestedResponse).toBe("Suggested response: Two years on desk lamps.");
    expect(state.sourcesUsed).toEqual([
      { name: "lamps.pdf", url: null, kind: "file" },
      { name: "Approved company knowledge", url: null, kind: "knowledge" },
    ]);
    expect(state.busy).toBe(false);
    expect(state.status).toBe("AI response generated using llama3");
    expect(state.apiKey).toBe("sk-ring");
    expect(localStorage.getItem(LIVE_REPLY_KEY)).toBe(state.suggestedResponse);
    expect(localStorage.getItem(LIVE_SOURCE_KEY)).toBe("AI response · llama3");
    expect(JSON.parse(localStorage.getItem(LIVE_SOURCES_KEY)!)).toEqual(state.sourcesUsed);
    disconnect();
  });

  it("an acknowledgement between two pieces of the user's answer asks nothing again and keeps the reply", async () => {
    const { store, say, disconnect } = setup();
    say({ speaker: "Customer", text: "How long is the warranty?", turnEnd: true });
    await settle(650);
    pending!(reply("Suggested response: Two years on desk lamps."));
    await settle();
    say({ speaker: "Agent", text: "It is two years on", turnEnd: true });
    say({ speaker: "Customer", text: "Okay.", turnEnd: true });
    await settle(1_200);
    say({ speaker: "Agent", text: "every desk lamp we sell", turnEnd: true });
    await settle(1_200);
    expect(requests).toHaveLength(1);
    expect(store.getState().suggestedResponse).toBe("Suggested response: Two years on desk lamps.");
    expect(localStorage.getItem(LIVE_REPLY_KEY)).toBe("Suggested response: Two years on desk lamps.");
    disconnect();
  });

  it("the placeholder and the failure text of a new turn carry no chips of the previous reply; the failure's status is shown as failed", async () => {
    const { store, say, disconnect } = setup();
    say({ speaker: "Customer", text: "How long is the warranty?", turnEnd: true });
    await settle(650);
    pending!(reply("Suggested response: Two years on desk lamps."));
    await settle();
    expect(store.getState().sourcesUsed).toHaveLength(2);
    expect(selectStatusFailed(store.getState())).toBe(false);
    say({ speaker: "Agent", text: "Two years on every desk lamp we sell today, sir.", turnEnd: true });
    say({ speaker: "Customer", text: "Do you deliver to York?", turnEnd: true });
    await settle(650);
    const chips = () => [store.getState().sourcesUsed, JSON.parse(localStorage.getItem(LIVE_SOURCES_KEY)!)];
    expect(store.getState().suggestedResponse).toBe("Preparing a response to the customer…");
    expect(chips()).toEqual([[], []]);
    pending!(new Response('{"error":{"message":"down"}}', { status: 500 }));
    await settle();
    expect(store.getState().suggestedResponse).toMatch(/^AI connection failed: Error: AI endpoint returned HTTP 500: down\./);
    expect(localStorage.getItem(LIVE_SOURCE_KEY)).toBe("AI request failed");
    expect(chips()).toEqual([[], []]);
    expect(store.getState().status).toBe(FAILED_STATUS);
    expect(selectStatusFailed(store.getState())).toBe(true);
    disconnect();
  });

  it("the other party speaking again aborts the request silently and leaves the placeholder", async () => {
    const { store, say, disconnect } = setup();
    say({ speaker: "Customer", text: "Do you deliver?", turnEnd: true });
    await settle(650);
    expect(requests).toHaveLength(1);
    say({ speaker: "Customer", text: "and also", isFinal: false });
    await settle();
    expect(store.getState().suggestedResponse).toBe("Preparing a response to the customer…");
    expect(store.getState().busy).toBe(false);
    expect(store.getState().banner).toBe("");
    disconnect();
  });

  it.each([
    ["call-center", "Okay.", "suggestedResponse"],
    ["call-center", "Got it.", "suggestedResponse"],
    ["interview", "Yeah.", "interviewAnswer"],
  ] as const)("in %s mode the other party's %j aborts the reply in flight, and the question is asked again and answered", async (mode, ack, field) => {
    const { store, say, disconnect } = setup();
    store.setState({ workMode: mode });
    say({ speaker: "Customer", text: "How long is the warranty?", turnEnd: true });
    await settle(650);
    expect(requests).toHaveLength(1);
    say({ speaker: "Agent", text: "Sure, one moment.", turnEnd: true });
    say({ speaker: "Customer", text: ack.slice(0, -1), isFinal: false });
    await settle();
    expect(store.getState().busy).toBe(false);
    say({ speaker: "Customer", text: ack, turnEnd: true });
    await settle(649);
    expect(requests).toHaveLength(1);
    await settle(1);
    expect(requests).toHaveLength(2);
    expect(requests[1].body.messages[1].content).toBe("How long is the warranty?");
    pending!(reply("Suggested response: Two years on desk lamps."));
    await settle(5_000);
    expect(requests).toHaveLength(2);
    expect(store.getState()[field]).toBe("Suggested response: Two years on desk lamps.");
    expect(localStorage.getItem(LIVE_REPLY_KEY)).toBe("Suggested response: Two years on desk lamps.");
    disconnect();
  });

  it("the other party speaking while the key is read: the request never leaves, the placeholder stays", async () => {
    let giveKey: (key: string) => void = () => {};
    installFakeNative("main", { get_api_key: () => new Promise((resolve) => (giveKey = resolve)) });
    const { store, say, disconnect } = setup();
    say({ speaker: "Customer", text: "Do you deliver?", turnEnd: true });
    await settle(650);
    say({ speaker: "Customer", text: "and also", isFinal: false });
    await settle();
    giveKey("sk-ring");
    await settle();
    expect(requests).toHaveLength(0);
    expect(store.getState().suggestedResponse).toBe("Preparing a response to the customer…");
    expect(store.getState().busy).toBe(false);
    disconnect();
  });

  it("stopping the session: no reply appears afterwards", async () => {
    const { store, say, disconnect } = setup();
    say({ speaker: "Customer", text: "Do you deliver?", turnEnd: true });
    await settle(650);
    store.setState({ session: "stopping" });
    await settle(10_000);
    expect(store.getState().suggestedResponse).toBe("Preparing a response to the customer…");
    disconnect();
  });

  it("interview mode stores the question and labels the placeholder for the interviewer", async () => {
    const { store, say, disconnect } = setup();
    store.setState({ workMode: "interview" });
    say({ speaker: "Customer", text: "Tell me about yourself.", turnEnd: true });
    await settle(650);
    expect(store.getState().interviewQuestion).toBe("Tell me about yourself.");
    expect(localStorage.getItem(INTERVIEW_KEYS.question)).toBe("Tell me about yourself.");
    expect(store.getState().interviewAnswer).toBe("Preparing an answer to the interviewer…");
    expect(localStorage.getItem(LIVE_SOURCE_KEY)).toBe("Interviewer question · Mock practice");
    disconnect();
  });

  it("a typed question is answered beside the live one and not aborted by speech", async () => {
    const { store, say, disconnect } = setup();
    store.setState({ coachQuestion: "Any warranty?" });
    const typed = generateSuggestion(store);
    await settle();
    say({ speaker: "Customer", text: "hello", isFinal: false });
    await settle();
    pending!(reply("Two years."));
    await typed;
    expect(store.getState().suggestedResponse).toBe("Two years.");
    disconnect();
  });

  it.each<["call-center" | "interview", "suggestedResponse" | "practiceAnswer", "suggestedResponse" | "practiceAnswer"]>([
    ["call-center", "suggestedResponse", "practiceAnswer"],
    ["interview", "practiceAnswer", "suggestedResponse"],
  ])("a typed request asked in %s mode answers there when the mode changes meanwhile", async (asked, field, other) => {
    const { store, disconnect } = setup();
    store.setState({ session: "idle", workMode: asked, coachQuestion: "Any warranty?", [other]: "earlier text" });
    const typed = generateSuggestion(store);
    await settle();
    store.setState({ workMode: asked === "interview" ? "call-center" : "interview" });
    pending!(reply("Two years."));
    await typed;
    expect(store.getState()[field]).toBe("Two years.");
    expect(store.getState()[other]).toBe("earlier text");
    disconnect();
  });

  it.each<[string, boolean, Response, string]>([
    ["an answer", true, reply("Two years."), "Two years."],
    ["a failure", true, new Response('{"error":{"message":"down"}}', { status: 500 }), "AI connection failed: Error: AI endpoint returned HTTP 500: down."],
    ["an answer, with no session started meanwhile,", false, reply("Two years."), "Two years."],
  ])("%s to a typed question writes into the live channel only if no session started after it was asked", async (_case, startSession, response, shown) => {
    installFakeNative("main", { get_api_key: () => "sk-ring", show_coach_window: () => null, hide_coach_window: () => null });
    const { store, disconnect } = setup();
    store.setState({ session: "idle", coachQuestion: "Any warranty?" });
    const typed = generateSuggestion(store);
    await settle();
    expect(requests).toHaveLength(1);
    if (startSession) {
      store.setState({ workMode: "interview" });
      const controller = createSessionController(store, { confirmSwitch: async () => true });
      controller.startCaptureRef.current = async () => {};
      await controller.startSession();
      expect(store.getState().session).toBe("running");
    }
    pending!(response);
    await typed;
    // The Response Coach shows what it was asked for, whatever happened meanwhile.
    expect(store.getState().suggestedResponse.startsWith(shown)).toBe(true);
    const channel = () => [localStorage.getItem(LIVE_REPLY_KEY), localStorage.getItem(LIVE_SOURCES_KEY), localStorage.getItem(LIVE_MODE_KEY)];
    if (startSession) expect(channel()).toEqual(["", "[]", "interview"]);
    else expect(localStorage.getItem(LIVE_REPLY_KEY)!.startsWith(shown)).toBe(true);
    disconnect();
  });

  it("a practice answer arriving after the live one stays in the practice area", async () => {
    const { store, say, disconnect } = setup();
    store.setState({ workMode: "interview" });
    const practice = generateSuggestion(store, "Tell me about a conflict you solved.");
    await settle();
    say({ speaker: "Customer", text: "Why do you want this role?", turnEnd: true });
    await settle(650);
    expect(requests).toHaveLength(2);
    answers[1](reply("Suggested response: I like helping people."));
    await settle();
    answers[0](reply("Suggested response: A billing dispute."));
    await practice;
    const state = store.getState();
    expect(state.interviewAnswer).toBe("Suggested response: I like helping people.");
    expect(state.practiceAnswer).toBe("Suggested response: A billing dispute.");
    expect(localStorage.getItem(LIVE_REPLY_KEY)).toBe("Suggested response: I like helping people.");
    disconnect();
  });
});

// A call's replies are for the company the call was started for.
describe("the company a reply is for", () => {
  const BETA = { id: 6, name: "Beta Bakery", description: "We bake bread and cakes for cafes in Hull.", created_at: "" };

  beforeEach(() => {
    installFakeNative("main", { get_api_key: () => "sk-ring", show_coach_window: () => null, hide_coach_window: () => null });
    localStorage.setItem(knowledgeKey(6), "Sourdough loaves ship on Tuesdays with free returns.");
    localStorage.setItem(sourcesKey(6), "[]");
    localStorage.setItem("kq4_call_style_5", "general");
    localStorage.setItem("kq4_call_style_6", "sales");
  });

  /** A call for Lumen Works started through the session controller, as the Start button does. */
  async function lumenCall() {
    const store = createAppStore({ companies: [COMPANY, BETA], activeCompanyId: 5 });
    const controller = createSessionController(store, { confirmSwitch: async () => true });
    controller.startCaptureRef.current = async () => {};
    controller.stopCaptureRef.current = async () => {};
    await controller.startSession();
    expect(store.getState().session).toBe("running");
    const detector = new EchoDetector();
    const say = (segment: Omit<TranscriptSegment, "at">) =>
      store.setState((state) => ({ liveTranscript: applyTranscript(state.liveTranscript, { at: "", ...segment }, Date.now(), detector) }));
    return { store, controller, say, disconnect: connectLiveSuggestions(store) };
  }

  it("browsing another company in the Knowledge Base mid-call leaves the call's replies with its own company", async () => {
    const { store, say, disconnect } = await lumenCall();
    createKnowledgeBase(store).selectCompany(BETA);
    expect(store.getState().activeCompanyId).toBe(6);
    say({ speaker: "Customer", text: "Do you take returns on lamps?", turnEnd: true });
    await settle(650);
    expect(requests).toHaveLength(1);
    const [system, user] = requests[0].body.messages.map((message) => message.content);
    expect(system).toContain("for Lumen Works,");
    expect(system).toContain("Lamps carry a warranty");
    expect(system).not.toContain("Beta Bakery");
    expect(system).not.toContain("Sourdough");
    // Lumen Works' own call style ("general"): the question alone.
    expect(user).toBe("Do you take returns on lamps?");
    disconnect();
  });

  it.each<[string, number, boolean]>([
    ["another company gets none of it", 6, false],
    ["the call's own company gets its conversation", 5, true],
  ])("a typed question after the call: %s", async (_case, companyId, carried) => {
    localStorage.setItem("kq4_call_style_5", "sales");
    const { store, controller, say, disconnect } = await lumenCall();
    say({ speaker: "Customer", text: "My order number is 88-1234 and the lamp flickers.", turnEnd: true });
    await settle(650);
    answers[0](reply("Suggested response: Sorry to hear that."));
    await settle();
    await controller.stopSession();
    store.setState({ activeCompanyId: companyId, coachQuestion: "Do you deliver on weekends?" });
    const typed = generateSuggestion(store);
    await settle();
    const user = requests[1].body.messages[1].content;
    expect(user.includes("88-1234")).toBe(carried);
    expect(user.startsWith("RECENT CONVERSATION")).toBe(carried);
    expect(user.endsWith("Do you deliver on weekends?")).toBe(true);
    answers[1](reply("Yes."));
    await typed;
    disconnect();
  });

  it("a typed answer for another company during a call stays out of the call's floating window", async () => {
    const { store, say, disconnect } = await lumenCall();
    say({ speaker: "Customer", text: "Do you take returns on lamps?", turnEnd: true });
    await settle(650);
    answers[0](reply("Suggested response: Yes, within 30 days."));
    await settle();
    store.setState({ activeCompanyId: 6, coachQuestion: "Do you bake rye bread?" });
    const typed = generateSuggestion(store);
    await settle();
    answers[1](reply("Suggested response: Yes, on Tuesdays."));
    await typed;
    expect(store.getState().suggestedResponse).toBe("Suggested response: Yes, on Tuesdays.");
    expect(localStorage.getItem(LIVE_REPLY_KEY)).toBe("Suggested response: Yes, within 30 days.");
    disconnect();
  });

  it("a mock interview's conversation is no company's", async () => {
    localStorage.setItem("kq4_call_style_5", "sales");
    const store = createAppStore({ companies: [COMPANY], activeCompanyId: 5, workMode: "interview" });
    const controller = createSessionController(store, { confirmSwitch: async () => true });
    controller.startCaptureRef.current = async () => {};
    controller.stopCaptureRef.current = async () => {};
    await controller.startSession();
    store.setState({ liveTranscript: [{ speaker: "Customer", text: "Tell me about your last employer.", at: "" }] });
    await controller.switchWorkMode("call-center");
    store.setState({ coachQuestion: "Do you deliver on weekends?" });
    const typed = generateSuggestion(store);
    await settle();
    expect(requests[0].body.messages[1].content).toBe("Do you deliver on weekends?");
    answers[0](reply("Yes."));
    await typed;
  });
});
