import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { KeyState } from "../../state/frame";
import { chooseOption } from "../../test/fancySelect";
import { installFakeNative, type FakeHandler } from "../../test/fakeNative";
import { refuseWrites } from "../../test/fullStorage";
import { useAppState } from "../../state/AppStoreContext";
import { renderWithStore } from "../../test/renderWithStore";
import { developerAccessCode } from "../buildConfig";
import { provideViewFeatures } from "../features";
import { AiConnectionPanel } from "./AiConnectionPanel";
import { blankReplyError, replyText, saveRefusal } from "./aiConnection";
import { postChat, type ChatReply, type PostChat } from "./chatPost";
import { selectStatusFailed } from "../../state/appState";
import { SettingsView } from "./SettingsView";

const ok = (body: unknown, status = 200): ChatReply => ({ status, statusText: "OK", body: JSON.stringify(body) });

describe("connection test reply", () => {
  it.each([
    ["string content", { choices: [{ message: { content: " CONNECTION OK " } }] }, " CONNECTION OK "],
    ["list of parts", { choices: [{ message: { content: ["CONNECTION", { text: "OK" }, { content: "!" }, { image: 1 }] } }] }, "CONNECTION\nOK\n!"],
    ["refusal", { choices: [{ message: { content: null, refusal: "I cannot" } }] }, "I cannot"],
    ["nothing", { choices: [] }, ""],
    ["not an object", null, ""],
  ])("%s", (_name, data, text) => {
    expect(replyText(data)).toBe(text);
  });

  it("names the finish reason, the fields and reasoning when no text came back", () => {
    expect(blankReplyError(200, { id: "x", choices: [{ finish_reason: "length", message: { content: "", reasoning: "..." } }] })).toBe(
      "HTTP 200; finish_reason=length; response fields=id, choices. The provider returned reasoning but no user-facing content. Try a standard chat model or increase completion-token allowance.",
    );
    expect(blankReplyError(200, {})).toBe(
      "HTTP 200; finish_reason=unknown; response fields=none. The provider returned no text content. Try a standard chat model or increase completion-token allowance.",
    );
  });

  it.each([
    ["endpoint without model", "https://x/v1/chat/completions", "", "", false, "Enter both the endpoint URL and model name, or leave both blank to save only the API key."],
    ["model without endpoint", " ", "m", "k", false, "Enter both the endpoint URL and model name, or leave both blank to save only the API key."],
    ["nothing at all", "", "", " ", false, "Enter an endpoint and model, or enter an API key to save."],
    ["nothing but a saved key", "", "", "", true, null],
    ["only a key", "", "", "gsk_1", false, null],
  ])("save refusal: %s", (_name, endpoint, model, key, keySaved, refusal) => {
    expect(saveRefusal({ mode: "compatible", endpoint, model, key }, keySaved)).toBe(refusal);
  });
});

let restoreFeatures = () => {};

function renderPanel(post: PostChat, keyState: Partial<KeyState> = {}) {
  restoreFeatures = provideViewFeatures({ post });
  return renderWithStore(<AiConnectionPanel confirm={() => true} />, { state: keyState });
}

const type = (placeholder: string, value: string) => fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });
const press = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const feedbackText = () => document.querySelector(".connection-feedback")?.textContent ?? "";
const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  restoreFeatures();
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete window.__native;
});

function keyring(handlers: Record<string, FakeHandler> = {}) {
  let stored: string | null = null;
  return installFakeNative("main", {
    save_api_key: ({ apiKey }) => {
      stored = apiKey as string;
      return null;
    },
    get_api_key: () => stored,
    clear_api_key: () => {
      stored = null;
      return null;
    },
    ...handlers,
  });
}

