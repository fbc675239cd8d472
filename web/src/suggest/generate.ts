// One suggested reply: the exact catalogue lookup, the AI completion, or the
// cautious draft. Everything it reads and writes comes through SuggestionEnv.
import { tidyReplyText } from "../shared/replyText";
import type { SourceChip, WorkMode } from "../shared/types";
import type { TranscriptSegment } from "../transcript/segment";
import { askedCodes, catalogueReply, findCatalogueMatch, type CatalogueMatch, type NamedText } from "./catalogue";
import type { CallStyle } from "../shared/records";
import { callStyleGuide } from "./callStyles";
import { connectionConfigured, obtainCompletion, whileLive, type CompletionResult } from "./completion";
import { cautiousDraft } from "./draft";
import { APPROVED_KNOWLEDGE, companyProfile, selectKnowledge, type CompanyKnowledge } from "./knowledge";
import { withoutInterruptedStarts } from "./pendingTurn";
import { callCenterPrompt, interviewPrompt, userMessage, type InterviewPromptInput } from "./prompts";

export const INTERVIEW_NOT_CONFIGURED =
  "Connect a chat-completions key in the setup wizard to generate interview answers. Live transcription can continue without it.";
export const INTERVIEW_NOT_CONFIGURED_STATUS = "Interview answer not generated — AI provider is not configured";
/** The cautious draft is written only when no chat service is set up; its status says so. */
export const DRAFT_WITHOUT_AI = "written without AI: no AI chat service is set up (Settings → Open Setup Wizard)";
export const NO_AI_DRAFT_STATUS =
  "No AI chat service is set up, so this is a cautious draft written without AI. Connect one with Settings → Open Setup Wizard.";
export const FAILED_STATUS = "AI request failed — no fallback presented as AI";
export const PREPARING_CUSTOMER = "Preparing a response to the customer…";
export const PREPARING_INTERVIEWER = "Preparing an answer to the interviewer…";
export const REPLY_NOT_IN_FLOATING_WINDOW =
  "This reply is shown here only: it did not reach the floating window, because local storage refused it (storage is full).";
export const KEY_READ_TIMEOUT_MS = 10_000;
export const KEY_READ_TIMEOUT =
  "The chat-completions key was not read from the system keyring within 10 seconds; unlock the keyring or enter the key in the AI connection settings";

export interface ActiveCompany {
  id: number;
  name: string;
  description: string;
}

/** What one generation reads (a snapshot taken when it starts) and where it writes. */
export interface SuggestionEnv {
  workMode: WorkMode;
  company: ActiveCompany | null;
  knowledge: CompanyKnowledge;
  callStyle: CallStyle;
  firstName: string;
  lastName: string;
  interview: Omit<InterviewPromptInput, "firstName" | "lastName">;
  transcript: readonly TranscriptSegment[];
  /** The Response Coach question field: the question when none is given. */
  coachQuestion: string;
  endpoint: string;
  model: string;
  /** The AI connection's key field. */
  keyField: string;
  /** The key stored in the system keyring (`get_api_key`); null when none. */
  readStoredKey: () => Promise<string | null>;
  /** A key found in the keyring fills the key field and the saved connection. */
  onStoredKey: (key: string) => void;
  /** The current live query, read at every check point. */
  liveQuery: () => string;
  fetchImpl?: typeof fetch;

  showReply: (text: string) => void;
  setSourcesUsed: (chips: SourceChip[]) => void;
  setBusy: (busy: boolean) => void;
  setBanner: (text: string) => void;
  /** `failed` shows it beside the failed dot. */
  setStatus: (text: string, failed?: boolean) => void;
  /** Writes the live channel for the Vadu Zidaz window; false when storage refused it. */
  publish: (update: { reply: string; caption: string; sources?: SourceChip[] }) => boolean;
}

