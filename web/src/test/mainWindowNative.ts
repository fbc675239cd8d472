// The fake bridge the main window needs to open: a ready company, its settings
// and the window commands; a test adds or replaces handlers.
import { installFakeNative, type FakeHandler, type FakeNative } from "./fakeNative";

export const READY_COMPANY = { id: 7, name: "Northwind Repairs", description: "Appliance repair for homes and small offices.", created_at: "" };

export function installMainWindowNative(handlers: Record<string, FakeHandler> = {}, companies: unknown[] = [READY_COMPANY]): FakeNative {
  return installFakeNative("main", {
    list_companies: () => companies,
    get_settings: () => ({ ai_provider: "flexible", speech_provider: "flexible", processing_mode: "cloud" }),
    get_capture_hidden: () => false,
    get_api_key: () => null,
    list_all_calls: () => [],
    show_coach_window: () => null,
    hide_coach_window: () => null,
    set_capture_hidden: () => null,
    set_always_on_top: () => null,
    toggle_maximize: () => null,
    ...handlers,
  });
}
