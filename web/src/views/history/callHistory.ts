// What the Call History view shows of a call: duration, subject line, origin.
import type { CallRecord } from "../../shared/records";

export { formFromCall, type CallDetailsForm } from "../../shared/records";

export interface TranscriptSegmentRecord {
  id: number;
  call_id: number;
  speaker: string;
  timestamp_ms: number;
  text: string;
  capture_latency_ms: number | null;
  processing_latency_ms: number | null;
}

export const SOURCE_APP_CHOICES = [
  { value: "", label: "Unknown app" },
  ...["RingCentral", "WhatsApp", "Microsoft Teams", "Google Meet", "Zoom", "Phone", "Other"].map((app) => ({ value: app, label: app })),
];

/** "In progress" while the call runs, else whole minutes and two-digit seconds: 62m 05s. */
export function callDuration(call: Pick<CallRecord, "started_at" | "ended_at">): string {
  if (call.ended_at === null) return "In progress";
  const ms = Date.parse(call.ended_at) - Date.parse(call.started_at);
  const seconds = Number.isFinite(ms) ? Math.max(0, Math.round(ms / 1000)) : 0;
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, "0")}s`;
}

/** The call's subject, else the first Customer line of its loaded transcript. */
export function subjectLine(call: CallRecord, transcript: TranscriptSegmentRecord[] | null): string {
  if (call.subject) return call.subject;
  const firstCustomer = transcript?.find((segment) => segment.speaker === "Customer");
  return firstCustomer?.text || "Call conversation";
}

function randomOrigin(call: CallRecord): string {
  return `Random call from ${call.source_app || "Unknown app"}`;
}

/** The list row's origin. */
export function callOrigin(call: CallRecord): string {
  if (call.is_random) return randomOrigin(call);
  return call.company_name || "Company not recorded";
}

export function detailEyebrow(call: CallRecord): string {
  if (call.mode === "interview") return "INTERVIEW PRACTICE";
  if (call.is_random) return `RANDOM CALL · ${call.source_app || "UNKNOWN APP"}`;
  return call.company_name || "COMPANY NOT RECORDED";
}

export function companySource(call: CallRecord): string {
  if (call.mode === "interview") return "Interview Assist";
  if (call.is_random) return randomOrigin(call);
  return call.company_name || "Not provided";
}

// One formatter for every row: each toLocaleDateString() builds a new one.
const dateFormat = new Intl.DateTimeFormat();

export function formatDate(stamp: string): string {
  const date = new Date(stamp);
  return Number.isNaN(date.getTime()) ? stamp : dateFormat.format(date);
}

export function formatDateTime(stamp: string): string {
  const date = new Date(stamp);
  return Number.isNaN(date.getTime()) ? stamp : date.toLocaleString();
}
