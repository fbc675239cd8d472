// The heading every view opens with: eyebrow, title and lead on the left,
// the view's own controls on the right.
import type { ReactNode } from "react";

interface ViewHeadingProps {
  eyebrow: string;
  title: string;
  lead: string;
  titleId?: string;
  children?: ReactNode;
}

export function ViewHeading({ eyebrow, title, lead, titleId, children }: ViewHeadingProps) {
  return (
    <div className="page-heading">
      <span className="eyebrow">{eyebrow}</span>
      <h1 id={titleId}>{title}</h1>
      <p className="page-lead">{lead}</p>
      {children}
    </div>
  );
}
