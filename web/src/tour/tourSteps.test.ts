import { describe, expect, it } from "vitest";
import { cardPlacement, stepsForMode, type TargetRect } from "./tourSteps";

const box = (left: number, top: number, width: number, height: number): TargetRect => ({
  left,
  top,
  right: left + width,
  bottom: top + height,
});

describe("stepsForMode", () => {
  it.each([
    ["call-center", 14, ["Start Duri Vizide", "Call History"], ["Start the mock interview", "Practice"]],
    ["interview", 11, ["Start the mock interview", "Interview details"], ["Active company profile", "Knowledge Base"]],
  ] as const)("%s has %i steps", (mode, count, has, lacks) => {
    const titles = stepsForMode(mode).map((s) => s.title);
    expect(titles).toHaveLength(count);
    expect(titles[0]).toBe("Welcome to Parlivo AI");
    expect(titles.at(-1)).toBe("About Parlivo");
    for (const title of has) expect(titles).toContain(title);
    for (const title of lacks) expect(titles).not.toContain(title);
  });
});

describe("cardPlacement in a 1020 × 760 window", () => {
  const W = 1020;
  const H = 760;
  it.each([
    ["no target: centred", null, { side: "centre", left: "calc(50% - 170px)", top: "calc(50% - 125px)" }],
    ["room on the right", box(20, 100, 150, 30), { side: "right", left: "190px", top: "100px" }],
    ["right, top clamped to the bottom margin", box(20, 700, 150, 30), { side: "right", left: "190px", top: "498px" }],
    ["right, top clamped to the top margin", box(20, 2, 150, 30), { side: "right", left: "190px", top: "12px" }],
    ["too wide for the right: below", box(600, 100, 100, 40), { side: "below", left: "600px", top: "160px" }],
    ["below, left clamped to the right margin", box(690, 100, 300, 40), { side: "below", left: "668px", top: "160px" }],
    ["near the right and bottom edges: left of it", box(900, 600, 100, 40), { side: "left", left: "540px", top: "498px" }],
    ["nothing fits beside: above", box(300, 600, 700, 40), { side: "above", left: "300px", top: "330px" }],
    ["above, never closer than 12 to the top", box(0, 100, 1020, 640), { side: "above", left: "12px", top: "12px" }],
  ])("%s", (_name, rect, expected) => {
    expect(cardPlacement(rect, W, H)).toEqual(expected);
  });

  it.each([
    ["below only when the drawn card fits", box(240, 380, 740, 110), 330, { side: "above", left: "240px", top: "30px" }],
    ["beside, top clamped by the drawn height", box(20, 700, 150, 30), 330, { side: "right", left: "190px", top: "418px" }],
  ])("a card drawn taller than assumed: %s", (_name, rect, drawnHeight, expected) => {
    expect(cardPlacement(rect, W, H, drawnHeight)).toEqual(expected);
  });

  it("fits on the right leaving out the spotlight's 6 pixels", () => {
    // right + 14 + 340 = 1019 < 1020: the card still goes right and ends 5 pixels past the window.
    const placed = cardPlacement(box(500, 100, 165, 30), W, H);
    expect(placed).toEqual({ side: "right", left: "685px", top: "100px" });
    expect(cardPlacement(box(500, 100, 166, 30), W, H).side).toBe("below");
  });
});
