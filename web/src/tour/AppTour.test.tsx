import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { AppTour } from "./AppTour";

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1020 });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 760 });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

function addTarget(name: string, rect: { left: number; top: number; width: number; height: number }) {
  const element = document.createElement("button");
  element.dataset.tour = name;
  element.getBoundingClientRect = () =>
    ({ ...rect, right: rect.left + rect.width, bottom: rect.top + rect.height, x: rect.left, y: rect.top }) as DOMRect;
  element.scrollIntoView = vi.fn();
  document.body.append(element);
  return element;
}

const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

function openTour(mode: "call-center" | "interview" = "call-center") {
  const navigate = vi.fn();
  const close = vi.fn();
  render(<AppTour mode={mode} navigate={navigate} close={close} />);
  return { navigate, close, card: () => screen.getByRole("dialog") };
}

describe("AppTour", () => {
  it("opens on the first step, centred, with the window dimmed", () => {
    const { navigate, card } = openTour();
    advance(300);
    expect(screen.getByRole("dialog", { name: "Welcome to Parlivo AI" })).toBeTruthy();
    expect(screen.getByText("APP TOUR · 1 OF 14")).toBeTruthy();
    expect(card().dataset.side).toBe("centre");
    expect(document.querySelector(".tour-dim")).not.toBeNull();
    expect(document.querySelector(".tour-spotlight")).toBeNull();
    expect(navigate).toHaveBeenCalledWith("dashboard");
    expect(screen.getByRole("button", { name: "Skip tour" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
  });

  // The "Call style" box of a 1020 × 760 window: a card of 250 pixels would fit below it, the drawn one does not.
  it("keeps a card taller than assumed inside the window", () => {
    const drawn = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get() {
        return (this as HTMLElement).classList.contains("tour-card") ? 330 : 0;
      },
    });
    try {
      addTarget("call-style", { left: 240, top: 380, width: 740, height: 110 });
      const { card } = openTour();
      for (let i = 0; i < 5; i++) fireEvent.click(screen.getByRole("button", { name: "Next" }));
      expect(screen.getByRole("dialog", { name: "Call style" })).toBeTruthy();
      advance(300);
      const top = parseFloat(card().style.top);
      expect(top).toBeGreaterThanOrEqual(12);
      expect(top + 330).toBeLessThanOrEqual(760 - 12);
    } finally {
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", drawn);
    }
  });

  it("points at a rendered target and follows it when it moves", () => {
    const target = addTarget("mode-call", { left: 300, top: 10, width: 120, height: 30 });
    const { card } = openTour();
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("APP TOUR · 2 OF 14")).toBeTruthy();
    advance(59);
    expect(document.querySelector(".tour-spotlight")).toBeNull();
    advance(1);
    const spotlight = document.querySelector<HTMLElement>(".tour-spotlight")!;
    expect([spotlight.style.left, spotlight.style.top, spotlight.style.width, spotlight.style.height]).toEqual([
      "294px",
      "4px",
      "132px",
      "42px",
    ]);
    expect(card().dataset.side).toBe("right");
    expect(card().style.left).toBe("440px");
    expect(target.scrollIntoView).toHaveBeenCalledWith({ block: "nearest", inline: "nearest", behavior: "smooth" });

    target.getBoundingClientRect = () => ({ left: 900, top: 700, right: 1000, bottom: 740 }) as DOMRect;
    advance(250);
    expect(card().dataset.side).toBe("left");
    expect(target.scrollIntoView).toHaveBeenCalledTimes(1);
  });

  it("centres the card when the step's target is not rendered", () => {
    const { card } = openTour("interview");
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    advance(600);
    expect(card().dataset.side).toBe("centre");
    expect(document.querySelector(".tour-dim")).not.toBeNull();
  });

  it("walks forward and back, and finishes on the last step", () => {
    const { navigate, close } = openTour("interview");
    for (let i = 1; i < 11; i++) fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("APP TOUR · 11 OF 11")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "About Parlivo" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByRole("dialog", { name: "Profile" })).toBeTruthy();
    // Only steps with a view navigate: the welcome, the dashboard and the interview start.
    expect(navigate.mock.calls).toEqual([["dashboard"], ["dashboard"], ["dashboard"]]);
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    fireEvent.click(screen.getByRole("button", { name: "Finish" }));
    expect(close).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("kq4_tutorial_disabled")).toBe("false");
  });

  it.each([
    ["Skip tour", true, "true"],
    ["Close tour", false, "false"],
  ])("%s stores the opt-out flag (checked: %s)", (button, check, stored) => {
    const { close } = openTour();
    const box = screen.getByRole("checkbox", { name: "Don't show this tour when I open the app" }) as HTMLInputElement;
    expect(box.checked).toBe(false);
    if (check) fireEvent.click(box);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(localStorage.getItem("kq4_tutorial_disabled")).toBe(stored);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("starts with the stored opt-out and can clear it", () => {
    localStorage.setItem("kq4_tutorial_disabled", "true");
    openTour();
    const box = screen.getByRole("checkbox") as HTMLInputElement;
    expect(box.checked).toBe(true);
    fireEvent.click(box);
    fireEvent.click(screen.getByRole("button", { name: "Skip tour" }));
    expect(localStorage.getItem("kq4_tutorial_disabled")).toBe("false");
  });

  it("stops following the target once closed", () => {
    const target = addTarget("mode-call", { left: 300, top: 10, width: 120, height: 30 });
    const measure = vi.spyOn(target, "getBoundingClientRect");
    openTour();
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    advance(60);
    expect(measure).toHaveBeenCalledTimes(1);
    cleanup();
    advance(1000);
    window.dispatchEvent(new Event("resize"));
    expect(measure).toHaveBeenCalledTimes(1);
  });
});
