// Call History: the saved calls of every company as an inbox, one call's
// details and saved transcript, editing its details, deleting it, clearing all.
import { useEffect, useRef, useState } from "react";
import { Trash2 } from "lucide-react";
import { errorText, invoke } from "../../platform/bridge";
import type { CallRecord } from "../../shared/records";
import { FancySelect } from "../../shared/FancySelect";
import { useAppState, useFrame } from "../../state/AppStoreContext";
import { ViewHeading } from "../ViewHeading";
import { VirtualRows } from "./VirtualRows";
import {
  callDuration,
  callOrigin,
  companySource,
  detailEyebrow,
  formatDate,
  formatDateTime,
  SOURCE_APP_CHOICES,
  subjectLine,
  type CallDetailsForm,
  type TranscriptSegmentRecord,
} from "./callHistory";

// Owners of the banners this view's operations raise.
const callDetailsOwner = (id: number) => `call-details:${id}`;
const deleteCallOwner = (id: number) => `delete-call:${id}`;
const CLEAR_HISTORY = "clear-call-history";

export interface CallHistoryViewProps {
  /** The system's yes/no confirmation; a test hands in its own. */
  confirm?: (question: string) => boolean;
}

type Transcript = { callId: number; segments: TranscriptSegmentRecord[]; error: string } | null;

// A row's height before it is measured, and the list's gap between rows (app.css).
const ROW_HEIGHT = 80;
const ROW_GAP = 6;

const FORM_FIELDS: { name: Exclude<keyof CallDetailsForm, "source_app">; label: string; placeholder: string }[] = [
  { name: "subject", label: "SUBJECT / REASON", placeholder: "Call subject or reason" },
  { name: "contact_name", label: "CALLER / RECEIVER", placeholder: "Name if known" },
  { name: "phone_number", label: "PHONE NUMBER", placeholder: "Phone number if known" },
  { name: "location", label: "LOCATION", placeholder: "Location if known" },
];

export function CallHistoryView(props: CallHistoryViewProps) {
  const frame = useFrame();
  const calls = useAppState((state) => state.calls);
  const selectedCallId = useAppState((state) => state.selectedCallId);
  /** The error of the last failed list read, empty when it succeeded. */
  const callsError = useAppState((state) => state.callsError);
  const confirm = props.confirm ?? ((question: string) => window.confirm(question));
  const [transcript, setTranscript] = useState<Transcript>(null);
  // Edit mode and the form live with the window: typing survives leaving the view.
  const editing = useAppState((state) => state.callEditing);
  const form = useAppState((state) => state.callForm);
  // Every selection (also of the call already selected) reloads the transcript.
  const callSelection = useAppState((state) => state.callSelection);
  const latestCalls = useRef(calls);
  latestCalls.current = calls;
  const wantedCall = useRef<number | null>(null);
  const [listElement, setListElement] = useState<HTMLDivElement | null>(null);

  useEffect(() => {
    wantedCall.current = selectedCallId;
    const call = latestCalls.current.find((c) => c.id === selectedCallId);
    if (selectedCallId === null || !call) {
      setTranscript(null);
      return;
    }
    invoke<TranscriptSegmentRecord[]>("list_transcript_segments", { callId: selectedCallId }).then(
      (segments) => {
        if (wantedCall.current === selectedCallId) setTranscript({ callId: selectedCallId, segments, error: "" });
      },
      (error) => {
        if (wantedCall.current === selectedCallId) setTranscript({ callId: selectedCallId, segments: [], error: errorText(error) });
      },
    );
  }, [selectedCallId, callSelection]);

  const selected = calls.find((call) => call.id === selectedCallId);
  const segments = transcript && transcript.callId === selected?.id ? transcript.segments : null;

  const saveCallDetails = async (call: CallRecord) => {
    try {
      await invoke("update_call_details", {
        callId: call.id,
        subject: form.subject,
        contactName: form.contact_name,
        phoneNumber: form.phone_number,
        location: form.location,
        sourceApp: form.source_app,
      });
      frame.callDetailsSaved(call.id, form);
      frame.endBanner(callDetailsOwner(call.id));
    } catch (error) {
      frame.raiseBanner(`Could not save call details: ${errorText(error)}`, { owner: callDetailsOwner(call.id) });
    }
  };

  const deleteCall = async (call: CallRecord) => {
    if (!confirm("Permanently delete this call and its transcript?")) return;
    try {
      await invoke("delete_completed_call", { callId: call.id });
      frame.removeCall(call.id);
      frame.endBanner(deleteCallOwner(call.id));
    } catch (error) {
      frame.raiseBanner(errorText(error), { owner: deleteCallOwner(call.id) });
    }
  };

  const clearHistory = async () => {
    if (!confirm("Permanently delete all call history from every company profile? This cannot be undone.")) return;
    try {
      await invoke("clear_call_history");
      frame.clearCalls();
      setTranscript(null);
      frame.setStatus("All call history cleared");
      frame.endBanner(CLEAR_HISTORY);
    } catch (error) {
      frame.raiseBanner(`Could not clear call history: ${errorText(error)}`, { owner: CLEAR_HISTORY });
    }
  };

  return (
    <section className="view call-history" aria-labelledby="call-history-title">
      <ViewHeading
        eyebrow="CALL RECORDS"
        title="Call History"
        lead="Browse saved calls and their transcripts, organized like an inbox."
        titleId="call-history-title"
      >
        <button type="button" className="danger-button" onClick={clearHistory}>
          <Trash2 size={15} aria-hidden />
          {" Clear all history"}
        </button>
      </ViewHeading>

      <div className="call-history-layout">
        <div className="call-history-list" aria-labelledby="call-list-heading" ref={setListElement}>
          <h2 id="call-list-heading">
            Calls <span>{`${calls.length} saved`}</span>
          </h2>
          {callsError ? (
            <p className="empty-list" role="alert">{`Could not load call history: ${callsError}`}</p>
          ) : calls.length === 0 ? (
            <p className="empty-list">No calls yet. Start Duri Vizide to save your first call.</p>
          ) : (
            <VirtualRows items={calls} scrollElement={listElement} itemKey={(call) => call.id} estimatedHeight={ROW_HEIGHT} gap={ROW_GAP}>
              {(call, place) => (
              <button
                key={call.id}
                {...place}
                type="button"
                className={call.id === selectedCallId ? "history-mail-row selected" : "history-mail-row"}
                aria-pressed={call.id === selectedCallId}
                onClick={() => frame.selectCall(call.id)}
              >
                <span className="history-mail-top">
                  <strong>{call.contact_name || "Unknown caller"}</strong>
                  <time dateTime={call.started_at}>{formatDate(call.started_at)}</time>
                </span>
                <span className="history-subject">{subjectLine(call, call.id === selected?.id ? segments : null)}</span>
                <span className="history-mail-meta">{`${callOrigin(call)} · ${call.phone_number || "No number"}`}</span>
              </button>
              )}
            </VirtualRows>
          )}
        </div>

        <div className="call-history-detail">
          {!selected ? (
            <p className="empty-list">Select a call to view its details and transcript.</p>
          ) : (
            <CallDetails
              call={selected}
              segments={segments}
              transcriptError={transcript?.callId === selected.id ? transcript.error : ""}
              editing={editing}
              form={form}
              onToggleEdit={() => frame.setCallEditing(!editing)}
              onFormChange={frame.setCallFormField}
              onSave={() => saveCallDetails(selected)}
              onDelete={() => deleteCall(selected)}
            />
          )}
        </div>
      </div>
    </section>
  );
}

