import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import type { CompanyRecord } from "../../app/types";
import { chooseOption, shownChoice } from "../../test/fancySelect";
import type { TranscriptSegment } from "../../transcript/segment";
import { useCallStyle } from "../MainViews";
import { DashboardView, type DashboardViewProps } from "./DashboardView";
import { ResponseCoachView, type ResponseCoachViewProps } from "./ResponseCoachView";

const companies: CompanyRecord[] = [
  { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" },
  { id: 9, name: "Orrin Gardenworks", description: "", created_at: "" },
];
const transcript: TranscriptSegment[] = [
  { speaker: "Customer", text: "Is my warranty valid?", at: "10:00" },
  { speaker: "Agent", text: "Let me check.", at: "10:01" },
];

function Dashboard(props: Partial<DashboardViewProps> & { initialCompany?: number | null }) {
  const [active, setActive] = useState<number | null>(props.initialCompany === undefined ? 7 : props.initialCompany);
  const [style, setStyle] = useCallStyle(active);
  const noop = () => {};
  return (
    <DashboardView
      mode="call-center"
      companies={companies}
      activeCompanyId={active}
      onSelectCompany={setActive}
      callStyle={style}
      onCallStyleChange={setStyle}
      starting={false}
      running={false}
      coachDetached={false}
      captureHidden={false}
      transcriptionStatus="Automatic transcription will start with Duri Vizide."
      liveTranscript={transcript}
      reply=""
      sources={[]}
      busy={false}
      onToggleSession={noop}
      onStealthMode={noop}
      onDetach={noop}
      onAttach={noop}
      onOpenKnowledgeSources={noop}
      onOpenKnowledgeLibrary={noop}
      onOpenSettings={noop}
      onOpenInterviewDetails={noop}
      onOpenPractice={noop}
      onOpenResponseCoach={noop}
      {...props}
    />
  );
}

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe("dashboards", () => {
  it.each(["call-center", "interview"] as const)("%s: detached shows only the placeholder; the button brings the panels back", (mode) => {
    const attach = vi.fn();
    const { rerender } = render(<Dashboard mode={mode} coachDetached onAttach={attach} />);
    expect(screen.getByRole("heading", { name: /in the floating panel/ })).toBeTruthy();
    expect(screen.queryByText("Is my warranty valid?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show live content here" }));
    expect(attach).toHaveBeenCalledOnce();
    rerender(<Dashboard mode={mode} coachDetached={false} />);
    expect(screen.getByText("Is my warranty valid?")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open floating Vadu Zidaz" })).toBeTruthy();
  });

  it("keeps a call style per company and shows its description", async () => {
    render(<Dashboard />);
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

  it("with no company offers Select a company and stores the style under random", async () => {
    localStorage.setItem("kq4_call_style_random", "premium");
    render(<Dashboard initialCompany={null} />);
    expect(shownChoice("Active company profile")).toContain("Select a company");
    expect(screen.getByText("CALL STYLE")).toBeTruthy();
    expect(shownChoice("Call style")).toContain("General");
    await chooseOption("Call style", "Business / executive — polite and professional");
    expect(localStorage.getItem("kq4_call_style_random")).toBe("business");
    await chooseOption("Active company profile", "Select a company");
    expect(shownChoice("Active company profile")).toContain("Select a company");
  });

  it("interview mode shows the invitation until the session runs", () => {
    const { rerender } = render(<Dashboard mode="interview" transcriptionStatus="Deepgram live" />);
    expect(screen.getByRole("status", { name: "Audio devices" }).textContent).toBe(
      "Your voice and interviewer transcripts will appear here while you rehearse.",
    );
    expect(screen.queryByText("CALL STYLE")).toBeNull();
    rerender(<Dashboard mode="interview" running transcriptionStatus="Deepgram live" />);
    expect(screen.getByRole("status", { name: "Audio devices" }).textContent).toBe("Deepgram live");
    expect(screen.getByRole("button", { name: /Stop Interview/ })).toBeTruthy();
  });
});

function Coach(props: Partial<ResponseCoachViewProps>) {
  const [question, setQuestion] = useState("");
  return (
    <ResponseCoachView
      companies={companies}
      activeCompanyId={7}
      onSelectCompany={() => {}}
      question={question}
      onQuestionChange={setQuestion}
      practiceQuestions={["What makes your company different?", "Do you have any current promotions?"]}
      liveTranscript={transcript}
      response=""
      sources={[]}
      busy={false}
      onGenerate={() => {}}
      onOpenKnowledgeSources={() => {}}
      onOpenKnowledgeLibrary={() => {}}
      onEditCompany={() => {}}
      {...props}
    />
  );
}

describe("Response Coach", () => {
  it("fills the question from a chip or the latest Customer line and generates", () => {
    const generate = vi.fn();
    render(<Coach onGenerate={generate} />);
    const suggest = screen.getByRole("button", { name: "Suggest an answer" }) as HTMLButtonElement;
    expect(suggest.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Do you have any current promotions?" }));
    expect(generate).toHaveBeenLastCalledWith("Do you have any current promotions?");
    fireEvent.click(screen.getByRole("button", { name: "Use latest Customer transcript" }));
    expect((screen.getByPlaceholderText(/Type the customer question/) as HTMLTextAreaElement).value).toBe("Is my warranty valid?");
    fireEvent.click(suggest);
    expect(generate).toHaveBeenLastCalledWith();
    expect(screen.getByRole("heading", { name: "Northwind Repairs" })).toBeTruthy();
  });

  it("disables chips and the button while any suggestion is generated, and without Customer lines", () => {
    render(<Coach busy liveTranscript={[transcript[1]]} />);
    expect((screen.getByRole("button", { name: "What makes your company different?" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Building your answer suggestion…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Use latest Customer transcript" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the draft with its sources and copies it", () => {
    const writes: string[] = [];
    render(
      <Coach
        response="Yes, your warranty covers it."
        sources={[{ name: "Warranty.pdf", url: null, kind: "file" }]}
        writeClipboard={async (text) => void writes.push(text)}
      />,
    );
    expect(screen.getByText("DRAFT · REVIEW BEFORE SAYING")).toBeTruthy();
    expect(screen.getByText(/Warranty.pdf/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Copy reply/ }));
    expect(writes).toEqual(["Yes, your warranty covers it."]);
  });

  it("without a company says so and offers no company editing", () => {
    render(<Coach activeCompanyId={null} />);
    expect(screen.getByRole("heading", { name: "No company selected" })).toBeTruthy();
    expect(screen.getByText("Add company information to get started.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Edit company details" })).toBeNull();
  });
});
