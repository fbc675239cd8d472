import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { CompanyRecord } from "../../shared/records";
import type { AppState } from "../../state/appState";
import { chooseOption, shownChoice } from "../../test/fancySelect";
import { installFakeNative } from "../../test/fakeNative";
import { renderWithStore } from "../../test/renderWithStore";
import type { TranscriptSegment } from "../../transcript/segment";
import { provideViewFeatures } from "../features";
import { DashboardView } from "./DashboardView";
import { PracticeView } from "./PracticeView";
import { ResponseCoachView, type ResponseCoachViewProps } from "./ResponseCoachView";

const companies: CompanyRecord[] = [
  { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" },
  { id: 9, name: "Orrin Gardenworks", description: "", created_at: "" },
];
const transcript: TranscriptSegment[] = [
  { speaker: "Customer", text: "Is my warranty valid?", at: "10:00" },
  { speaker: "Agent", text: "Let me check.", at: "10:01" },
];
const workspace: Partial<AppState> = { companies, activeCompanyId: 7, liveTranscript: transcript, workMode: "call-center" };

function renderDashboard(state: Partial<AppState> = {}) {
  return renderWithStore(<DashboardView />, { state: { ...workspace, ...state } });
}

let restoreFeatures = () => {};
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  restoreFeatures();
  delete window.__native;
});

describe("dashboards", () => {
  it.each(["call-center", "interview"] as const)("%s: detached shows only the placeholder; the button brings the panels back", async (mode) => {
    const native = installFakeNative("main", { hide_coach_window: () => null });
    const { store } = renderDashboard({ workMode: mode, coachDetached: true });
    expect(screen.getByRole("heading", { name: /in the floating panel/ })).toBeTruthy();
    expect(screen.queryByText("Is my warranty valid?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show live content here" }));
    await act(async () => {});
    expect(store.getState().coachDetached).toBe(false);
    expect(native.calls.map((c) => c.command)).toEqual(["hide_coach_window"]);
    expect(screen.getByText("Is my warranty valid?")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open floating Vadu Zidaz" })).toBeTruthy();
  });

  it("keeps a call style per company and shows its description", async () => {
    renderDashboard();
    expect(screen.getByText("CALL STYLE · SAVED FOR NORTHWIND REPAIRS")).toBeTruthy();
    expect(shownChoice("Call style")).toContain("General — answer the customer's question");
    await chooseOption("Call style", "Sales — benefits, comparison, call to action");
    expect(localStorage.getItem("kq4_call_style_7")).toBe("sales");
    expect(screen.getByText("Handles objections and always ends with a call to action")).toBeTruthy();
    await chooseOption("Active company profile", "Orrin Gardenworks");
    expect(screen.getByText("CALL STYLE · SAVED FOR ORRIN GARDENWORKS")).toBeTruthy();
    expect(shownChoice("Call style")).toContain("General");
    await chooseOption("Call style", "Customer service — 6-step call flow");
    expect(screen.getByText("The AI follows this 6-step call flow and tells you which step you are on:")).toBeTruthy();
    expect(screen.getAllByRole("listitem")).toHaveLength(6);
    await chooseOption("Active company profile", "Northwind Repairs");
    expect(shownChoice("Call style")).toContain("Sales");
    expect(localStorage.getItem("kq4_call_style_9")).toBe("customer-service");
  });

  it.each<[string, Partial<AppState>, string | null]>([
    ["another company opened during a call names the call's company", { session: "running", sessionCompanyId: 9 }, "This call is for Orrin Gardenworks: its suggestions and Call History stay with Orrin Gardenworks until it stops."],
    ["the call's own company says nothing more", { session: "running", sessionCompanyId: 7 }, null],
    ["after the call nothing is said", { session: "idle", sessionCompanyId: 9 }, null],
  ])("%s", (_case, state, note) => {
    renderDashboard(state);
    expect(screen.queryByRole("note")?.textContent ?? null).toBe(note);
  });

  it("with no company offers Select a company and stores the style under random", async () => {
    localStorage.setItem("kq4_call_style_random", "premium");
    renderDashboard({ activeCompanyId: null });
    expect(shownChoice("Active company profile")).toContain("Select a company");
    expect(screen.getByText("CALL STYLE")).toBeTruthy();
    expect(shownChoice("Call style")).toContain("General");
    await chooseOption("Call style", "Business / executive — polite and professional");
    expect(localStorage.getItem("kq4_call_style_random")).toBe("business");
    await chooseOption("Active company profile", "Select a company");
    expect(shownChoice("Active company profile")).toContain("Select a company");
  });

  it.each([
    ["the last Customer line", transcript, "Is my warranty valid?"],
    ["the typed question without Customer lines", [transcript[1]], "Typed earlier"],
  ])("Open Response Coach practice takes %s", (_name, liveTranscript, question) => {
    const { store } = renderDashboard({ liveTranscript, coachQuestion: "Typed earlier" });
    fireEvent.click(screen.getByRole("button", { name: "Open Response Coach practice" }));
    expect(store.getState()).toMatchObject({ view: "velmarind", coachQuestion: question });
  });

  it("interview mode shows the invitation until the session runs", () => {
    const { store } = renderDashboard({ workMode: "interview", transcriptionStatus: "Deepgram live" });
    expect(screen.getByRole("status", { name: "Audio devices" }).textContent).toBe(
      "Your voice and interviewer transcripts will appear here while you rehearse.",
    );
    expect(screen.queryByText("CALL STYLE")).toBeNull();
    act(() => store.setState({ session: "running" }));
    expect(screen.getByRole("status", { name: "Audio devices" }).textContent).toBe("Deepgram live");
    expect(screen.getByRole("button", { name: /Stop Interview/ })).toBeTruthy();
  });
});

