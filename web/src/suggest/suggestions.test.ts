import { describe, expect, it } from "vitest";
import { createAppStore, raisedBanner } from "../state/appState";
import { suggestionEnv } from "./suggestions";

describe("a generation and the error banner", () => {
  it("a generation ends the banner an earlier generation raised, not another operation's", () => {
    const store = createAppStore();
    const env = suggestionEnv(store);
    store.setState((state) => raisedBanner(state, "Could not save call details: disk I/O error", { owner: "call-details:4" }));
    env.setBanner("");
    expect(store.getState().banner).toBe("Could not save call details: disk I/O error");

    env.setBanner("AI connection failed: Error: HTTP 500");
    expect(store.getState().banner).toBe("AI connection failed: Error: HTTP 500");
    env.setBanner("");
    expect(store.getState().banner).toBe("");
  });
});
