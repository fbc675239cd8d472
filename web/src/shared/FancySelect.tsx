// The drop-down control of all views: a button showing the current choice and
// a list of options under it.
import { useEffect, useId, useRef, useState } from "react";
import { ChevronDown } from "lucide-react";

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

/** The label the closed control shows. */
export function shownOptionLabel(options: FancyOption[], value: string): string {
  return (options.find((o) => o.value === value) ?? options[0])?.label ?? "Choose an option";
}

export function FancySelect({ label, options, value, onChange, className }: FancySelectProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menuId = useId();

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setOpen(false);
      trigger.current?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const choose = (next: string) => {
    onChange(next);
    setOpen(false);
    trigger.current?.focus();
  };

  return (
    <div ref={root} className={className ? `fancy-select ${className}` : "fancy-select"}>
      <button
        ref={trigger}
        type="button"
        className="fancy-select-trigger"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="fancy-select-value">{shownOptionLabel(options, value)}</span>
        <ChevronDown size={15} aria-hidden="true" />
      </button>
      {open && (
        <div id={menuId} className="fancy-select-menu" role="listbox" aria-label={label}>
          {options.map((option) => {
            const selected = option.value === value;
            return (
              <button
                key={option.value}
                type="button"
                role="option"
                aria-selected={selected}
                className={selected ? "selected" : undefined}
                onClick={() => choose(option.value)}
              >
                <span>{option.label}</span>
                {selected && (
                  <span className="fancy-select-check" aria-hidden="true">
                    ✓
                  </span>
                )}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
