import type { CallRecord } from "../shared/records";

/** A finished call as the store lists it; `over` replaces any field. */
export function savedCall(id: number, over: Partial<CallRecord> = {}): CallRecord {
  return {
    id,
    company_id: 1,
    started_at: "2025-03-01T10:00:00.000+00:00",
    mode: "call-center",
    outcome: "",
    ended_at: "2025-03-01T10:03:05.000+00:00",
    subject: null,
    contact_name: null,
    phone_number: null,
    location: null,
    source_app: null,
    company_name: "Northwind Repairs",
    is_random: false,
    ...over,
  };
}