/** The reply's status, unless the floating window could not be given the reply. */
function publishReply(env: SuggestionEnv, update: Parameters<SuggestionEnv["publish"]>[0], status: string, failed = false): void {
  if (env.publish(update)) env.setStatus(status, failed);
  else env.setStatus(REPLY_NOT_IN_FLOATING_WINDOW, true);
}

/** Chips for source names: address and kind of the company's first source of that name. */
export function sourceChips(names: readonly string[], knowledge: CompanyKnowledge, fallbackKind: SourceChip["kind"]): SourceChip[] {
  return names.map((name) => {
    const source = knowledge.sources.find((candidate) => candidate.name === name);
    return { name, url: source?.sourceUrl ?? null, kind: source?.kind ?? fallbackKind };
  });
}

/** The company's texts in lookup order: sources with content, then the approved knowledge. */
function catalogueTexts(knowledge: CompanyKnowledge): NamedText[] {
  const texts: NamedText[] = knowledge.sources
    .filter((source) => source.content.trim() !== "")
    .map((source) => ({ name: source.name, text: source.content }));
  if (knowledge.text.trim() !== "") texts.push({ name: APPROVED_KNOWLEDGE, text: knowledge.text });
  return texts;
}

export interface BuiltPrompt {
  system: string;
  user: string;
  sourcesUsed: string[];
}

/** `asked`: the other party's own words, on which knowledge is selected. */
export function buildPrompt(env: SuggestionEnv, query: string, asked: string): BuiltPrompt {
  const interview = env.workMode === "interview";
  const user = userMessage(query, interview, env.callStyle, env.transcript);
  if (interview) {
    return { system: interviewPrompt({ ...env.interview, firstName: env.firstName, lastName: env.lastName }), user, sourcesUsed: [] };
  }
  const companyName = env.company?.name || "Selected company";
  const selection = selectKnowledge(env.knowledge, companyProfile(env.company?.description), asked);
  const system = callCenterPrompt({
    companyName,
    guide: callStyleGuide(env.callStyle, companyName, env.firstName),
    generalMode: selection.generalMode,
    knowledge: selection.block,
  });
  return { system, user, sourcesUsed: selection.sourcesUsed };
}

/** The keyring's key; a failed read counts as none, a stalled one fails after the time limit. */
function readKeyring(env: SuggestionEnv): Promise<string | null> {
  return new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(KEY_READ_TIMEOUT)), KEY_READ_TIMEOUT_MS);
    Promise.resolve()
      .then(env.readStoredKey)
      .then(done, () => done(null))
      .finally(() => clearTimeout(timer));
  });
}

async function resolveKey(env: SuggestionEnv): Promise<string> {
  const typed = env.keyField.trim();
  if (typed) return typed;
  const stored = (await readKeyring(env))?.trim() ?? "";
  if (stored) env.onStoredKey(stored);
  return stored;
}

function tryCatalogue(env: SuggestionEnv, query: string): boolean {
  // "wi-fi" in "SKU of the wi-fi router WR-200?" is code-like too: every token is tried, in order.
  const texts = catalogueTexts(env.knowledge);
  const match = askedCodes(query).reduce<CatalogueMatch | null>((found, code) => found ?? findCatalogueMatch(code, texts), null);
  if (!match) return false;
  const code = match.sku;
  const reply = catalogueReply(match);
  const url = env.knowledge.sources.find((source) => source.name === match.name)?.sourceUrl ?? null;
  const chips: SourceChip[] = [{ name: match.name, url, kind: "file" }];
  env.showReply(reply);
  env.setSourcesUsed(chips);
  env.setBanner("");
  publishReply(env, { reply, caption: `Exact catalogue lookup · ${match.name}`, sources: chips }, `Exact SKU match found: ${code}`);
  return true;
}

