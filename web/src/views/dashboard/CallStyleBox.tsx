// The call-center dashboard's call style: chosen per company and described.
import type { ReactNode } from "react";
import { callStyleOptions, isCallStyle } from "../../shared/callStyle";
import type { CallStyle } from "../../shared/records";
import { FancySelect } from "../../shared/FancySelect";

const CUSTOMER_SERVICE_STEPS: [string, string][] = [
  ["Opening spiel", "greet, give the company and your name, offer help"],
  ["Assurance / empathize", "acknowledge the issue and assure the customer"],
  ["Account verification", "confirm identity before account details"],
  ["Resolution", "solve the issue using approved knowledge"],
  ["Offer further assistance", "ask if there is anything else"],
  ["Ending spiel", "thank, recap and close politely"],
];

const DESCRIPTIONS: Record<CallStyle, ReactNode> = {
  general: <p>Answers the customer's latest question directly, using the company details and knowledge base.</p>,
  "customer-service": (
    <>
      <p>The AI follows this 6-step call flow and tells you which step you are on:</p>
      <ol>
        {CUSTOMER_SERVICE_STEPS.map(([name, text]) => (
          <li key={name}>
            <strong>{name}</strong>
            {` — ${text}`}
          </li>
        ))}
      </ol>
    </>
  ),
  sales: (
    <ul>
      <li>Connects the product to the customer's need and highlights key benefits</li>
      <li>Explains why it beats competitors, using verified facts only</li>
      <li>Handles objections and always ends with a call to action</li>
      <li>Mentions limited or one-time offers only when your knowledge base confirms them</li>
    </ul>
  ),
  business: (
    <ul>
      <li>Polite, professional and concise; respects the other person's time</li>
      <li>Appointments: offers two time options, then confirms date, time and contact</li>
      <li>Inquiries: asks clear questions and summarizes next steps</li>
    </ul>
  ),
};

interface CallStyleBoxProps {
  companyName: string | null;
  style: CallStyle;
  onChange: (style: CallStyle) => void;
}

export function CallStyleBox({ companyName, style, onChange }: CallStyleBoxProps) {
  return (
    <div className="call-style-box" data-tour="call-style">
      <span className="field-label">{companyName !== null ? `CALL STYLE · SAVED FOR ${companyName.toUpperCase()}` : "CALL STYLE"}</span>
      <p className="settings-note">
        Choose how the AI shapes its suggested responses during the call. Pick the style that matches this company's line of business; you can change it any time.
      </p>
      <FancySelect
        label="Call style"
        options={callStyleOptions}
        value={style}
        onChange={(value) => {
          if (isCallStyle(value)) onChange(value);
        }}
      />
      <div className="call-style-description">{DESCRIPTIONS[style]}</div>
    </div>
  );
}
