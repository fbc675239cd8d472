import { describe, expect, it } from "vitest";
import { buildKeyterms, keytermExtraTexts } from "./keyterms";
import { defaultVocabulary } from "./preferences";

describe("buildKeyterms", () => {
  it("the default vocabulary alone gives its seven terms in order", () => {
    expect(buildKeyterms(defaultVocabulary, [])).toEqual(["AI", "LLM", "generative AI", "large language model", "foundation model", "fine-tuning", "prompt engineering"]);
  });

  // [case, vocabulary, extra texts, terms]
  it.each<[string, string, string[], string[]]>([
    ["repeats merge under the first form", "LLM, llm; LLM", [], ["LLM"]],
    ["line breaks and runs of separators split", "Kafka\n\n;;Redis,\r\nC++", [], ["Kafka", "Redis", "C++"]],
    ["edges are trimmed, + and # kept at the end", "  (C#) , -Node.js!, \"gRPC\"", [], ["C#", "Node.js", "gRPC"]],
    ["too short, too long, too many words, stopwords", `x, ${"a".repeat(41)}, one two three four five six, Skills, ${"b".repeat(40)}, one two three four five`, [], ["b".repeat(40), "one two three four five"]],
    ["stopwords compare case-sensitively", "skills, Skills", [], ["skills"]],
    ["a short position is kept whole (its inner run is mined too)", "", ["Senior Data Engineer", "", "   "], ["Senior Data Engineer", "Data Engineer"]],
    ["a sentence-opening word is not mined as a run", "", ["Great pay. Kubernetes is used here."], []],
    ["the vocabulary keeps its form and outranks mined terms", "aws", ["We run on AWS and deploy with Terraform daily."], ["aws", "Terraform"]],
  ])("%s", (_case, vocabulary, extras, terms) => {
    expect(buildKeyterms(vocabulary, extras)).toEqual(terms);
  });

  it("mines job texts with the documented weights", () => {
    const job = "We deploy services to Kubernetes daily. You will use AWS in production, and ship apis in Node.js and Python.";
    // Kubernetes 2 (run), AWS 3 + 2 = 5, Node.js 3 (joined name), Node 2 (run), Python 2 (run).
    expect(buildKeyterms("", [job])).toEqual(["AWS", "Node.js", "Kubernetes", "Node", "Python"]);
  });

  it("sends only the 50 best of 60 candidates, vocabulary first", () => {
    const vocabulary = Array.from({ length: 5 }, (_, i) => `vocab${i}`).join(", ");
    const job = Array.from({ length: 55 }, (_, i) => `use TERM${String.fromCharCode(65 + (i % 26))}${Math.floor(i / 26)}`).join(", ");
    const terms = buildKeyterms(vocabulary, [job]);
    expect(terms).toHaveLength(50);
    expect(terms.slice(0, 5)).toEqual(["vocab0", "vocab1", "vocab2", "vocab3", "vocab4"]);
  });
});

describe("keytermExtraTexts", () => {
  it("reads the interview profile in interview mode only", () => {
    const stored: Record<string, string> = { kq4_interview_position: "QA Lead", kq4_interview_job: "Test with Playwright." };
    const store = { read: (key: string) => stored[key] ?? null, write: () => {} };
    expect(keytermExtraTexts("interview", store)).toEqual(["QA Lead", "", "Test with Playwright."]);
    expect(keytermExtraTexts("call-center", store)).toEqual([]);
  });
});
