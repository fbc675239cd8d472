// Frameless title bars: a primary-button press outside any button moves the window.
import type { MouseEvent } from "react";
import { startDragging } from "../platform/bridge";

export const dragRegion = { "data-drag-region": "" } as const;

export function dragWindowFromPress(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  if (event.target instanceof Element && event.target.closest("button")) return;
  startDragging();
}