describe("AI connection panel", () => {
  it("refuses half a connection and stores nothing", async () => {
    keyring();
    renderPanel(vi.fn());
    type("https://api.openai.com/v1/chat/completions", "https://llm.example/v1/chat/completions");
    localStorage.removeItem("kq4_ai_endpoint");
    press("Save connection settings");
    await flush();
    expect(feedbackText()).toBe("! Enter both the endpoint URL and model name, or leave both blank to save only the API key.");
    expect(localStorage.getItem("kq4_ai_mode")).toBeNull();
  });

  it("saves only a key, removing endpoint and model, and reads it back from the keyring", async () => {
    const fake = keyring();
    localStorage.setItem("kq4_ai_endpoint", "");
    const { store } = renderPanel(vi.fn());
    type("Enter your provider API key", " gsk_abc ");
    press("Save connection settings");
    await flush();
    expect(fake.calls.map((c) => c.command)).toEqual(["save_api_key", "get_api_key"]);
    expect(localStorage.getItem("kq4_ai_endpoint")).toBeNull();
    expect(localStorage.getItem("kq4_ai_mode")).toBe("compatible");
    expect(feedbackText()).toContain("Your API key is stored in the system keyring");
    expect(screen.getByText("API KEY · SAVED SECURELY")).toBeTruthy();
    expect(store.getState()).toMatchObject({ apiKey: " gsk_abc ", savedKey: "gsk_abc", keySaved: true });
  });

  it("fails the save when the keyring gives back another key", async () => {
    keyring({ get_api_key: () => "something else" });
    const { store } = renderPanel(vi.fn());
    type("Enter your provider API key", "gsk_abc");
    press("Save connection settings");
    await flush();
    expect(feedbackText()).toBe("! Settings were not saved: Error: The key could not be verified in the system keyring.");
    expect(store.getState().banner).toBe("Could not save AI connection settings: Error: The key could not be verified in the system keyring.");
    expect(store.getState().keySaved).toBe(false);

    // The save that then succeeds ends its banner.
    keyring();
    press("Save connection settings");
    await flush();
    expect(store.getState()).toMatchObject({ keySaved: true, banner: "" });
  });

  it("a key typed while an earlier save is under way is not shown as saved", async () => {
    let finishSave = () => {};
    let stored: string | null = null;
    keyring({
      save_api_key: ({ apiKey }) =>
        new Promise((resolve) => {
          finishSave = () => {
            stored = apiKey as string;
            resolve(null);
          };
        }),
      get_api_key: () => stored,
    });
    const { store } = renderPanel(vi.fn());
    type("Enter your provider API key", "gsk_first");
    press("Save connection settings");
    await flush();
    type("Enter your provider API key", "gsk_second");
    finishSave();
    await flush();
    expect(stored).toBe("gsk_first");
    expect(screen.queryByText("API KEY · SAVED SECURELY")).toBeNull();
    expect(store.getState()).toMatchObject({ apiKey: "gsk_second", savedKey: "gsk_first", keySaved: false });
  });

  it.each([
    ["a key typed", "gsk_new", "", "AI connection settings saved. API key is stored securely in the system keyring."],
    ["an earlier key in the keyring", "", "gsk_old", "AI connection settings saved. API key is stored securely in the system keyring."],
    ["no key anywhere", "", "", "AI connection settings saved."],
  ])("the status after saving names a stored key only when one is: %s", async (_name, typed, saved, status) => {
    keyring(saved ? { get_api_key: () => saved } : {});
    const { store } = renderPanel(vi.fn(), saved ? { apiKey: saved, savedKey: saved, keySaved: true } : {});
    type("https://api.openai.com/v1/chat/completions", "http://127.0.0.1:11434/v1/chat/completions");
    type("Your provider's model ID", "qwen2.5:1.5b");
    if (typed) type("Enter your provider API key", typed);
    press("Save connection settings");
    await flush();
    expect(store.getState().status).toBe(status);
  });

  it("with storage full, the connection is not reported saved", async () => {
    keyring();
    const { store } = renderPanel(vi.fn());
    type("https://api.openai.com/v1/chat/completions", "http://127.0.0.1:11434/v1/chat/completions");
    type("Your provider's model ID", "qwen2.5:1.5b");
    refuseWrites("kq4_ai_mode");
    press("Save connection settings");
    await flush();
    expect(feedbackText()).toMatch(/^! Settings were not saved: /);
    expect(store.getState().status).not.toMatch(/saved/);
  });

  async function runTest(post: PostChat) {
    const rendered = renderPanel(post, { apiKey: "k", keySaved: true, savedKey: "k" });
    type("https://api.openai.com/v1/chat/completions", " https://openrouter.ai/api/v1/chat/completions ");
    type("Your provider's model ID", "m1");
    press("Test AI connection");
    return rendered;
  }

  it("tests with the fixed prompt and quotes the answer", async () => {
    keyring();
    const post = vi.fn<PostChat>(async () => ok({ choices: [{ message: { content: [{ text: "CONNECTION OK" }] } }] }));
    const { store } = await runTest(post);
    await flush();
    expect(post.mock.calls[0][0]).toMatchObject({
      endpoint: "https://openrouter.ai/api/v1/chat/completions",
      apiKey: "k",
      body: { model: "m1", temperature: 0, max_completion_tokens: 128, messages: [{ role: "user", content: "Reply with exactly: CONNECTION OK" }] },
    });
    expect(feedbackText()).toBe("✓ Connection successful. Model responded: “CONNECTION OK”");
    expect(store.getState().status).toBe("AI connection test succeeded");
    expect(selectStatusFailed(store.getState())).toBe(false);
  });

  it.each([
    ["a refusal with its body", ok({ error: "bad key" }, 401), "! Connection test failed: Error: Provider returned HTTP 401: {\"error\":\"bad key\"}"],
    ["an empty refusal body", { status: 503, statusText: "Service Unavailable", body: "" }, "! Connection test failed: Error: Provider returned HTTP 503: Service Unavailable"],
    [
      "a reasoning model out of tokens",
      ok({ choices: [{ finish_reason: "length", message: { content: "", reasoning: "thinking" } }] }),
      "! Connection test failed: Error: HTTP 200; finish_reason=length; response fields=choices. The provider returned reasoning but no user-facing content. Try a standard chat model or increase completion-token allowance.",
    ],
  ])("reports %s beside the failed status dot", async (_name, reply, text) => {
    keyring();
    const { store } = await runTest(async () => reply);
    await flush();
    expect(feedbackText()).toBe(text);
    expect(store.getState().status).toBe("AI connection test failed");
    expect(selectStatusFailed(store.getState())).toBe(true);
  });

  it("names an endpoint outside the security policy at the field and in the test, and sends nothing", async () => {
    keyring();
    const post = vi.fn<PostChat>(async () => {
      throw new TypeError("Load failed");
    });
    const { store } = renderPanel(post, { apiKey: "k", keySaved: true, savedKey: "k" });
    const outside = "http://127.0.0.1:8080 is not among the services Parlivo AI may reach, so requests to it fail. It may reach only: ";
    type("https://api.openai.com/v1/chat/completions", "http://127.0.0.1:8080/v1/chat/completions");
    type("Your provider's model ID", "m1");
    expect(screen.getByRole("note").textContent).toContain(outside);
    expect(screen.getByRole("note").textContent).toContain("http://127.0.0.1:11434");
    press("Test AI connection");
    await flush();
    expect(post).not.toHaveBeenCalled();
    expect(feedbackText().startsWith(`! Connection test failed: ${outside}`)).toBe(true);
    expect(store.getState().status).toBe("AI connection test failed");
    // A service the policy admits takes the note away.
    type("https://api.openai.com/v1/chat/completions", "http://localhost:11434/v1/chat/completions");
    expect(screen.queryByRole("note")).toBeNull();
  });

  it.each([
    ["the local type with no key", "ollama", "http://127.0.0.1:11434/v1/chat/completions", "m1", null],
    ["a loopback endpoint with no key", "compatible", "http://localhost:11434/v1/chat/completions", "m1", null],
    ["a cloud endpoint with no key", "compatible", "https://api.openai.com/v1/chat/completions", "m1", "! Enter the endpoint, model and API key before testing the connection."],
    ["the local type with no model", "ollama", "http://127.0.0.1:11434/v1/chat/completions", " ", "! Enter the endpoint and model before testing the connection."],
  ])("tests %s", async (_name, mode, endpoint, model, refusal) => {
    keyring();
    localStorage.setItem("kq4_ai_mode", mode);
    const post = vi.fn<PostChat>(async () => ok({ choices: [{ message: { content: "CONNECTION OK" } }] }));
    renderPanel(post);
    fireEvent.change(screen.getAllByRole("textbox")[0], { target: { value: endpoint } });
    fireEvent.change(screen.getAllByRole("textbox")[1], { target: { value: model } });
    press("Test AI connection");
    await flush();
    if (refusal) {
      expect(feedbackText()).toBe(refusal);
      expect(post).not.toHaveBeenCalled();
    } else {
      expect(post.mock.calls[0][0]).toMatchObject({ endpoint, apiKey: "" });
      expect(feedbackText()).toBe("✓ Connection successful. Model responded: “CONNECTION OK”");
    }
  });

  it("a request without a key carries no Authorization header", async () => {
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response("{}", { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    try {
      for (const apiKey of ["", "k"]) {
        await postChat({ endpoint: "http://127.0.0.1:11434/v1/chat/completions", apiKey, body: {}, signal: new AbortController().signal });
      }
    } finally {
      vi.unstubAllGlobals();
    }
    expect(fetch.mock.calls.map(([, init]) => (init.headers as Record<string, string>).Authorization)).toEqual([undefined, "Bearer k"]);
  });

  it("gives up after 20 seconds", async () => {
    keyring();
    const { store } = await runTest(
      ({ signal }) =>
        new Promise((_resolve, reject) => signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))),
    );
    await flush(19_999);
    expect(screen.getByRole("button", { name: /Testing…/ })).toBeTruthy();
    await flush(1);
    expect(feedbackText()).toBe("! Connection test failed: Connection test timed out after 20 seconds.");
    expect(store.getState().status).toBe("AI connection test failed");
  });

  it("asks for the saved key before clearing, inside its dialog", async () => {
    const fake = keyring();
    localStorage.setItem("kq4_ai_endpoint", "https://llm.example/v1/chat/completions");
    localStorage.setItem("kq4_ai_mode", "ollama");
    const { store } = renderPanel(vi.fn(), { apiKey: "gsk_saved", keySaved: true, savedKey: "gsk_saved" });
    press("Clear connection");
    const dialog = screen.getByRole("dialog", { name: "Clear AI connection?" });
    const input = screen.getByPlaceholderText("Current saved API key");
    expect(input.getAttribute("autocomplete")).toBe("off");
    expect((screen.getByRole("button", { name: "Confirm and clear" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(input, { target: { value: "gsk_wrong" } });
    press("Confirm and clear");
    await flush();
    expect(dialog.textContent).toContain("! Enter the current API key to confirm this change.");
    expect(fake.calls.map((c) => c.command)).not.toContain("clear_api_key");
    fireEvent.change(input, { target: { value: "gsk_saved" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await flush();
    expect(fake.calls.map((c) => c.command)).toContain("clear_api_key");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem("kq4_ai_endpoint")).toBeNull();
    expect(localStorage.getItem("kq4_ai_mode")).toBe("ollama");
    expect(feedbackText()).toBe("✓ Connection settings and the saved API key were removed from this device.");
    expect(store.getState()).toMatchObject({ apiKey: "", keySaved: false, savedKey: "" });
  });
});

describe("the AI connection panel left and opened again", () => {
  /** The panel only while Settings is the view, as the window shows it. */
  function WhileSettings() {
    return useAppState((state) => state.view) === "settings" ? <AiConnectionPanel confirm={() => true} /> : null;
  }

  it.each([
    ["a connection test", "Test AI connection", /Testing…/, "✓ Connection successful. Model responded: “CONNECTION OK”"],
    ["a save", "Save connection settings", /Saving…/, "✓ Settings saved. Your API key is stored in the system keyring and will be available next time you open Parlivo AI."],
  ])("%s still running keeps all three buttons disabled until it ends", async (_name, button, working, outcome) => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    keyring({ get_api_key: async () => (await held, "k") });
    const post: PostChat = async () => (await held, ok({ choices: [{ message: { content: "CONNECTION OK" } }] }));
    restoreFeatures = provideViewFeatures({ post });
    const { frame } = renderWithStore(<WhileSettings />, { state: { view: "settings", apiKey: "k", keySaved: false } });
    type("https://api.openai.com/v1/chat/completions", "https://openrouter.ai/api/v1/chat/completions");
    type("Your provider's model ID", "m1");
    press(button);
    await flush();
    act(() => frame.navigate("about"));
    act(() => frame.navigate("settings"));
    const buttons = () => screen.getAllByRole("button").filter((b) => /Save connection|Saving|Test AI|Testing|Clear connection/.test(b.textContent ?? ""));
    expect(buttons().map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true, true]);
    expect(screen.getByRole("button", { name: working })).toBeTruthy();
    release();
    await flush();
    expect(buttons().map((b) => (b as HTMLButtonElement).disabled)).toEqual([false, false, false]);
    expect(feedbackText()).toBe(outcome);
  });
});

describe("developer settings", () => {
  it("unlocks with the build's access code, blanks ignored, and locks again", () => {
    const { store } = renderWithStore(<SettingsView />);
    press("Unlock with password");
    const code = screen.getByPlaceholderText("Enter developer password");
    expect(code.getAttribute("maxlength")).toBe("12");
    expect(code.getAttribute("autocomplete")).toBe("off");
    fireEvent.change(code, { target: { value: "000000" } });
    press("Unlock settings");
    expect(screen.getByRole("alert").textContent).toBe("That password is not correct.");
    fireEvent.change(code, { target: { value: ` ${developerAccessCode} ` } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.keyDown(code, { key: "Enter" });
    expect(screen.getByRole("heading", { name: "AI processing" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: /Support email address/ })).toBeTruthy();
    expect(store.getState().developerMode).toBe(true);
    press("Lock settings");
    expect(screen.queryByRole("heading", { name: "AI processing" })).toBeNull();
    expect(store.getState().developerMode).toBe(false);
  });
});

describe("AI connection state of the window", () => {
  it.each([
    ["a saved key fills the field", () => "gsk_saved", "gsk_saved", "API KEY · SAVED SECURELY", ""],
    ["no saved key leaves it empty", () => null, "", "API KEY (OPTIONAL FOR LOCAL ENDPOINTS)", ""],
    [
      "a keyring failure is shown as the feedback",
      () => {
        throw "the keyring is locked";
      },
      "",
      "API KEY (OPTIONAL FOR LOCAL ENDPOINTS)",
      "! Could not read the saved API key from the system keyring: the keyring is locked",
    ],
  ])("at start, %s", async (_name, getApiKey, field, label, feedback) => {
    keyring({ get_api_key: getApiKey });
    const { frame } = renderWithStore(<SettingsView />, { state: { developerMode: true } });
    const unmount = frame.mount();
    await flush();
    expect((screen.getByPlaceholderText("Enter your provider API key") as HTMLInputElement).value).toBe(field);
    expect(screen.getByText(label)).toBeTruthy();
    expect(feedbackText()).toBe(feedback);
    unmount();
  });

  it("a provider choice is saved as the native settings; a refusal goes to the banner", async () => {
    vi.useRealTimers();
    let refuse = false;
    const fake = keyring({
      save_settings: () => {
        if (refuse) throw "database is locked";
        return null;
      },
    });
    const { store } = renderWithStore(<SettingsView />, { state: { developerMode: true } });
    await chooseOption("AI reasoning provider", "Groq");
    expect(fake.calls.find((c) => c.command === "save_settings")?.args).toEqual({
      settings: { ai_provider: "groq", speech_provider: "flexible", processing_mode: "cloud" },
    });
    expect(store.getState().status).toBe("Settings saved");
    refuse = true;
    await chooseOption("Speech-to-text provider", "Deepgram");
    expect(store.getState().banner).toBe("database is locked");
    // The next save stores the whole object, so its success ends the banner.
    refuse = false;
    await chooseOption("AI reasoning provider", "OpenAI");
    expect(store.getState()).toMatchObject({ status: "Settings saved", banner: "" });
  });
});
