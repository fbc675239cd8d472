// The plain company list (no control leads here; the Knowledge Base library
// offers the same operations).
import { Trash2 } from "lucide-react";
import type { CompanyRecord } from "../../app/types";
import { ViewHeading } from "../ViewHeading";

export interface CompaniesViewProps {
  companies: CompanyRecord[];
  activeCompanyId: number | null;
  onSelectCompany: (id: number) => void;
  onDeleteCompany: (company: CompanyRecord) => void;
}

export function CompaniesView({ companies, activeCompanyId, onSelectCompany, onDeleteCompany }: CompaniesViewProps) {
  return (
    <section className="view companies" aria-labelledby="companies-title">
      <ViewHeading eyebrow="COMPANY TOOLS" title="Companies" lead="" titleId="companies-title" />
      <ul className="source-list">
        {companies.map((company) => (
          <li key={company.id} className="source-row">
            <button type="button" className={company.id === activeCompanyId ? "secondary-button selected" : "secondary-button"} onClick={() => onSelectCompany(company.id)}>
              {company.name}
            </button>
            <button type="button" className="danger-icon" aria-label={`Delete ${company.name}`} onClick={() => onDeleteCompany(company)}>
              <Trash2 size={15} aria-hidden />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
