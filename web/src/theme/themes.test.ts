import { describe, expect, it } from "vitest";
import { normalizeTheme, THEME_IDS } from "./themes";

describe("normalizeTheme", () => {
  it.each(THEME_IDS.map((id) => [id, id]))("keeps %s", (stored, expected) => {
    expect(normalizeTheme(stored)).toBe(expected);
  });

  it.each([
    ["teal-silver", "ice-teal"],
    ["light-ocean", "ice-teal"],
    ["burgundy-rose", "nude-mocha"],
    ["pink-quartz", "nude-mocha"],
    ["dark-titanium", "charcoal-red"],
    ["", "charcoal-red"],
    [null, "charcoal-red"],
    [undefined, "charcoal-red"],
    ["neon", "charcoal-red"],
    ["ICE-TEAL", "charcoal-red"],
    [" ice-teal", "charcoal-red"],
    ["constructor", "charcoal-red"],
    ["__proto__", "charcoal-red"],
  ])("maps %j to %s", (stored, expected) => {
    expect(normalizeTheme(stored)).toBe(expected);
  });
});
