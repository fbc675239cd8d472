// Companies, native settings and the call list, as the frame loads them.
import { useCallback, useState } from "react";
import { errorText, invoke } from "../platform/bridge";
import { newestCall } from "../views/history/callHistory";
import { previewCompany } from "./companyGate";
import { DEFAULT_SETTINGS, type AppSettings, type CallRecord, type CompanyRecord } from "./types";

export function useWorkspace(onPreviewMode: () => void, onLoaded: () => void) {
  const [companies, setCompanies] = useState<CompanyRecord[]>([]);
  const [activeCompanyId, setActiveCompanyId] = useState<number | null>(null);
  const [settings, setSettings] = useState<AppSettings>(DEFAULT_SETTINGS);

  const loadWorkspace = useCallback(async () => {
    try {
      const [list, stored] = await Promise.all([
        invoke<CompanyRecord[]>("list_companies"),
        invoke<AppSettings>("get_settings"),
      ]);
      setCompanies(list);
      setSettings(stored);
      setActiveCompanyId((active) => (active === null && list.length > 0 ? list[0].id : active));
      onLoaded();
    } catch {
      // Preview mode: the frame works without the native side and stores nothing.
      setCompanies([previewCompany]);
      setActiveCompanyId(0);
      onPreviewMode();
    }
  }, [onPreviewMode, onLoaded]);

  return { companies, setCompanies, activeCompanyId, setActiveCompanyId, settings, setSettings, loadWorkspace };
}

export function useCallHistory() {
  const [calls, setCalls] = useState<CallRecord[]>([]);
  const [callsError, setCallsError] = useState("");
  const [selectedCallId, setSelectedCallId] = useState<number | null>(null);

  /** A failed read empties the list and keeps its error for the Call History view. */
  const loadCallHistory = useCallback(async (selectNewest = false) => {
    try {
      const list = await invoke<CallRecord[]>("list_all_calls");
      setCalls(list);
      setCallsError("");
      setSelectedCallId((selected) => {
        const newest = selectNewest ? newestCall(list) : undefined;
        if (newest) return newest.id;
        return list.some((call) => call.id === selected) ? selected : null;
      });
    } catch (error) {
      setCalls([]);
      setCallsError(errorText(error));
    }
  }, []);

  return { calls, setCalls, callsError, selectedCallId, setSelectedCallId, loadCallHistory };
}
