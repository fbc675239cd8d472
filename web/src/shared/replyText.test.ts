import { describe, expect, it } from "vitest";
import { personalInputPieces, splitReplyParts, tidyReplyText } from "./replyText";

describe("tidyReplyText", () => {
  it.each([
    ["bold markers are removed", "**Hello** there", "Hello there"],
    ["runs of line breaks become one blank line", "Hello.\n\n\n\nAgent note: be brief", "Hello.\n\nAgent note: be brief"],
    ["a label after blanks starts its own paragraph", "Say hi.  \tAgent note: smile", "Say hi.\n\nAgent note: smile"],
    ["Sources after a blank", "Answer. Sources: site", "Answer.\n\nSources: site"],
    ["delivery labels ignore case", "Answer. delivery TIP: slow down", "Answer.\n\ndelivery TIP: slow down"],
    ["delivery guidance", "Answer. Delivery guidance: calm", "Answer.\n\nDelivery guidance: calm"],
    ["two blanks after Delivery are no label", "Answer. Delivery  tip: x", "Answer. Delivery  tip: x"],
    ["a word ending in the label is left alone", "See our Resources: page", "See our Resources: page"],
    ["outer white space is trimmed", "  \n Hi \n ", "Hi"],
    ["empty stays empty", "", ""],
  ])("%s", (_name, input, expected) => {
    expect(tidyReplyText(input)).toBe(expected);
  });
});

describe("splitReplyParts", () => {
  it.each([
    ["no label: one script part", "Happy to help with that.", [{ kind: "script", label: "Suggested response", text: "Happy to help with that." }]],
    ["empty reply: no part", "   ", []],
    [
      "text before a guidance label",
      "Hello.\n\n\n\nAgent note: be brief",
      [
        { kind: "script", label: "Suggested response", text: "Hello." },
        { kind: "guidance", label: "Agent note", text: "be brief" },
      ],
    ],
    ["Sources alone", "Sources: company site", [{ kind: "source", label: "Sources", text: "company site" }]],
    [
      "every label kind, labels as written for guidance",
      "Suggested script: Thanks for calling.\nCOACHING TIPS : keep it short\nspoken script: We open at nine.\nSources:Hours page",
      [
        { kind: "script", label: "Suggested response", text: "Thanks for calling." },
        { kind: "guidance", label: "COACHING TIPS", text: "keep it short" },
        { kind: "script", label: "Suggested response", text: "We open at nine." },
        { kind: "source", label: "Sources", text: "Hours page" },
      ],
    ],
    [
      "an empty section is dropped",
      "Suggested response: Sure. Delivery tip:\nSources: FAQ",
      [
        { kind: "script", label: "Suggested response", text: "Sure." },
        { kind: "source", label: "Sources", text: "FAQ" },
      ],
    ],
    [
      "a label inside a word does not split",
      "Our Resources: the help centre lists every step. Coach tip: be calm",
      [
        { kind: "script", label: "Suggested response", text: "Our Resources: the help centre lists every step." },
        { kind: "guidance", label: "Coach tip", text: "be calm" },
      ],
    ],
    [
      "labels inside longer words are ignored everywhere",
      "Resources: a\nunsources: b\nxAgent note: c",
      [{ kind: "script", label: "Suggested response", text: "Resources: a\nunsources: b\nxAgent note: c" }],
    ],
    [
      "a label at the start of a line splits without a blank",
      "Hello.\nDelivery tips: pause first",
      [
        { kind: "script", label: "Suggested response", text: "Hello." },
        { kind: "guidance", label: "Delivery tips", text: "pause first" },
      ],
    ],
  ])("%s", (_name, input, expected) => {
    expect(splitReplyParts(input)).toEqual(expected);
  });
});

describe("personal-input cues", () => {
  const cues = (text: string) => personalInputPieces(text).filter((p) => p.cue).map((p) => p.text);

  it.each([
    ["Your order number is [Your order number].", ["[Your order number]"]],
    ["[see above] is not a cue", []],
    ["[say your name] and [PROVIDE the date]", ["[say your name]", "[PROVIDE the date]"]],
    ["[Needs checking] [Need: id]", ["[Needs checking]", "[Need: id]"]],
    ["a cue word must be whole: [Yours truly] [Additional] [Statement]", []],
    ["the word must follow the bracket: [ Your id]", []],
    ["no closing bracket: [Your id", []],
    ["up to the first closing bracket: [Add x] y]", ["[Add x]"]],
    ["[Insert] [Fill it] [Replace] [Give] [Mention] [State] [Personal note]", ["[Insert]", "[Fill it]", "[Replace]", "[Give]", "[Mention]", "[State]", "[Personal note]"]],
  ])("%s", (text, expected) => {
    expect(cues(text)).toEqual(expected);
  });

  it("keeps every character, in order", () => {
    const text = "Hi [Say your name], call [Your number] today.";
    const pieces = personalInputPieces(text);
    expect(pieces.map((p) => p.text).join("")).toBe(text);
    expect(pieces).toEqual([
      { text: "Hi ", cue: false },
      { text: "[Say your name]", cue: true },
      { text: ", call ", cue: false },
      { text: "[Your number]", cue: true },
      { text: " today.", cue: false },
    ]);
  });
});
