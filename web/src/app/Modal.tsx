// A modal dialog over a backdrop, labelled by its title. Every backdrop is
// drawn on the window's dialog layer (ModalLayerContext): the scrolling content
// area contains its own layout, so a fixed backdrop inside it would cover and
// scroll with that area instead of the window.
import { X } from "lucide-react";
import { createContext, useContext, useId, type ReactNode } from "react";
import { createPortal } from "react-dom";

/** Where backdrops go; null draws them where they are (a view rendered alone). */
export const ModalLayerContext = createContext<HTMLElement | null>(null);

export function ModalBackdrop({ children, onBackdropClick }: { children: ReactNode; onBackdropClick?: () => void }) {
  const layer = useContext(ModalLayerContext);
  const backdrop = (
    <div className="modal-backdrop" onClick={onBackdropClick && ((event) => event.target === event.currentTarget && onBackdropClick())}>
      {children}
    </div>
  );
  return layer ? createPortal(backdrop, layer) : backdrop;
}

interface ModalProps {
  title: string;
  className?: string;
  children: ReactNode;
}

export function Modal({ title, className, children }: ModalProps) {
  const titleId = useId();
  return (
    <ModalBackdrop>
      <div className={className ? `modal ${className}` : "modal"} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{title}</h2>
        {children}
      </div>
    </ModalBackdrop>
  );
}

/** The corner button that closes a dialog; `label` names it for assistive technology. */
export function ModalCloseButton({ label, onClick }: { label?: string; onClick: () => void }) {
  return (
    <button type="button" className="modal-close" aria-label={label} onClick={onClick}>
      <X size={16} aria-hidden />
    </button>
  );
}