function renderCoach(state: Partial<AppState> = {}, props: ResponseCoachViewProps = {}) {
  restoreFeatures = provideViewFeatures({
    practiceQuestionsFor: (name) => (name === "Northwind Repairs" ? ["What makes your company different?", "Do you have any current promotions?"] : []),
  });
  return renderWithStore(<ResponseCoachView {...props} />, { state: { ...workspace, ...state } });
}

describe("Response Coach", () => {
  it("fills the question from a chip or the latest Customer line and generates", () => {
    const { store } = renderCoach();
    const generate = vi.fn(async () => {});
    provideViewFeatures({ generateSuggestion: generate });
    const suggest = screen.getByRole("button", { name: "Suggest an answer" }) as HTMLButtonElement;
    expect(suggest.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Do you have any current promotions?" }));
    expect(generate).toHaveBeenLastCalledWith(store, "Do you have any current promotions?");
    fireEvent.click(screen.getByRole("button", { name: "Use latest Customer transcript" }));
    expect((screen.getByPlaceholderText(/Type the customer question/) as HTMLTextAreaElement).value).toBe("Is my warranty valid?");
    fireEvent.click(suggest);
    expect(generate).toHaveBeenLastCalledWith(store);
    expect(screen.getByRole("heading", { name: "Northwind Repairs" })).toBeTruthy();
  });

  it("disables chips and the button while any suggestion is generated, and without Customer lines", () => {
    renderCoach({ busy: true, liveTranscript: [transcript[1]] });
    expect((screen.getByRole("button", { name: "What makes your company different?" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Building your answer suggestion…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Use latest Customer transcript" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the draft with its sources and copies it", () => {
    const writes: string[] = [];
    renderCoach(
      { suggestedResponse: "Yes, your warranty covers it.", sourcesUsed: [{ name: "Warranty.pdf", url: null, kind: "file" }] },
      { writeClipboard: async (text) => void writes.push(text) },
    );
    expect(screen.getByText("DRAFT · REVIEW BEFORE SAYING")).toBeTruthy();
    expect(screen.getByText(/Warranty.pdf/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Copy reply/ }));
    expect(writes).toEqual(["Yes, your warranty covers it."]);
  });

  it("without a company says so and offers no company editing", () => {
    renderCoach({ activeCompanyId: null });
    expect(screen.getByRole("heading", { name: "No company selected" })).toBeTruthy();
    expect(screen.getByText("Add company information to get started.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Edit company details" })).toBeNull();
  });
});

describe("interview practice", () => {
  it("keeps the typed question across restarts and drafts from it; busy disables the draft", () => {
    const generate = vi.fn(async () => {});
    restoreFeatures = provideViewFeatures({ generateSuggestion: generate });
    const { store } = renderWithStore(<PracticeView />, { state: { workMode: "interview" } });
    const draft = () => screen.getByRole("button", { name: /practice answer/ }) as HTMLButtonElement;
    expect(draft().disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText(/Tell me about a time/), { target: { value: "Why this role?" } });
    expect(localStorage.getItem("kq4_interview_question")).toBe("Why this role?");
    fireEvent.click(draft());
    expect(generate).toHaveBeenCalledWith(store, "Why this role?");
    act(() => store.setState({ busy: true }));
    expect(draft().disabled).toBe(true);
    expect(draft().textContent).toContain("Preparing your practice answer…");
    act(() =>
      store.setState({ busy: false, practiceAnswer: "Because I enjoy helping people.", interviewAnswer: "Live answer.", banner: "AI request failed" }),
    );
    expect(screen.getByText("Because I enjoy helping people.")).toBeTruthy();
    // The live answer to the interviewer belongs to the dashboard's live panel.
    expect(screen.queryByText("Live answer.")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("AI request failed");
    cleanup();
    renderWithStore(<PracticeView />);
    expect((screen.getByPlaceholderText(/Tell me about a time/) as HTMLTextAreaElement).value).toBe("Why this role?");
  });
});
