import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { hostileText } from "../test/hostileText";
import { personalInputPieces, splitReplyParts, tidyReplyText } from "./replyText";

const LABELS = [
  "Suggested response", "Suggested script", "Spoken script", "Agent note", "Delivery tips", "Delivery tip",
  "Delivery guidance", "Coaching tips", "Coaching tip", "Coach tips", "Coach tip", "Sources",
];
const CUES = ["[Your name]", "[say the date]", "[Needs id]", "[Add", "]", "[Yours]", "[ Your id]"];
const replyText = hostileText([...LABELS.map((label) => `${label}:`), ...CUES, "**", "\n\n\n"], 60);

/** What section a label opens: its kind and the label shown. */
function expectedPart(label: string | null): { kind: string; label: string } {
  const lower = label?.toLowerCase() ?? "";
  if (lower === "sources") return { kind: "source", label: "Sources" };
  if (/note|tip|guidance/.test(lower)) return { kind: "guidance", label: label! };
  return { kind: "script", label: "Suggested response" };
}

const withoutSpace = (text: string) => text.replace(/\s+/gu, "");

describe("reply splitting on arbitrary text", () => {
  it("never throws; every part has a known kind and a trimmed, non-empty text", () => {
    fc.assert(
      fc.property(replyText, (reply) => {
        const tidy = tidyReplyText(reply);
        expect(tidy).toBe(tidy.trim());
        expect(tidy).not.toContain("**");
        for (const part of splitReplyParts(reply)) {
          expect(["script", "guidance", "source"]).toContain(part.kind);
          expect(part.text).not.toBe("");
          expect(part.text).toBe(part.text.trim());
        }
      }),
    );
  });

  it("gives each labelled body its own section and loses no character of it", () => {
    // Bodies hold no colon and no asterisk, so the only labels are the ones placed.
    const body = hostileText(["<b>", "[Your name]", "Sources", "note"]).map((text) => text.replace(/[:*]/gu, ""));
    const label = fc.tuple(fc.constantFrom(...LABELS), fc.constantFrom("upper", "lower", "as is"), fc.constantFrom(":", " :", ": ", "\t:\n"));
    const section = fc.tuple(fc.option(label, { nil: null }), body);
    fc.assert(
      fc.property(fc.array(section, { maxLength: 5 }), fc.constantFrom(" ", "\n", "\n\n", "\n\n\n\n"), (sections, gap) => {
        const placed = sections.map(([written, text], i) => {
          if (written === null && i > 0) return { label: null, written: "", text: "" };
          if (written === null) return { label: null, written: "", text };
          const [name, casing, colon] = written;
          const shown = casing === "upper" ? name.toUpperCase() : casing === "lower" ? name.toLowerCase() : name;
          return { label: shown, written: `${shown}${colon}`, text };
        });
        const reply = placed.map((p) => `${p.written}${p.text}`).join(gap);
        const expected = placed
          .filter((p) => p.text.trim() !== "")
          .map((p) => ({ ...expectedPart(p.label), text: withoutSpace(p.text) }));
        const parts = splitReplyParts(reply).map((part) => ({ ...part, text: withoutSpace(part.text) }));
        expect(parts).toEqual(expected);
      }),
    );
  });

  it("cuts a text into plain pieces and cues that join back to the text", () => {
    fc.assert(
      fc.property(replyText, (text) => {
        const pieces = personalInputPieces(text);
        expect(pieces.map((piece) => piece.text).join("")).toBe(text);
        for (const piece of pieces) {
          expect(piece.text).not.toBe("");
          if (piece.cue) expect(piece.text).toMatch(/^\[[^\]]*\]$/u);
        }
      }),
    );
  });
});
