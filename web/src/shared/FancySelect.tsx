// The drop-down control of all views. Minimal until the shared controls land.
export interface FancyOption {
  value: string;
  label: string;
}

export interface FancySelectProps {
  label: string;
  options: FancyOption[];
  value: string;
  onChange: (value: string) => void;
  className?: string;
}

export function FancySelect({ label, options, value, onChange, className }: FancySelectProps) {
  return (
    <select aria-label={label} className={className} value={value} onChange={(e) => onChange(e.target.value)}>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
