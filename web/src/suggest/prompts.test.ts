import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { callStyleKey } from "../platform/storageKeys";
import type { TranscriptSegment } from "../transcript/segment";
import type { CallStyle } from "../shared/records";
import { loadCallStyle } from "../shared/callStyle";
import { callStyleGuide } from "./callStyles";
import { selectKnowledge } from "./knowledge";
import { callCenterPrompt, interviewPrompt, isCustomerFacingRole, userMessage } from "./prompts";

// Each golden file holds one prompt variant exactly as sent. Regenerate with
// UPDATE_GOLDEN=1 and review the difference by eye.
const GOLDEN = join(import.meta.dirname, "golden");
function matchesGolden(name: string, text: string): void {
  const file = join(GOLDEN, `${name}.txt`);
  if (process.env.UPDATE_GOLDEN === "1") writeFileSync(file, text);
  expect(existsSync(file), `golden file ${name}.txt`).toBe(true);
  expect(text).toBe(readFileSync(file, "utf8"));
}

const knowledge = {
  text: "Opening hours: 9 to 5.",
  sources: [{ id: "1", name: "warranty.txt", kind: "file" as const, addedAt: "", status: "", content: "Warranty: two years on every lamp." }],
};

describe("call-center prompt", () => {
  it.each<[string, CallStyle, string]>([
    ["call-center-general", "general", "Mara"],
    ["call-center-customer-service", "customer-service", "Mara"],
    ["call-center-customer-service-no-agent-name", "customer-service", ""],
    ["call-center-sales", "sales", "Mara"],
    ["call-center-business", "business", "Mara"],
  ])("%s", (name, style, agent) => {
    const selection = selectKnowledge(knowledge, "We sell lamps to offices in Leeds.", "Is the warranty long?");
    const prompt = callCenterPrompt({
      companyName: "Lumen Works",
      guide: callStyleGuide(style, "Lumen Works", agent),
      generalMode: selection.generalMode,
      knowledge: selection.block,
    });
    matchesGolden(name, prompt);
  });

  it("general mode adds the general-knowledge paragraph and an empty knowledge block", () => {
    const selection = selectKnowledge({ text: "", sources: [] }, "", "Do you deliver?");
    const prompt = callCenterPrompt({
      companyName: "Selected company",
      guide: callStyleGuide("general", "Selected company", ""),
      generalMode: selection.generalMode,
      knowledge: selection.block,
    });
    matchesGolden("call-center-general-mode", prompt);
  });
});

describe("call styles", () => {
  afterEach(() => localStorage.clear());

  it.each<[string | null, CallStyle]>([
    ["sales", "sales"],
    ["premium", "general"],
    [null, "general"],
  ])("stored %j reads as %j", (stored, style) => {
    if (stored !== null) localStorage.setItem(callStyleKey(4), stored);
    expect(loadCallStyle(4)).toBe(style);
  });

  it("no company uses the random key", () => {
    localStorage.setItem("kq4_call_style_random", "business");
    expect(loadCallStyle(null)).toBe("business");
  });
});

describe("interview prompt", () => {
  const resume = "Five years at a help desk. " + "x".repeat(4_000);
  it.each<[string, string, string]>([
    ["interview-customer-facing", "Customer Support Specialist", "Northwind"],
    ["interview-other-role", "Data Analyst", ""],
    ["interview-no-position", "", "Northwind"],
  ])("%s", (name, position, company) => {
    const prompt = interviewPrompt({
      position,
      company,
      jobDescription: `  Handle tickets. ${"j".repeat(2_000)}`,
      resume,
      firstName: "Ada",
      lastName: "",
    });
    matchesGolden(name, prompt);
  });

  it.each<[string, boolean]>([
    ["Customer Support Specialist", true],
    ["Helpdesk technician", true],
    ["Help desk lead", true],
    ["Data Analyst", false],
  ])("%s is customer-facing: %s", (position, facing) => {
    expect(isCustomerFacingRole(position)).toBe(facing);
  });

  it("cuts the job description and the resume", () => {
    const prompt = interviewPrompt({ position: "", company: "", jobDescription: "j".repeat(2_000), resume: "r".repeat(4_000), firstName: "", lastName: "" });
    expect(prompt).toContain(`JOB DESCRIPTION: ${"j".repeat(1_800)}\n`);
    expect(prompt).toContain(`RESUME: ${"r".repeat(3_500)}`);
    expect(prompt.endsWith("r".repeat(3_500))).toBe(true);
    expect(prompt).toContain("CANDIDATE NAME: Not provided");
  });
});

describe("user message", () => {
  const finals: TranscriptSegment[] = [
    { speaker: "Customer", text: "Hello.", at: "" },
    { speaker: "Agent", text: "Hi, Lumen Works, Mara speaking.", at: "" },
    { speaker: "Customer", text: "  I need a lamp " + "very ".repeat(60) + "bright.", at: "" },
    { speaker: "Agent", text: "typing", at: "", isFinal: false },
    { speaker: "Customer", text: "   ", at: "" },
    { speaker: "Agent", text: "Sure.", at: "" },
    { speaker: "Customer", text: "How long is the warranty?", at: "", speakerId: 2 },
  ];
  const query = "How long is the warranty?";

  it("the sales style carries the recent conversation", () => {
    matchesGolden("user-message-recent-conversation", userMessage(query, false, "sales", finals));
  });

  it("keeps only the last six finals", () => {
    const many = Array.from({ length: 9 }, (_, i): TranscriptSegment => ({ speaker: "Customer", text: `line ${i}`, at: "" }));
    const lines = userMessage("q", false, "business", many).split("\n");
    expect(lines.slice(1, 7)).toEqual([3, 4, 5, 6, 7, 8].map((i) => `CUSTOMER: line ${i}`));
  });

  it.each<[string, boolean, CallStyle, TranscriptSegment[]]>([
    ["general style", false, "general", finals],
    ["interview mode", true, "sales", finals],
    ["no finals", false, "sales", []],
  ])("%s: the query alone", (_case, interview, style, list) => {
    expect(userMessage(query, interview, style, list)).toBe(query);
  });
});
