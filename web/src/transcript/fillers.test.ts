import { describe, expect, it } from "vitest";
import { isFillerWord, removeFillers } from "./fillers";

describe("removeFillers", () => {
  it.each([
    ["Um, I think, uh, yes.", "I think, yes."],
    ["Hello , world !", "Hello, world!"],
    ["umbrella hm okay", "umbrella hm okay"],
    ["UMM so ERR we HMMM go", "so we go"],
    ["mmm... right", "right"],
    ["erm- let me check", "let me check"],
    ["erm - wait", "- wait"],
    ["summer drum errand", "summer drum errand"],
    ["well,uh yes", "well,uh yes"],
    ["one  \t two", "one two"],
    ["; and then", "and then"],
    ["um", ""],
    ["Uh.", ""],
    ["", ""],
  ])("%j becomes %j", (text, expected) => {
    expect(removeFillers(text)).toBe(expected);
  });

  // The closing mark of the sentence survives a filler that ends the text.
  it.each([
    ["Can you help me, um?", "Can you help me?"],
    ["Is that all, uh?!", "Is that all?!"],
    ["I was thinking um...", "I was thinking..."],
    ["Tell me more - uh.", "Tell me more."],
    ["Really? Um.", "Really?"],
    ["Do you ship abroad, um, uh?", "Do you ship abroad?"],
    ["Can you help me, um", "Can you help me,"],
    ["Um?", ""],
    ["So, um? Next one, uh.", "So, Next one."],
    ['"Can you help me, um?"', '"Can you help me?"'],
    ["(Is that all, uh?)", "(Is that all?)"],
    ['"Really? Um."', '"Really?"'],
  ])("%j keeps its closing mark: %j", (text, expected) => {
    expect(removeFillers(text)).toBe(expected);
  });
});

describe("isFillerWord", () => {
  it.each([
    ["um", true],
    ["Uhh,", true],
    [" hmmm... ", true],
    ["err-", true],
    ["MM!", true],
    ["hm", false],
    ["umbrella", false],
    ["", false],
    ["   ", false],
    ["um,no", false],
  ])("%j → %s", (word, expected) => {
    expect(isFillerWord(word)).toBe(expected);
  });
});
