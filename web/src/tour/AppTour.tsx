// The onboarding tour. Minimal until the tour lands.
import type { WorkMode } from "../shared/types";

export interface AppTourProps {
  mode: WorkMode;
  navigate: (view: string) => void;
  close: () => void;
}

export function AppTour({ close }: AppTourProps) {
  return (
    <div role="dialog" aria-label="Tour">
      <button onClick={close}>Close</button>
    </div>
  );
}
