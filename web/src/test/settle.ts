// Lets pending promises and due fake timers run inside act().
import { act } from "@testing-library/react";
import { vi } from "vitest";

export async function settle(ms = 0): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}