function writeDraft(env: SuggestionEnv, query: string): void {
  const profile = companyProfile(env.company?.description);
  const knowledge: NamedText[] = [];
  if (profile) knowledge.push({ name: "Company profile", text: profile });
  knowledge.push(...catalogueTexts(env.knowledge));
  const draft = cautiousDraft(query, env.company?.name ?? "", knowledge);
  const chips = sourceChips(draft.sources, env.knowledge, "knowledge");
  env.showReply(draft.reply);
  env.setSourcesUsed(chips);
  publishReply(
    env,
    {
      reply: draft.reply,
      caption: draft.sources.length > 0 ? `Knowledge: ${draft.sources.join(", ")}` : "Offline cautious draft · No exact source match",
      sources: chips,
    },
    draft.sources.length > 0 ? `Knowledge retrieved from ${draft.sources.length} source(s) · ${DRAFT_WITHOUT_AI}` : NO_AI_DRAFT_STATUS,
  );
}

async function generateWithAi(env: SuggestionEnv, query: string, asked: string, live: boolean): Promise<void> {
  const interview = env.workMode === "interview";
  const superseded = () => live && env.liveQuery() !== query;
  env.setBusy(true);
  env.setBanner("");
  try {
    const prompt = buildPrompt(env, query, asked);
    // Speech of the other party during the key read ends a live generation as it would end its request.
    const key = await whileLive(resolveKey(env), live).catch((error: Error) => error);
    if (!key || superseded()) return;
    const result: CompletionResult =
      key instanceof Error
        ? { kind: "failed", error: key.message }
        : await obtainCompletion({
            connection: { endpoint: env.endpoint, model: env.model, key: key.value },
            system: prompt.system,
            user: prompt.user,
            live,
            superseded,
            onStatus: env.setStatus,
            fetchImpl: env.fetchImpl,
          });
    if (result.kind === "silent") return;
    if (result.kind === "answer") {
      const reply = tidyReplyText(result.text);
      const chips = sourceChips(prompt.sourcesUsed, env.knowledge, "knowledge");
      env.showReply(reply);
      env.setSourcesUsed(chips);
      const status = `AI response generated using ${result.model}`;
      if (interview && !live) env.setStatus(status);
      else publishReply(env, { reply, caption: `${interview ? "Mock interview suggestion" : "AI response"} · ${result.model}`, sources: chips }, status);
      return;
    }
    // A newer turn owns the screen now: the older one's failure is not news.
    if (superseded()) return;
    const failure = `AI connection failed: Error: ${result.error}. No AI-generated response was produced. Check the endpoint, model, API key, network access, and provider quota, then try again.`;
    env.setBanner(failure);
    env.showReply(failure);
    env.setSourcesUsed([]);
    if (interview && !live) env.setStatus(FAILED_STATUS, true);
    else publishReply(env, { reply: failure, caption: "AI request failed", sources: [] }, FAILED_STATUS, true);
  } finally {
    env.setBusy(false);
  }
}

/**
 * Produces one reply for `query` (else the Response Coach question). `asked`:
 * the other party's own words in it, on which the catalogue lookup, the draft
 * and the knowledge selection work. A live generation ends silently once its
 * query is no longer the current live query.
 */
export async function runSuggestion(env: SuggestionEnv, query?: string | null, live = false, asked?: string): Promise<void> {
  const question = (query ?? env.coachQuestion).trim();
  if (!question) return;
  // The user's own interrupted start is no question of the other party's.
  const theirWords = asked?.trim() || withoutInterruptedStarts(question) || question;
  const interview = env.workMode === "interview";
  if (!interview && tryCatalogue(env, theirWords)) return;

  if (connectionConfigured(env)) {
    await generateWithAi(env, question, theirWords, live);
    return;
  }
  if (interview) {
    env.setBanner(INTERVIEW_NOT_CONFIGURED);
    if (!live) {
      env.setStatus(INTERVIEW_NOT_CONFIGURED_STATUS);
      return;
    }
    env.showReply(INTERVIEW_NOT_CONFIGURED);
    publishReply(env, { reply: INTERVIEW_NOT_CONFIGURED, caption: "AI not configured" }, INTERVIEW_NOT_CONFIGURED_STATUS);
    return;
  }
  writeDraft(env, theirWords);
}
