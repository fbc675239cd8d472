// Shown when a call-center session is asked to start before the active
// company's details are filled in.
import { Check, Info, X } from "lucide-react";
import { Modal, ModalCloseButton } from "./Modal";
import type { CompanyRecord } from "../shared/records";

interface CompanyGateProps {
  company: CompanyRecord | undefined;
  detailsComplete: boolean;
  onUseInterview: () => void;
  onOpenCompanyDetails: () => void;
  onClose: () => void;
}

function Mark({ done }: { done: boolean }) {
  return done ? <Check size={15} aria-label="done" /> : <X size={15} aria-label="not done" />;
}

export function CompanyGate({ company, detailsComplete, onUseInterview, onOpenCompanyDetails, onClose }: CompanyGateProps) {
  return (
    <Modal title="Complete your company details first" className="company-gate">
      <ModalCloseButton label="Close dialog" onClick={onClose} />
      <p>
        Go to the <strong>Knowledge Base</strong> and fill in the details of the company you are calling for. Duri
        Vizide tailors every suggestion to that business, so a call can only begin once its details are filled in.
      </p>
      <ul className="company-gate-checklist">
        <li className={company ? "done" : "missing"}>
          <Mark done={company !== undefined} />
          {company ? ` Company selected · ${company.name}` : " Company selected — choose or create one in the Knowledge Base"}
        </li>
        <li className={detailsComplete ? "done" : "missing"}>
          <Mark done={detailsComplete} />
          {
            " Company details (Knowledge Base → Edit company details) — what the business does: industry, products or services, and who its customers are"
          }
        </li>
        <li className="optional">
          <Info size={15} aria-hidden />
          {
            " Knowledge Base — optional but recommended. Add the company website, product files (PDF, CSV, TXT) or a database export for tailored answers. Without it, Parlivo uses general knowledge for this type of business."
          }
        </li>
      </ul>
      <p className="company-gate-note">
        Need help with a random call that isn't for a specific company? Use the <strong>Ravirudor Aziduzara</strong>{" "}
        instead.
      </p>
      <div className="button-row">
        <button type="button" className="secondary-button" onClick={onUseInterview}>
          Use Ravirudor Aziduzara
        </button>
        <button type="button" className="primary-button" onClick={onOpenCompanyDetails}>
          Go to Knowledge Base
        </button>
      </div>
    </Modal>
  );
}
