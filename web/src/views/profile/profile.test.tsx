import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { refuseWrites } from "../../test/fullStorage";
import { renderWithStore } from "../../test/renderWithStore";
import { provideViewFeatures } from "../features";
import { ProfileView } from "./ProfileView";
import { InterviewDetailsView } from "./InterviewDetailsView";
import { supportDraftLink } from "./supportDraft";
import { SupportView } from "./SupportView";

let restoreFeatures = () => {};
beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  restoreFeatures();
  vi.restoreAllMocks();
});


describe("support e-mail draft", () => {
  const form = { name: "Ana María", replyEmail: "ana+1@example.com", subject: "", message: "Line one\nLine two & more?" };
  it.each([
    ["address with its at sign", "help@parlivo.example", form, "mailto:help%40parlivo.example?subject="],
    ["default subject", "a@b.c", form, "?subject=Parlivo%20AI%20support%20request&"],
    ["typed subject", "a@b.c", { ...form, subject: "Crash #2 / 50%" }, "?subject=Crash%20%232%20%2F%2050%25&"],
    [
      "body lines and UTF-8",
      "a@b.c",
      form,
      "&body=Name%3A%20Ana%20Mar%C3%ADa%0AReply%20email%3A%20ana%2B1%40example.com%0A%0ALine%20one%0ALine%20two%20%26%20more%3F",
    ],
    ["characters kept as they are", "a@b.c", { ...form, subject: "-_.!~*'()" }, "?subject=-_.!~*'()&"],
  ])("%s", (_name, inbox, fields, part) => {
    expect(supportDraftLink(inbox, fields)).toContain(part);
  });

  it("is offered only with an inbox", () => {
    localStorage.setItem("kq4_support_email", "");
    const { unmount } = renderWithStore(<SupportView />);
    expect((screen.getByRole("button", { name: /Support email not configured/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/The support inbox has not been set up yet/)).toBeTruthy();
    unmount();
    localStorage.setItem("kq4_support_email", "help@parlivo.example");
    renderWithStore(<SupportView />);
    fireEvent.change(screen.getByPlaceholderText("How can we help?"), { target: { value: "Crash" } });
    expect(screen.getByRole("link", { name: /Open email draft/ }).getAttribute("href")).toMatch(/^mailto:help%40parlivo\.example\?/);
    expect(screen.getByRole("link", { name: /Open email draft/ }).getAttribute("href")).toContain("?subject=Crash&");
    expect(screen.getByText("Your email app will address this draft to help@parlivo.example.")).toBeTruthy();
  });
});

describe("profile", () => {
  it("saves as typed, shows Not added for empty fields, and Cancel restores what is stored", () => {
    localStorage.setItem("kq4_profile_first", "Ada");
    const { store } = renderWithStore(<ProfileView />);
    expect(screen.getAllByText("Not added")).toHaveLength(3);
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    fireEvent.change(screen.getByPlaceholderText("First name"), { target: { value: "Grace" } });
    // Prompts read the store's profile: an unsaved edit must not reach them.
    expect(store.getState().userProfile.firstName).toBe("Ada");
    expect(localStorage.getItem("kq4_profile_first")).toBe("Ada");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(store.getState().userProfile.firstName).toBe("Ada");
    expect(screen.getByText("Ada", { selector: "strong" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    fireEvent.change(screen.getByPlaceholderText("First name"), { target: { value: "" } });
    fireEvent.change(screen.getByPlaceholderText("Phone number"), { target: { value: " 555 " } });
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    expect(localStorage.getItem("kq4_profile_first")).toBe("");
    expect(localStorage.getItem("kq4_profile_phone")).toBe(" 555 ");
    expect(store.getState().userProfile).toEqual({ firstName: "", lastName: "", email: "", phone: " 555 " });
    expect(store.getState().status).toBe("Profile saved");
    expect(screen.getAllByText("Not added")).toHaveLength(3);
  });

  it("with storage full, says the profile was not saved, keeps the form, and leaves the stored profile whole", () => {
    localStorage.setItem("kq4_profile_first", "Ada");
    localStorage.setItem("kq4_profile_last", "Lovelace");
    const { store } = renderWithStore(<ProfileView />, { state: { status: "Desktop foundation ready" } });
    fireEvent.click(screen.getByRole("button", { name: "Edit profile" }));
    fireEvent.change(screen.getByPlaceholderText("First name"), { target: { value: "Grace" } });
    fireEvent.change(screen.getByPlaceholderText("Last name"), { target: { value: "Hopper" } });
    refuseWrites("kq4_profile_last");
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    expect(store.getState().status).toBe("Profile was not saved on this device.");
    expect((screen.getByPlaceholderText("First name") as HTMLInputElement).value).toBe("Grace");
    expect(store.getState().userProfile).toEqual({ firstName: "Ada", lastName: "Lovelace", email: "", phone: "" });
    // What a restart reads: the earlier profile, not half of the new one.
    expect(localStorage.getItem("kq4_profile_first")).toBe("Ada");
    expect(localStorage.getItem("kq4_profile_last")).toBe("Lovelace");
    vi.restoreAllMocks();
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    expect(store.getState().status).toBe("Profile saved");
    expect(localStorage.getItem("kq4_profile_last")).toBe("Hopper");
    expect(screen.getByText("Hopper", { selector: "strong" })).toBeTruthy();
  });
});

describe("interview details", () => {
  it("imports a resume, reports its length, and keeps the resume when reading fails", async () => {
    let failing = false;
    restoreFeatures = provideViewFeatures({
      extractFileText: async (file) => {
        if (failing) throw new Error("This PDF has no selectable text.");
        return `${file.name} text `.repeat(1000);
      },
    });
    localStorage.setItem("kq4_interview_resume", "old");
    const { store } = renderWithStore(<InterviewDetailsView />);
    const resume = screen.getByPlaceholderText("Upload a resume or paste its text here…") as HTMLTextAreaElement;
    expect(resume.value).toBe("old");
    const chooser = document.querySelector("input[type=file]") as HTMLInputElement;
    const file = new File(["x"], "cv.txt", { type: "text/plain" });
    await act(async () => fireEvent.change(chooser, { target: { files: [file] } }));
    expect(store.getState().interviewProfile.resume).toBe("cv.txt text ".repeat(1000));
    expect(localStorage.getItem("kq4_interview_resume")).toBe("cv.txt text ".repeat(1000));
    expect(resume.value).toBe("cv.txt text ".repeat(1000));
    expect(screen.getByRole("status").textContent).toBe(`Imported cv.txt · ${(12000).toLocaleString()} characters`);
    expect(chooser.value).toBe("");
    failing = true;
    await act(async () => fireEvent.change(chooser, { target: { files: [file] } }));
    expect(store.getState().interviewProfile.resume).toBe("cv.txt text ".repeat(1000));
    expect(screen.getByRole("status").textContent).toBe("Error: This PDF has no selectable text.");
    expect(screen.getByText(/automatic suggestion while Ravirudor Aziduzara listens/)).toBeTruthy();
  });

  it("the latest upload is the resume, whichever read ends last; a resume storage refused is not called imported", async () => {
    const reads = new Map<string, (text: string) => void>();
    restoreFeatures = provideViewFeatures({ extractFileText: (file) => new Promise<string>((resolve) => reads.set(file.name, resolve)) });
    const { store } = renderWithStore(<InterviewDetailsView />);
    const chooser = () => document.querySelector("input[type=file]") as HTMLInputElement;
    await act(async () => fireEvent.change(chooser(), { target: { files: [new File(["x"], "old.pdf")] } }));
    await act(async () => fireEvent.change(chooser(), { target: { files: [new File(["x"], "new.pdf")] } }));
    await act(async () => reads.get("new.pdf")!("new resume"));
    await act(async () => reads.get("old.pdf")!("old resume"));
    expect(store.getState().interviewProfile.resume).toBe("new resume");
    expect(localStorage.getItem("kq4_interview_resume")).toBe("new resume");
    expect(screen.getByRole("status").textContent).toBe("Imported new.pdf · 10 characters");

    refuseWrites("kq4_interview_resume");
    await act(async () => fireEvent.change(chooser(), { target: { files: [new File(["x"], "big.pdf")] } }));
    await act(async () => reads.get("big.pdf")!("big resume"));
    expect(localStorage.getItem("kq4_interview_resume")).toBe("new resume");
    expect(store.getState().interviewProfile.resume).toBe("new resume");
    expect(screen.getByRole("status").textContent).toBe(
      "big.pdf could not be stored on this device (local storage refused it); the resume stays as it was.",
    );
  });

  it("keeps the import line's last text after the view is left, also for a read that ends while away", async () => {
    let finishRead = (_text: string) => {};
    restoreFeatures = provideViewFeatures({ extractFileText: () => new Promise<string>((resolve) => (finishRead = resolve)) });
    const first = renderWithStore(<InterviewDetailsView />);
    const chooser = () => document.querySelector("input[type=file]") as HTMLInputElement;
    await act(async () => fireEvent.change(chooser(), { target: { files: [new File(["x"], "resume.pdf")] } }));
    expect(screen.getByRole("status").textContent).toBe("Reading resume…");
    first.unmount();
    await act(async () => finishRead("r".repeat(12_340)));
    const { store } = renderWithStore(<InterviewDetailsView />, { state: first.store.getState() });
    expect(screen.getByRole("status").textContent).toBe(`Imported resume.pdf · ${(12_340).toLocaleString()} characters`);
    expect(store.getState().interviewProfile.resume).toHaveLength(12_340);
  });

  it("says how much of a long resume or job description the answers use, where it is imported and edited", async () => {
    restoreFeatures = provideViewFeatures({ extractFileText: async () => "r".repeat(4_275) });
    renderWithStore(<InterviewDetailsView />);
    const notes = () => Array.from(document.querySelectorAll(".prompt-limit-note")).map((note) => note.textContent);
    expect(notes()).toEqual([]);
    const chooser = document.querySelector("input[type=file]") as HTMLInputElement;
    await act(async () => fireEvent.change(chooser, { target: { files: [new File(["x"], "cv.pdf")] } }));
    expect(screen.getByRole("status").textContent).toBe(`Imported cv.pdf · ${(4_275).toLocaleString()} characters`);
    expect(notes()).toEqual([
      `Answers use the first ${(3_500).toLocaleString()} of these ${(4_275).toLocaleString()} characters; the rest is not sent. Put what matters most for this role first.`,
    ]);
    const job = screen.getByPlaceholderText("Paste job requirements…");
    fireEvent.change(job, { target: { value: `  ${"j".repeat(1_800)}  ` } });
    expect(notes()).toHaveLength(1);
    fireEvent.change(job, { target: { value: "j".repeat(1_801) } });
    expect(notes()[0]).toBe(
      `Answers use the first ${(1_800).toLocaleString()} of these ${(1_801).toLocaleString()} characters; the rest is not sent. Put what matters most for this role first.`,
    );
  });
});
