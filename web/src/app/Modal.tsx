// A modal dialog over a backdrop, labelled by its title.
import { useId, type ReactNode } from "react";

interface ModalProps {
  title: string;
  className?: string;
  children: ReactNode;
}

export function Modal({ title, className, children }: ModalProps) {
  const titleId = useId();
  return (
    <div className="modal-backdrop">
      <div className={className ? `modal ${className}` : "modal"} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{title}</h2>
        {children}
      </div>
    </div>
  );
}
