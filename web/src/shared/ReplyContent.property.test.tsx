import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { elementPaths, hostileText, markupSnippets } from "../test/hostileText";
import { ReplyContent } from "./ReplyContent";
import { splitReplyParts } from "./replyText";

afterEach(cleanup);

const replyText = hostileText(["Agent note:", "Sources:", "Suggested script:", "[Your name]", "[Add", "]", "**"], 60);

// The component's own structure, class names included; a compact reply only changes the root's class.
const OWN_PATHS = new Set([
  "div.reply-content",
  "div.reply-content > section.reply-part.reply-script",
  "div.reply-content > section.reply-part.reply-guidance",
  "div.reply-content > section.reply-part.reply-source",
  ...["script", "guidance", "source"].flatMap((kind) => [
    `div.reply-content > section.reply-part.reply-${kind} > span.reply-label`,
    `div.reply-content > section.reply-part.reply-${kind} > p`,
    `div.reply-content > section.reply-part.reply-${kind} > p > strong.personal-input-flag`,
  ]),
]);

describe("ReplyContent on arbitrary replies", () => {
  it("renders only its own elements, each part's text character for character", () => {
    fc.assert(
      fc.property(replyText, (reply) => {
        cleanup();
        const { container } = render(<ReplyContent text={reply} />);
        for (const path of elementPaths(container)) expect(OWN_PATHS).toContain(path);
        const parts = splitReplyParts(reply);
        const sections = container.querySelectorAll("section");
        expect(sections).toHaveLength(parts.length);
        parts.forEach((part, i) => {
          expect(sections[i].querySelector(".reply-label")?.textContent).toBe(part.label);
          expect(sections[i].querySelector("p")?.textContent).toBe(part.text);
        });
      }),
      { numRuns: 200 },
    );
  });

  it.each(markupSnippets)("shows %j as written, beside a cue and under a label", (snippet) => {
    const reply = `${snippet} [Your ${snippet}]\n\nAgent note: ${snippet}`;
    const { container } = render(<ReplyContent text={reply} compact />);
    expect(container.querySelector("img, script, svg, iframe, b, i")).toBeNull();
    expect([...container.querySelectorAll("p")].map((p) => p.textContent)).toEqual([`${snippet} [Your ${snippet}]`, snippet]);
  });
});
