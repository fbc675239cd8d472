import { beforeEach, describe, expect, it } from "vitest";
import { isPlaceholderKnowledge, loadCompanyKnowledge } from "./companyKnowledge";
import { practiceQuestionsFor, starterKnowledgeFor, TESSALY_SUPPLY_URL, ORRIN_GARDENWORKS_URL } from "./starterKnowledge";

const INITIAL = "Initial company profile. Add verified services, pricing, business hours, and policies when supplied.";

beforeEach(() => localStorage.clear());

describe("sample companies", () => {
  it.each([
    ["Tessaly Supply", TESSALY_SUPPLY_URL],
    ["Tessaly Supply Annex", TESSALY_SUPPLY_URL],
    ["orrin GARDENWORK co", ORRIN_GARDENWORKS_URL],
    ["Orrin Gardens", undefined],
    ["Gardenworks", undefined],
    ["Northwind", undefined],
  ])("%s", (name, url) => {
    expect(starterKnowledgeFor(name)?.url).toBe(url);
  });

  it("gives starter texts of four labelled paragraphs ending with the source", () => {
    for (const name of ["Tessaly Supply", "Orrin Gardenworks"]) {
      const { text, url } = starterKnowledgeFor(name)!;
      const paragraphs = text.split("\n\n");
      expect(paragraphs.map((p) => p.slice(0, p.indexOf(":")))).toEqual(
        name === "Tessaly Supply"
          ? ["BUSINESS", "PRODUCTS", "PROMOTIONS", "SALES SAFEGUARDS"]
          : ["BUSINESS", "SERVICES", "PROMOTIONS", "SALES SAFEGUARDS"],
      );
      expect(text.endsWith(`Source: ${url}`)).toBe(true);
    }
  });

  it("offers practice questions by company, the second sample tested first", () => {
    expect(practiceQuestionsFor("Orrin Gardenworks")).toHaveLength(6);
    expect(practiceQuestionsFor("Tessaly Supply")[1]).toBe("What does Tessaly Supply do?");
    expect(practiceQuestionsFor("Tessaly Supply for Orrin Gardenworks")[1]).toBe("Do you serve my county?");
    expect(practiceQuestionsFor("Acme")).toEqual([
      "What products or services do you offer?",
      "What makes your company different?",
      "Do you have any current promotions?",
      "Can you help me choose the right option?",
    ]);
  });
});

describe("placeholder knowledge", () => {
  it.each([
    ["", true],
    ["  \n ", true],
    [INITIAL, true],
    [`  ${INITIAL.toUpperCase()}\n`, true],
    // Mended: a text that merely contains the phrase is the user's and stays.
    [`Our notes.\n${INITIAL}\nReturns within 30 days.`, false],
    ["Initial company profile of our own", false],
  ])("%j is a placeholder: %s", (text, expected) => expect(isPlaceholderKnowledge(text)).toBe(expected));
});

describe("loading a company's knowledge", () => {
  it("seeds a sample company once, with the starter source first", () => {
    localStorage.setItem("kq4_knowledge_1", INITIAL);
    localStorage.setItem("kq4_sources_1", JSON.stringify([{ id: "x", name: "a.txt", kind: "file", addedAt: "", status: "", content: "a" }]));
    const loaded = loadCompanyKnowledge(1, "Tessaly Supply");
    const starter = starterKnowledgeFor("Tessaly Supply")!;
    expect(loaded.text).toBe(starter.text);
    expect(loaded.starterUrl).toBe(TESSALY_SUPPLY_URL);
    expect(loaded.sources.map((s) => s.id)).toEqual(["seed-1", "x"]);
    expect(loaded.sources[0]).toEqual({
      id: "seed-1",
      name: "Tessaly Supply · official website",
      kind: "website",
      addedAt: "Company reference",
      status: "Public website starter facts · verify time-sensitive details",
      content: starter.text,
      sourceUrl: TESSALY_SUPPLY_URL,
    });
    expect(localStorage.getItem("kq4_knowledge_1")).toBe(starter.text);
    // Cleared again: the starter source is not added twice.
    localStorage.setItem("kq4_knowledge_1", "");
    expect(loadCompanyKnowledge(1, "Tessaly Supply").sources.map((s) => s.id)).toEqual(["seed-1", "x"]);
  });

  it("leaves other companies and real texts alone", () => {
    localStorage.setItem("kq4_knowledge_2", INITIAL);
    expect(loadCompanyKnowledge(2, "Northwind")).toEqual({ text: INITIAL, sources: [], starterUrl: undefined });
    expect(localStorage.getItem("kq4_sources_2")).toBeNull();
    localStorage.setItem("kq4_knowledge_3", `Mine.\n${INITIAL}`);
    expect(loadCompanyKnowledge(3, "Orrin Gardenworks").text).toBe(`Mine.\n${INITIAL}`);
  });
});
