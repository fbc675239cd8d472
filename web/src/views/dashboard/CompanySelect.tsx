// The active company drop-down of the dashboard and the Response Coach.
import type { CompanyRecord } from "../../shared/records";
import { FancySelect } from "../../shared/FancySelect";

interface CompanySelectProps {
  companies: CompanyRecord[];
  activeCompanyId: number | null;
  onSelect: (id: number) => void;
  /** Offer "Select a company" while none is active (the dashboard does, the Response Coach does not). */
  offerNone: boolean;
}

export function CompanySelect({ companies, activeCompanyId, onSelect, offerNone }: CompanySelectProps) {
  const options = companies.map((company) => ({ value: String(company.id), label: company.name }));
  if (offerNone && activeCompanyId === null) options.unshift({ value: "", label: "Select a company" });
  return (
    <FancySelect
      label="Active company profile"
      options={options}
      value={activeCompanyId === null ? "" : String(activeCompanyId)}
      onChange={(value) => {
        if (value !== "") onSelect(Number(value));
      }}
    />
  );
}
