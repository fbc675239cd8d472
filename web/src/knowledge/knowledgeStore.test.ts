import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  appendSources,
  newSourceId,
  readKnowledge,
  readSources,
  sourceBlock,
  withoutSourceBlock,
  writeCompanyKnowledge,
  type KnowledgeSource,
} from "./knowledgeStore";

const source = (name: string, content: string, id = name): KnowledgeSource => ({
  id,
  name,
  kind: "file",
  addedAt: "1/2/2025, 10:00:00 AM",
  status: "Imported · review required",
  content,
});

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("stored format", () => {
  it("keeps the block and key layout the suggestion engine reads", () => {
    expect(sourceBlock({ name: "a.txt", content: "hello" })).toBe("\n\n--- SOURCE: a.txt ---\nhello");
    const added = appendSources("", [], [source("a.txt", "hello")]);
    expect(added.text).toBe("\n\n--- SOURCE: a.txt ---\nhello");
    expect(writeCompanyKnowledge(3, added.text, added.sources)).toBe(true);
    expect(localStorage.getItem("kq4_knowledge_3")).toBe(added.text);
    expect(Object.keys(JSON.parse(localStorage.getItem("kq4_sources_3")!)[0])).toEqual([
      "id",
      "name",
      "kind",
      "addedAt",
      "status",
      "content",
    ]);
    expect(readKnowledge(3)).toBe(added.text);
    expect(readSources(3)).toEqual(added.sources);
  });

  it("reads absent or unreadable values as empty", () => {
    expect(readKnowledge(9)).toBe("");
    for (const stored of ["not json", '{"a":1}', "null"]) {
      localStorage.setItem("kq4_sources_9", stored);
      expect(readSources(9)).toEqual([]);
    }
  });

  it("appends no block for a reference without text", () => {
    const reference = { ...source("https://x.test", ""), kind: "website" as const, sourceUrl: "https://x.test" };
    expect(appendSources("kept", [], [reference])).toEqual({ text: "kept", sources: [reference] });
  });

  it("makes time-based ids", () => {
    expect(newSourceId(1_700_000_000_000, 0.123456789)).toMatch(/^1700000000000-[0-9a-z]{6}$/);
    expect(newSourceId(5, 0.5)).toBe("5-i");
  });
});

describe("removing a block", () => {
  const a = source("a.txt", "alpha");
  it.each([
    ["the first matching block only", `x${sourceBlock(a)}${sourceBlock(a)}`, `x${sourceBlock(a)}`],
    // The first import into empty knowledge: its block starts the text.
    ["a block at the very start", `${sourceBlock(a)}${sourceBlock(source("b.txt", "beta"))}`, sourceBlock(source("b.txt", "beta"))],
    ["nothing when the user edited the block", "x\n\n--- SOURCE: a.txt ---\nalPHa", "x\n\n--- SOURCE: a.txt ---\nalPHa"],
  ])("removes %s", (_case, text, expected) => {
    expect(withoutSourceBlock(text, a)).toBe(expected);
  });
  it("leaves the text alone for a source without content", () => {
    expect(withoutSourceBlock("x\n\n--- SOURCE: r ---\n", source("r", ""))).toBe("x\n\n--- SOURCE: r ---\n");
  });
});

describe("writing text and sources together", () => {
  function refuseKey(key: string) {
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, name: string, value: string) {
      if (name === key) throw new DOMException("quota exceeded", "QuotaExceededError");
      setItem.call(this, name, value);
    });
  }

  it("puts the earlier source list back when the text cannot be stored", () => {
    localStorage.setItem("kq4_sources_4", "[]");
    localStorage.setItem("kq4_knowledge_4", "before");
    refuseKey("kq4_knowledge_4");
    expect(writeCompanyKnowledge(4, "before + block", [source("a.txt", "block")])).toBe(false);
    expect(localStorage.getItem("kq4_sources_4")).toBe("[]");
    expect(localStorage.getItem("kq4_knowledge_4")).toBe("before");
  });

  it("removes a source list that did not exist before", () => {
    refuseKey("kq4_knowledge_5");
    expect(writeCompanyKnowledge(5, "t", [source("a.txt", "t")])).toBe(false);
    expect(localStorage.getItem("kq4_sources_5")).toBeNull();
  });

  it("stores nothing when the source list itself is refused", () => {
    refuseKey("kq4_sources_6");
    expect(writeCompanyKnowledge(6, "t", [source("a.txt", "t")])).toBe(false);
    expect(localStorage.getItem("kq4_knowledge_6")).toBeNull();
  });
});
