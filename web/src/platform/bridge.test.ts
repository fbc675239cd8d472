import { afterEach, describe, expect, it, vi } from "vitest";
import { currentWindowLabel, emitTo, errorText, hasNative, invoke, isRefusal, listen, PREVIEW_MODE_ERROR } from "./bridge";
import { installFakeNative } from "../test/fakeNative";
import { dispatcherRefusals } from "../test/nativeContract";

afterEach(() => {
  delete window.__native;
  window.history.replaceState(null, "", "/");
});

describe("bridge", () => {
  it("runs in preview mode without the native bridge", async () => {
    expect(hasNative()).toBe(false);
    await expect(invoke("list_companies")).rejects.toBe(PREVIEW_MODE_ERROR);
    await expect(emitTo("main", "coach-panel-closed")).rejects.toBe(PREVIEW_MODE_ERROR);
    expect(listen("x", () => {})).toBeTypeOf("function");
    window.history.replaceState(null, "", "/index.html?window=coach");
    expect(currentWindowLabel()).toBe("coach");
  });

  it("passes commands, replies, error texts and events through", async () => {
    const fake = installFakeNative("coach", {
      get_settings: () => ({ ai_provider: "flexible" }),
      delete_company: () => {
        throw "Cannot delete the starter company.";
      },
    });
    expect(currentWindowLabel()).toBe("coach");
    await expect(invoke("get_settings")).resolves.toEqual({ ai_provider: "flexible" });
    await expect(invoke("delete_company", { id: 1 })).rejects.toBe("Cannot delete the starter company.");
    expect(fake.calls).toEqual([
      { command: "get_settings", args: {} },
      { command: "delete_company", args: { id: 1 } },
    ]);
    const handler = vi.fn();
    const unlisten = listen("native-playback-status", handler);
    fake.emit("native-playback-status", "Listening");
    unlisten();
    fake.emit("native-playback-status", "again");
    expect(handler).toHaveBeenCalledExactlyOnceWith("Listening");
  });

  it.each([
    ["Command nosuch not found", "Command nosuch not found"],
    [new Error("boom"), "Error: boom"],
    [42, "Error: 42"],
  ])("shows %s as %s", (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it("tells the dispatcher's refusals from the commands' own failures", () => {
    for (const { refusal } of dispatcherRefusals) expect(isRefusal(refusal), refusal).toBe(true);
    for (const text of [
      "Computer playback capture is already running.",
      "Command list_companies is not built yet.",
      "The program is closing: the command did not run.",
      "Coach window not found",
      "invalid args",
    ]) {
      expect(isRefusal(text), text).toBe(false);
    }
    expect(isRefusal(new Error("Command x not found"))).toBe(false);
  });
});
