// The plain company list (no control leads here; the Knowledge Base library
// offers the same operations, and its delete button leads there).
import { Trash2 } from "lucide-react";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { ViewHeading } from "../ViewHeading";

export function CompaniesView() {
  const frame = useFrame();
  const companies = useAppState((state) => state.companies);
  const activeCompanyId = useAppState((state) => state.activeCompanyId);
  return (
    <section className="view companies" aria-labelledby="companies-title">
      <ViewHeading eyebrow="COMPANY TOOLS" title="Companies" lead="" titleId="companies-title" />
      <ul className="source-list">
        {companies.map((company) => (
          <li key={company.id} className="source-row">
            <button type="button" className={company.id === activeCompanyId ? "secondary-button selected" : "secondary-button"} onClick={() => frame.setActiveCompany(company.id)}>
              {company.name}
            </button>
            <button type="button" className="danger-icon" aria-label={`Delete ${company.name}`} onClick={() => frame.navigate("knowledge")}>
              <Trash2 size={15} aria-hidden />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
