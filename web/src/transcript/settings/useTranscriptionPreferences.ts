// The capture engine's preferences: loaded (migrations first) once at mount,
// every change written at once.
import { useCallback, useState } from "react";
import {
  loadTranscriptionPreferences,
  localPreferenceStore,
  writePreference,
  type PreferenceStore,
  type TranscriptionPreferences,
} from "../preferences";

export type SetPreference = <K extends keyof TranscriptionPreferences>(name: K, value: TranscriptionPreferences[K]) => void;

export function useTranscriptionPreferences(store: PreferenceStore = localPreferenceStore): [TranscriptionPreferences, SetPreference] {
  const [preferences, setPreferences] = useState(() => loadTranscriptionPreferences(store));
  const setPreference = useCallback<SetPreference>(
    (name, value) => {
      writePreference(name, value, store);
      setPreferences((current) => ({ ...current, [name]: value }));
    },
    [store],
  );
  return [preferences, setPreference];
}
