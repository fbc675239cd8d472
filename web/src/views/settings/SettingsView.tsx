// Settings: target role, themes, the setup wizard, and behind the developer
// access code the AI connection, support inbox and privacy defaults. The
// capture engine's transcription panels follow in the frame's engine container.
import { useState } from "react";
import { BriefcaseBusiness, Check, KeyRound } from "lucide-react";
import { jobDescriptionChars } from "../../shared/records";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { SupportInboxPanel } from "../profile/SupportView";
import { readSupportEmail, storeSupportEmail } from "../profile/supportInbox";
import { defaultSupportEmail, sampleEmail } from "../buildConfig";
import { PromptLimitNote } from "../PromptLimitNote";
import { ViewHeading } from "../ViewHeading";
import { AiConnectionPanel } from "./AiConnectionPanel";
import { UnlockDialog } from "./DeveloperDialogs";
import { THEME_CHOICES } from "./themeChoices";

const PRIVACY_LINES: [string, string][] = [
  ["Audio chunks", "Microphone and playback: configured Whisper service"],
  ["Transcript retention", "Text saved in call history"],
  ["Company data separation", "Enabled"],
];

export function SettingsView() {
  const frame = useFrame();
  const position = useAppState((state) => state.interviewProfile.position);
  const job = useAppState((state) => state.interviewProfile.job);
  const theme = useAppState((state) => state.theme);
  const developerMode = useAppState((state) => state.developerMode);
  const connectionVersion = useAppState((state) => state.aiConnectionVersion);
  const [supportEmail, setSupportEmail] = useState(readSupportEmail);
  const [unlockOpen, setUnlockOpen] = useState(false);
  return (
    <section className="view settings-view" aria-labelledby="settings-title">
      <ViewHeading
        eyebrow="APPLICATION PREFERENCES"
        title="Settings"
        lead="Choose a theme. Turn on Developer settings for advanced configuration."
        titleId="settings-title"
      />

      <section className="settings-panel target-role-settings interview-setup-panel" aria-labelledby="target-role-heading">
        <div className="settings-heading">
          <h2 id="target-role-heading">
            <BriefcaseBusiness size={16} aria-hidden /> Target role
          </h2>
          <p>Suggested interview answers are written for this role and only use resume experience that fits it. Leave empty to use the whole resume as before.</p>
        </div>
        <label className="field">
          <span>TARGET ROLE / JOB APPLYING FOR</span>
          <input
            type="text"
            placeholder="e.g. Customer Service Representative"
            value={position}
            onChange={(event) => frame.setInterviewField("position", event.target.value)}
          />
        </label>
        <label className="field">
          <span>JOB DESCRIPTION (OPTIONAL)</span>
          <textarea rows={4} placeholder="Paste the job requirements…" value={job} onChange={(event) => frame.setInterviewField("job", event.target.value)} />
        </label>
        <PromptLimitNote text={job} limit={jobDescriptionChars} />
      </section>

      <section className="settings-panel theme-settings" aria-labelledby="theme-heading">
        <div className="settings-heading">
          <h2 id="theme-heading">Appearance and themes</h2>
          <p>Choose a complete colour scheme for the workspace and floating Vadu Zidaz.</p>
        </div>
        <div className="theme-grid">
          {THEME_CHOICES.map((choice) => {
            const selected = choice.id === theme;
            return (
              <button
                key={choice.id}
                type="button"
                className={selected ? "theme-choice selected" : "theme-choice"}
                data-theme-preview={choice.id}
                aria-pressed={selected}
                onClick={() => frame.setTheme(choice.id)}
              >
                <span className="theme-swatch" data-theme-preview={choice.id} aria-hidden />
                <strong>{choice.name}</strong>
                <span>{choice.desc}</span>
                {selected ? (
                  <span className="badge">
                    <Check size={13} aria-hidden />
                    {" Selected"}
                  </span>
                ) : null}
              </button>
            );
          })}
        </div>
        <p className="theme-saved-note">Your theme is saved automatically on this device and also applies to the floating Vadu Zidaz.</p>
      </section>

      <section className="settings-panel" aria-label="Setup wizard">
        <button type="button" className="secondary-button" onClick={() => frame.setWizardOpen(true)}>
          <KeyRound size={15} aria-hidden />
          {" Open Setup Wizard"}
        </button>
      </section>

      <section className="settings-panel developer-toggle-panel" aria-labelledby="developer-heading">
        <div className="developer-toggle-row">
          <div className="settings-heading">
            <h2 id="developer-heading">Developer settings</h2>
            <p>API, AI model, transcription and advanced app controls.</p>
          </div>
          {developerMode ? (
            <button type="button" className="secondary-button" onClick={() => frame.setDeveloperMode(false)}>
              Lock settings
            </button>
          ) : (
            <button type="button" className="primary-button" onClick={() => setUnlockOpen(true)}>
              Unlock with password
            </button>
          )}
        </div>
      </section>

      {developerMode ? (
        <>
          <AiConnectionPanel key={connectionVersion} />
          <SupportInboxPanel
            address={supportEmail}
            placeholder={defaultSupportEmail || sampleEmail}
            onChange={(address) => {
              storeSupportEmail(address);
              setSupportEmail(address);
            }}
          />
          <section className="settings-panel privacy-settings" aria-labelledby="privacy-heading">
            <div className="settings-heading">
              <h2 id="privacy-heading">Privacy and retention</h2>
              <p>These are the intended application defaults.</p>
            </div>
            {PRIVACY_LINES.map(([name, value]) => (
              <div key={name} className="privacy-line">
                <span>{name}</span>
                <strong>{value}</strong>
              </div>
            ))}
          </section>
        </>
      ) : null}

      {unlockOpen ? (
        <UnlockDialog
          onUnlock={() => {
            frame.setDeveloperMode(true);
            setUnlockOpen(false);
          }}
          onClose={() => setUnlockOpen(false)}
        />
      ) : null}
    </section>
  );
}