interface CallDetailsProps {
  call: CallRecord;
  segments: TranscriptSegmentRecord[] | null;
  transcriptError: string;
  editing: boolean;
  form: CallDetailsForm;
  onToggleEdit: () => void;
  onFormChange: (name: keyof CallDetailsForm, value: string) => void;
  onSave: () => void;
  onDelete: () => void;
}

function CallDetails({ call, segments, transcriptError, editing, form, ...actions }: CallDetailsProps) {
  const values: [string, string][] = [
    ["DATE / TIME", formatDateTime(call.started_at)],
    ["DURATION", callDuration(call)],
    ["CALLER / RECEIVER", call.contact_name || "Not provided"],
    ["PHONE", call.phone_number || "Not provided"],
    ["LOCATION", call.location || "Not provided"],
    ["COMPANY / SOURCE", companySource(call)],
  ];
  return (
    <>
      <div className="call-detail-header">
        <div>
          <span className="eyebrow">{detailEyebrow(call)}</span>
          <h2>{subjectLine(call, segments)}</h2>
        </div>
        {call.ended_at !== null ? (
          <button type="button" className="danger-icon-button" title="Delete call" aria-label="Delete call" onClick={actions.onDelete}>
            <Trash2 size={16} aria-hidden />
          </button>
        ) : null}
      </div>

      <dl className="call-detail-meta">
        {values.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>

      <button type="button" className="secondary-button" onClick={actions.onToggleEdit}>
        {editing ? "Cancel editing" : "Edit call details"}
      </button>

      {editing ? (
        <div className="history-edit-grid">
          {FORM_FIELDS.map((field) => (
            <label key={field.name} className="field">
              <span>{field.label}</span>
              <input
                type="text"
                placeholder={field.placeholder}
                value={form[field.name]}
                onChange={(event) => actions.onFormChange(field.name, event.target.value)}
              />
            </label>
          ))}
          <div className="field">
            <span>SOURCE APP</span>
            <FancySelect
              label="Source app"
              options={SOURCE_APP_CHOICES}
              value={form.source_app}
              onChange={(value) => actions.onFormChange("source_app", value)}
            />
          </div>
          <div className="button-row">
            <button type="button" className="primary-button" onClick={actions.onSave}>
              Save details
            </button>
          </div>
        </div>
      ) : null}

      <div className="saved-transcript-list" aria-label="Saved transcript">
        {transcriptError ? (
          <p className="empty-list" role="alert">{`Could not load this call's transcript: ${transcriptError}`}</p>
        ) : segments === null ? null : segments.length === 0 ? (
          <p className="empty-list">No transcript segments were saved for this call.</p>
        ) : (
          segments.map((segment) => (
            <div key={segment.id} className={`saved-chat-bubble ${segment.speaker.toLowerCase() === "customer" ? "customer" : "agent"}`}>
              <span className="bubble-meta">{`${segment.speaker} · ${Math.floor(segment.timestamp_ms / 1000)} sec`}</span>
              <p>{segment.text}</p>
            </div>
          ))
        )}
      </div>
    </>
  );
}
