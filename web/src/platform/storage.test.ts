import { afterEach, describe, expect, it, vi } from "vitest";
import { onStorageError, readStoredFlag, readStoredJson, writeStored, writeStoredJson } from "./storage";

afterEach(() => localStorage.clear());

describe("storage", () => {
  it.each([
    ["absent", null, []],
    ["broken", "{oops", []],
    ["rejected shape", "{}", []],
    ["valid", "[1,2]", [1, 2]],
  ])("reads JSON that is %s", (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem("kq4_x", stored);
    expect(readStoredJson("kq4_x", [], Array.isArray)).toEqual(expected);
  });

  it("reads flags as exactly true", () => {
    for (const [stored, flag] of [["true", true], ["false", false], ["TRUE", false], ["1", false]] as const) {
      localStorage.setItem("kq4_flag", stored);
      expect(readStoredFlag("kq4_flag")).toBe(flag);
    }
  });

  it("reports a full storage instead of throwing", () => {
    const errors: string[] = [];
    const off = onStorageError((message) => errors.push(message));
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota exceeded", "QuotaExceededError");
    });
    expect(writeStoredJson("kq4_live_transcript", [])).toBe(false);
    expect(writeStored("kq4_theme", "dark")).toBe(false);
    off();
    expect(errors).toEqual([
      "Could not save kq4_live_transcript: quota exceeded",
      "Could not save kq4_theme: quota exceeded",
    ]);
  });
});
