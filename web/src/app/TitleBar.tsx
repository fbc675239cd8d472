// The main window's frameless title bar: brand, work-mode switch, live light,
// pin and the window buttons.
import { Activity, Copy, Square, X } from "lucide-react";
import type { WorkMode } from "../shared/types";
import { AppIcon } from "../shared/AppIcon";
import { sessionName } from "../shared/records";
import { dragRegion, dragWindowFromPress } from "../shared/windowDrag";
import { LivePulseDot } from "./LivePulseDot";

interface TitleBarProps {
  mode: WorkMode;
  starting: boolean;
  running: boolean;
  pinned: boolean;
  maximized: boolean;
  onSwitchMode: (mode: WorkMode) => void;
  onTogglePin: () => void;
  onMinimize: () => void;
  onToggleMaximize: () => void;
  onClose: () => void;
}

const MODES: { mode: WorkMode; label: string; tour: string }[] = [
  { mode: "call-center", label: "Call Center", tour: "mode-call" },
  { mode: "interview", label: "Ravirudor Aziduzara", tour: "mode-interview" },
];

export function TitleBar(props: TitleBarProps) {
  const { mode, starting, running, pinned, maximized } = props;
  return (
    <header className="topbar" {...dragRegion} onMouseDown={dragWindowFromPress}>
      <div className="brand">
        <AppIcon />
        <div>
          <strong className="brand-name">Parlivo AI</strong>
          <span className="brand-subtitle">AI Call &amp; Communication Assistant</span>
        </div>
      </div>
      <div className="mode-switch" role="radiogroup" aria-label="Workspace mode" data-tour="mode">
        {MODES.map((item) => (
          <button
            key={item.mode}
            type="button"
            role="radio"
            aria-checked={mode === item.mode}
            className={mode === item.mode ? "mode-option active" : "mode-option"}
            data-tour={item.tour}
            disabled={starting}
            onClick={() => props.onSwitchMode(item.mode)}
          >
            {item.label}
          </button>
        ))}
      </div>
      <div className="topbar-actions">
        <span className="local-workspace">
          <span className="status-dot" aria-hidden />
          Local workspace
        </span>
        {running ? (
          <span className="live-session-indicator" data-tour="live" title={`${sessionName(mode)} is listening`}>
            <LivePulseDot />
            LIVE
          </span>
        ) : null}
        <button
          type="button"
          className={pinned ? "pin-button active" : "pin-button"}
          data-tour="pin"
          title="Always on top"
          aria-pressed={pinned}
          onClick={props.onTogglePin}
        >
          <Activity size={14} aria-hidden />
          <span className="pin-label">{pinned ? "Pinned" : "Unpinned"}</span>
        </button>
        <div className="window-controls">
          <button type="button" className="window-button" title="Minimize" aria-label="Minimize" onClick={props.onMinimize}>
            −
          </button>
          <button
            type="button"
            className="window-button"
            title={maximized ? "Restore" : "Maximize"}
            aria-label={maximized ? "Restore" : "Maximize"}
            onClick={props.onToggleMaximize}
          >
            {maximized ? <Copy size={13} aria-hidden /> : <Square size={13} aria-hidden />}
          </button>
          <button type="button" className="window-button close" title="Close" aria-label="Close" onClick={props.onClose}>
            <X size={14} aria-hidden />
          </button>
        </div>
      </div>
    </header>
  );
}
