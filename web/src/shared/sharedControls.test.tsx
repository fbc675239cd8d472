import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FancySelect } from "./FancySelect";
import { ReplyContent } from "./ReplyContent";
import { RetrievalSources } from "./RetrievalSources";
import { splitReplyParts } from "./replyText";
import type { SourceChip } from "./types";

vi.mock("./replyText", async (importOriginal) => {
  const original = await importOriginal<typeof import("./replyText")>();
  return { ...original, splitReplyParts: vi.fn(original.splitReplyParts) };
});

afterEach(cleanup);

describe("ReplyContent", () => {
  it("shows each part as a labelled section with cues in bold", () => {
    const { container } = render(<ReplyContent text={"Your order is [Your order number].\n\nAgent note: be brief"} />);
    const sections = container.querySelectorAll("section");
    expect([...sections].map((s) => s.className)).toEqual(["reply-part reply-script", "reply-part reply-guidance"]);
    expect(sections[0].textContent).toBe("Suggested responseYour order is [Your order number].");
    expect(sections[1].textContent).toBe("Agent notebe brief");
    expect(container.querySelector(".personal-input-flag")?.textContent).toBe("[Your order number]");
    expect(container.firstElementChild?.className).toBe("reply-content");
  });

  it("marks the compact form and shows nothing for an empty reply", () => {
    const { container } = render(<ReplyContent text="" compact />);
    expect(container.firstElementChild?.className).toBe("reply-content compact");
    expect(container.firstElementChild?.childElementCount).toBe(0);
  });

  it("does not re-render while its reply stays the same", () => {
    const split = vi.mocked(splitReplyParts);
    split.mockClear();
    const view = (text: string, tick: number) => (
      <div data-tick={tick}>
        <ReplyContent text={text} compact />
      </div>
    );
    const { rerender } = render(view("Hello.", 0));
    for (let tick = 1; tick <= 5; tick++) rerender(view("Hello.", tick));
    expect(split).toHaveBeenCalledTimes(1);
    rerender(view("Goodbye.", 6));
    expect(split).toHaveBeenCalledTimes(2);
  });

  it("renders markup in a reply as plain text", () => {
    const hostile = '<img src=x onerror="window.__owned=1"><b>bold</b> [Your <i>name</i>]';
    const { container } = render(<ReplyContent text={hostile} />);
    expect(container.querySelector("img, b, i")).toBeNull();
    expect(container.querySelector("p")?.textContent).toBe(hostile);
    expect(container.querySelector(".personal-input-flag")?.textContent).toBe("[Your <i>name</i>]");
  });
});

describe("FancySelect", () => {
  const options = [
    { value: "general", label: "General" },
    { value: "sales", label: "Sales" },
  ];

  it.each([
    ["the matching option", options, "sales", "Sales"],
    ["the first option when none matches", options, "gone", "General"],
    ["a prompt when there are no options", [], "", "Choose an option"],
  ])("shows %s", (_name, opts, value, shown) => {
    render(<FancySelect label="Call style" options={opts} value={value} onChange={() => {}} />);
    expect(screen.getByRole("button", { name: "Call style" }).textContent).toBe(shown);
  });

  it("opens, marks the current option and reports a choice", async () => {
    const onChange = vi.fn();
    const { container } = render(
      <FancySelect label="Call style" options={options} value="general" onChange={onChange} className="style-select" />,
    );
    expect(container.firstElementChild?.className).toBe("fancy-select style-select");
    const trigger = screen.getByRole("button", { name: "Call style" });
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
    await userEvent.click(trigger);
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    const list = screen.getByRole("listbox", { name: "Call style" });
    expect(list.className).toBe("fancy-select-menu");
    const current = screen.getByRole("option", { name: /General/ });
    expect(current.className).toBe("selected");
    expect(current.textContent).toBe("General✓");
    await userEvent.click(screen.getByRole("option", { name: "Sales" }));
    expect(onChange).toHaveBeenCalledWith("sales");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it.each([
    ["a second click on the button", () => userEvent.click(screen.getByRole("button", { name: "Call style" }))],
    ["the Escape key", () => userEvent.keyboard("{Escape}")],
    ["a press outside", async () => void fireEvent.mouseDown(document.body)],
  ])("closes on %s without choosing", async (_name, act) => {
    const onChange = vi.fn();
    render(
      <div>
        <FancySelect label="Call style" options={options} value="general" onChange={onChange} />
      </div>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Call style" }));
    expect(screen.getByRole("listbox")).toBeTruthy();
    await act();
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });

  it("stays open when pressed inside the list", async () => {
    render(<FancySelect label="Call style" options={options} value="general" onChange={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "Call style" }));
    fireEvent.mouseDown(screen.getByRole("listbox"));
    expect(screen.getByRole("listbox")).toBeTruthy();
  });
});

describe("RetrievalSources", () => {
  it("shows nothing without sources", () => {
    const { container } = render(<RetrievalSources sources={[]} onOpenKnowledge={() => {}} />);
    expect(container.innerHTML).toBe("");
  });

  it("links only web addresses; every other source opens the knowledge", async () => {
    const sources: SourceChip[] = [
      { name: "Site", url: "https://example.test/faq", kind: "website" },
      { name: "Plain", url: "http://example.test/", kind: "website" },
      { name: "Script", url: "javascript:alert(1)", kind: "website" },
      { name: "Local", url: "file:///etc/passwd", kind: "file" },
      { name: "Word", url: "prices.docx", kind: "file" },
      { name: "Notes", url: null, kind: "knowledge" },
    ];
    const onOpen = vi.fn();
    const { container } = render(<RetrievalSources sources={sources} onOpenKnowledge={onOpen} />);
    expect(container.querySelector(".retrieval-sources strong")?.textContent).toBe("Sources used");

    const links = screen.getAllByRole("link");
    expect(links.map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
      ["Site", "https://example.test/faq"],
      ["Plain", "http://example.test/"],
    ]);
    for (const a of links) {
      expect(a.getAttribute("target")).toBe("_blank");
      expect(a.getAttribute("rel")).toBe("noopener noreferrer");
    }

    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(
      ["Script", "Local", "Word", "Notes"].map((n) => `${n} · open knowledge`),
    );
    await userEvent.click(buttons[0]);
    expect(onOpen).toHaveBeenCalledWith(sources[2]);
  });
});
