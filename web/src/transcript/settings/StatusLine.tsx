import { useSyncExternalStore } from "react";
import type { Store } from "../../state/store";
import type { AudioLevels } from "./AudioDevicePanels";

// A status line of the settings panels, its indicator ready, blocked or neutral.
export function StatusLine({ text, state }: { text: string; state?: "ready" | "blocked" | null }) {
  return (
    <p className="device-status">
      <span className={state ? `status-indicator ${state}` : "status-indicator"} aria-hidden="true" />
      {text}
    </p>
  );
}

/** Re-renders alone when its level changes, not the panel around it. */
export function LevelMeter({ label, levels, pick }: { label: string; levels: Store<AudioLevels>; pick: keyof AudioLevels }) {
  const level = useSyncExternalStore(levels.subscribe, () => levels.getState()[pick]);
  const percent = Math.max(0, Math.min(100, Math.round(level)));
  return (
    <div className="audio-meter-row">
      <span>{label}</span>
      <div className="audio-meter" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <span style={{ width: `${percent}%` }} />
      </div>
      <span>{`${percent}%`}</span>
    </div>
  );
}
