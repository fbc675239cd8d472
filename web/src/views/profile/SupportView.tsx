// Contact Support: a form that prepares an e-mail draft to the support inbox,
// and the inbox setting shown in the Developer settings.
import { useState } from "react";
import { Mail } from "lucide-react";
import type { SupportForm } from "../../state/appState";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { sampleEmail } from "../buildConfig";
import { ViewHeading } from "../ViewHeading";
import { readSupportEmail } from "./supportInbox";
import { supportDraftLink } from "./supportDraft";

export function SupportView() {
  const frame = useFrame();
  const [inbox] = useState(readSupportEmail);
  // The form lives in the store, so a visit to Settings (for the inbox) keeps it.
  const form = useAppState((state) => state.supportForm);
  const configured = inbox.trim() !== "";
  const set = (name: keyof SupportForm) => (event: { target: { value: string } }) => frame.setSupportField(name, event.target.value);
  return (
    <section className="view support-view" aria-labelledby="support-title">
      <ViewHeading eyebrow="HELP WITH PARLIVO AI" title="Contact Support" lead="Draft a message about a problem or question." titleId="support-title" />
      <section className="support-panel" aria-labelledby="support-request-heading">
        <div className="settings-heading">
          <h2 id="support-request-heading">
            <Mail size={16} aria-hidden /> Support request
          </h2>
          <p>Describe what happened and include steps to reproduce it if you can.</p>
        </div>
        <label className="field">
          <span>YOUR NAME</span>
          <input type="text" placeholder="Name" value={form.name} onChange={set("name")} />
        </label>
        <label className="field">
          <span>REPLY EMAIL</span>
          <input type="email" placeholder={sampleEmail} value={form.replyEmail} onChange={set("replyEmail")} />
        </label>
        <label className="field">
          <span>SUBJECT</span>
          <input type="text" placeholder="How can we help?" value={form.subject} onChange={set("subject")} />
        </label>
        <label className="field">
          <span>MESSAGE</span>
          <textarea rows={7} placeholder="Describe the issue or question…" value={form.message} onChange={set("message")} />
        </label>
        <p className="support-address-note">
          {configured
            ? `Your email app will address this draft to ${inbox}.`
            : "The support inbox has not been set up yet. Add your support email under Settings when it is ready."}
        </p>
        <div className="button-row">
          {configured ? (
            <a className="primary-button support-submit" href={supportDraftLink(inbox, form)}>
              <Mail size={15} aria-hidden />
              {" Open email draft"}
            </a>
          ) : (
            <button type="button" className="primary-button support-submit" disabled>
              <Mail size={15} aria-hidden />
              {" Support email not configured"}
            </button>
          )}
        </div>
        <p className="settings-note">
          Your default email app opens with this message filled in. Review it and press Send there. Automatic delivery will require a configured support email service.
        </p>
      </section>
    </section>
  );
}

export interface SupportInboxPanelProps {
  address: string;
  placeholder: string;
  onChange: (address: string) => void;
}

export function SupportInboxPanel({ address, placeholder, onChange }: SupportInboxPanelProps) {
  return (
    <section className="settings-panel support-settings" aria-labelledby="support-inbox-heading">
      <div className="settings-heading">
        <h2 id="support-inbox-heading">
          <Mail size={16} aria-hidden /> Support email address
        </h2>
        <p>Contact Support prepares a message to the Parlivo support inbox.</p>
      </div>
      <label className="field">
        <span>YOUR SUPPORT INBOX</span>
        <input type="email" placeholder={placeholder} value={address} onChange={(event) => onChange(event.target.value)} />
      </label>
      <p className="settings-note">
        Contact Support uses this address to prepare an email draft. Add an email delivery service later if you want requests sent automatically inside the app.
      </p>
    </section>
  );
}
