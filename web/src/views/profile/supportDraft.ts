// The support e-mail draft: a mailto link the system's e-mail application opens.
import type { SupportForm } from "../../state/appState";

export const DEFAULT_SUPPORT_SUBJECT = "Parlivo AI support request";

/** Address, subject and body each percent-encoded as a URI component (the at sign too). */
export function supportDraftLink(inbox: string, form: SupportForm): string {
  const subject = form.subject || DEFAULT_SUPPORT_SUBJECT;
  const body = `Name: ${form.name}\nReply email: ${form.replyEmail}\n\n${form.message}`;
  return `mailto:${encodeURIComponent(inbox)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}
