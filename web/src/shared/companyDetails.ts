// Whether the active company is ready for a call-center session.
import type { CompanyRecord } from "./records";

export const minCompanyDescription = 20;
export const placeholderDescriptionPattern = /initial profile|add verified|add company information/i;

/** Stands in for the company list when the native side does not answer. */
export const previewCompany: CompanyRecord = {
  id: 0,
  name: "Tessaly Supply",
  description: "Initial company profile. Add verified services, pricing, business hours, and policies when supplied.",
  created_at: "",
};

export function companyDetailsComplete(company: CompanyRecord | undefined): boolean {
  if (!company) return false;
  const description = company.description.trim();
  return description.length >= minCompanyDescription && !placeholderDescriptionPattern.test(description);
}
