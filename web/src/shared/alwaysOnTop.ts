// Keep-above for the window whose page asks. The shell replies whether it is
// in effect: false where the desktop gives windows no say in stacking (Wayland).
import { invoke } from "../platform/bridge";

export const ON_TOP_UNAVAILABLE = "Keeping windows on top is not available on this desktop (Wayland).";

/** Whether the window is now kept on top; rejects with the shell's error text. */
export async function setAlwaysOnTop(enabled: boolean): Promise<boolean> {
  const inEffect = await invoke("set_always_on_top", { enabled });
  return enabled && inEffect !== false;
}
