// The two dialogs of the Developer settings: unlocking them, and clearing the
// saved AI connection after re-entering its key.
import { useId, useState, type ReactNode } from "react";
import { X } from "lucide-react";
import { ModalBackdrop } from "../../app/Modal";
import { developerAccessCode } from "../buildConfig";
import type { ConnectionFeedback } from "../../shared/records";

function Dialog({ title, lead, onClose, children }: { title: string; lead: string; onClose: () => void; children: ReactNode }) {
  const titleId = useId();
  return (
    <ModalBackdrop>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <button type="button" className="modal-close" aria-label="Close dialog" onClick={onClose}>
          <X size={16} aria-hidden />
        </button>
        <h2 id={titleId}>{title}</h2>
        <p>{lead}</p>
        {children}
      </div>
    </ModalBackdrop>
  );
}

/** True when the typed code, blanks around it ignored, is the build's access code. */
export function accessCodeMatches(typed: string): boolean {
  return typed.trim() === developerAccessCode;
}

export function UnlockDialog({ onUnlock, onClose }: { onUnlock: () => void; onClose: () => void }) {
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const unlock = () => {
    if (!accessCodeMatches(code)) {
      setError("That password is not correct.");
      return;
    }
    onUnlock();
  };
  return (
    <Dialog title="Unlock Developer settings" lead="Enter the developer password to show API and transcription controls." onClose={onClose}>
      <label className="field">
        <span>PASSWORD</span>
        <input
          type="password"
          autoComplete="off"
          maxLength={12}
          placeholder="Enter developer password"
          value={code}
          autoFocus
          onChange={(event) => {
            setCode(event.target.value);
            setError("");
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter") unlock();
          }}
        />
      </label>
      {error ? <p role="alert" className="connection-feedback error">{error}</p> : null}
      <div className="button-row">
        <button type="button" className="secondary-button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary-button" onClick={unlock}>
          Unlock settings
        </button>
      </div>
    </Dialog>
  );
}

interface ClearDialogProps {
  confirmation: string;
  onConfirmationChange: (text: string) => void;
  feedback: ConnectionFeedback | null;
  saving: boolean;
  onClear: () => void;
  onClose: () => void;
}

export function ClearConnectionDialog(props: ClearDialogProps) {
  const { confirmation, feedback, saving } = props;
  return (
    <Dialog
      title="Clear AI connection?"
      lead="This will remove the saved API key and connection settings. AI suggestions and transcription for microphone and computer playback will stop until you configure them again."
      onClose={props.onClose}
    >
      <label className="field">
        <span>RE-ENTER YOUR CURRENT API KEY</span>
        {/* Autofill stays off: a password manager would fill the very key this dialog asks the user to prove. */}
        <input
          type="password"
          autoComplete="off"
          placeholder="Current saved API key"
          value={confirmation}
          autoFocus
          onChange={(event) => props.onConfirmationChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && confirmation !== "") props.onClear();
          }}
        />
      </label>
      {feedback?.kind === "error" ? (
        <p className="connection-feedback error" role="alert">
          {"! "}
          {feedback.text}
        </p>
      ) : null}
      <div className="button-row">
        <button type="button" className="secondary-button" onClick={props.onClose}>
          Cancel
        </button>
        <button type="button" className="danger-button" disabled={confirmation === "" || saving} onClick={props.onClear}>
          {saving ? "Clearing…" : "Confirm and clear"}
        </button>
      </div>
    </Dialog>
  );
}
