// The only module that touches window.__native, the bridge the desktop shell
// injects into its own pages. Without it (a plain browser) the page runs in
// preview mode: commands reject and events never arrive.

export type WindowLabel = "main" | "coach";

export interface NativeBridge {
  readonly label: WindowLabel;
  invoke(command: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emitTo(label: WindowLabel, event: string, payload: unknown): Promise<void>;
  startDragging(): void;
}

declare global {
  interface Window {
    __native?: NativeBridge;
  }
}

export const PREVIEW_MODE_ERROR = "The desktop program is not running.";

function native(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__native;
}

export function hasNative(): boolean {
  return native() !== undefined;
}

/** The window this page is in: the shell's label, else the page address. */
export function currentWindowLabel(): WindowLabel {
  const bridge = native();
  if (bridge) return bridge.label;
  const param = new URLSearchParams(window.location.search).get("window");
  return param === "coach" ? "coach" : "main";
}

/**
 * Runs a native command. Resolves with its JSON reply; rejects with the
 * command's error text (a string) or, in preview mode, PREVIEW_MODE_ERROR.
 */
export function invoke<T = unknown>(command: string, args: object = {}): Promise<T> {
  const bridge = native();
  if (!bridge) return Promise.reject(PREVIEW_MODE_ERROR);
  return bridge.invoke(command, args) as Promise<T>;
}

/** Subscribes to a native or window event; returns the unsubscribe function. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const bridge = native();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (payload: unknown) => void);
}

export function emitTo(label: WindowLabel, event: string, payload: unknown = {}): Promise<void> {
  const bridge = native();
  if (!bridge) return Promise.reject(PREVIEW_MODE_ERROR);
  return bridge.emitTo(label, event, payload);
}

/** Begins moving the window from the current mouse press (frameless title bars). */
export function startDragging(): void {
  native()?.startDragging();
}

/**
 * True for the dispatcher's refusal of a call it could not run (an unknown
 * command, a missing or ill-typed argument): a fault of the program, whose
 * text is not for the user.
 */
export function isRefusal(error: unknown): boolean {
  return typeof error === "string" && (/^invalid args `[^`]*` for command `[^`]*`: /.test(error) || /^Command .* not found$/s.test(error));
}

/** Display text of a rejection: a command's own text, else "Error: " + message. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `Error: ${error.message}`;
  return `Error: ${String(error)}`;
}

/** A rejection's message as a sentence for the user: no "Error: " prefix. */
export function plainErrorText(error: unknown): string {
  if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
  return errorText(error);
}
