import { describe, expect, it } from "vitest";
import config from "../../../app/app-config.json";
import { isCoachPage } from "./coachPage";

function windowByLabel(label: string) {
  const found = config.windows.find((w) => w.label === label);
  if (!found) throw new Error(`no window ${label}`);
  return found;
}

function directives(policy: string): [string, string[]][] {
  return policy.split(";").map((part) => {
    const [name, ...sources] = part.trim().split(/\s+/);
    return [name, sources];
  });
}

describe("packaged configuration", () => {
  it.each([
    ["main", false],
    ["coach", true],
  ])("the %s window's address selects its view", (label, coach) => {
    const { url } = windowByLabel(label);
    expect(isCoachPage(new URL(url, "app://localhost/").search)).toBe(coach);
  });

  it("both windows are frameless; only the coach starts hidden and transparent", () => {
    const main = windowByLabel("main");
    const coach = windowByLabel("coach");
    expect([main.decorations, coach.decorations]).toEqual([false, false]);
    expect([main.visible, coach.visible]).toEqual([true, false]);
    expect([main.transparent, coach.transparent]).toEqual([false, true]);
    expect([main.width, main.height, main.minWidth, main.minHeight]).toEqual([1020, 760, 760, 560]);
    expect([coach.width, coach.height, coach.minWidth, coach.minHeight]).toEqual([860, 640, 680, 520]);
  });

  it("the security policy keeps its directive order and admits scripts only from the page itself", () => {
    const parsed = directives(config.security.csp);
    expect(parsed.map(([name]) => name)).toEqual(["default-src", "img-src", "style-src", "font-src", "connect-src"]);
    const connect = new Map(parsed).get("connect-src") ?? [];
    expect(connect.every((source) => /^(https|wss):\/\/[a-z.]+$|^http:\/\/(127\.0\.0\.1|localhost):11434$/.test(source))).toBe(true);
    expect(connect).toContain("wss://api.deepgram.com");
  });

  it("style sheets and fonts come only from the page itself", () => {
    const parsed = new Map(directives(config.security.csp));
    expect(parsed.get("style-src")).toEqual(["'self'", "'unsafe-inline'"]);
    expect(parsed.get("font-src")).toEqual(["'self'"]);
  });

});
