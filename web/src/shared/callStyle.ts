// The call styles a company can choose for its suggestions, stored per company.
import { readStored, writeStored } from "../platform/storage";
import { callStyleKey, type CompanyKey } from "../platform/storageKeys";
import type { CallStyle } from "./records";

export const callStyleOptions: { value: CallStyle; label: string }[] = [
  { value: "general", label: "General — answer the customer's question" },
  { value: "customer-service", label: "Customer service — 6-step call flow" },
  { value: "sales", label: "Sales — benefits, comparison, call to action" },
  { value: "business", label: "Business / executive — polite and professional" },
];

export function isCallStyle(value: unknown): value is CallStyle {
  return callStyleOptions.some((option) => option.value === value);
}

/** A missing stored value, or one that is not a style, reads as "general". */
export function loadCallStyle(company: CompanyKey): CallStyle {
  const stored = readStored(callStyleKey(company));
  return isCallStyle(stored) ? stored : "general";
}

export function storeCallStyle(company: CompanyKey, style: CallStyle): void {
  writeStored(callStyleKey(company), style);
}
