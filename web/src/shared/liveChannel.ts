// The shared live channel: local-storage keys the main window writes and the
// Vadu Zidaz window re-reads. Only kq4_coach_detached is written by both.
import { readStored, removeStored, writeStored, writeStoredTogether } from "../platform/storage";
import {
  COACH_DETACHED_KEY,
  ENGINE_REASON_KEY,
  LIVE_MODE_KEY,
  LIVE_SESSION_KEY,
  LIVE_REPLY_KEY,
  LIVE_SOURCE_KEY,
  LIVE_SOURCES_KEY,
  LIVE_TRANSCRIPT_KEY,
  THEME_KEY,
} from "../platform/storageKeys";
import { normalizeTheme, type ThemeId } from "../theme/themes";
import { mirrorLiveTranscript } from "../transcript/liveTranscript";
import type { TranscriptSegment } from "../transcript/segment";
import type { SourceChip, WorkMode } from "./types";

export const coachPollMs = 500;
export const DEFAULT_REPLY = "Waiting for the conversation.";
export const DEFAULT_CAPTION = "Live suggestion";

/** The channel's keys as stored text; the coach compares these to skip re-renders. */
export interface LiveChannelText {
  reply: string | null;
  caption: string | null;
  mode: string | null;
  sources: string | null;
  theme: string | null;
  engineReason: string | null;
  transcript: string | null;
  session: string | null;
}

export interface LiveChannel {
  reply: string;
  caption: string;
  mode: WorkMode;
  sources: SourceChip[];
  theme: ThemeId;
  engineReason: string;
  transcript: TranscriptSegment[];
  /** A session runs in the main window. */
  running: boolean;
}

/** Reads the keys in the coach's order: reply, caption, mode, chips, theme, reason, transcript. */
export function readLiveChannelText(): LiveChannelText {
  return {
    reply: readStored(LIVE_REPLY_KEY),
    caption: readStored(LIVE_SOURCE_KEY),
    mode: readStored(LIVE_MODE_KEY),
    sources: readStored(LIVE_SOURCES_KEY),
    theme: readStored(THEME_KEY),
    engineReason: readStored(ENGINE_REASON_KEY),
    transcript: readStored(LIVE_TRANSCRIPT_KEY),
    session: readStored(LIVE_SESSION_KEY),
  };
}

export function sameChannelText(a: LiveChannelText, b: LiveChannelText): boolean {
  return (Object.keys(a) as (keyof LiveChannelText)[]).every((key) => a[key] === b[key]);
}

/** An empty stored text counts as absent. */
function orDefault(text: string | null, fallback: string): string {
  return text ? text : fallback;
}

/** A JSON list, or the empty list when the text is absent, broken or not a list. */
function parseList(text: string | null): unknown[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

// Elements that could not be drawn (null, missing text) are skipped so one bad
// record cannot blank the window.
function isSourceChip(value: unknown): value is SourceChip {
  return isRecord(value) && typeof value.name === "string";
}

function isOptionalText(value: unknown): boolean {
  return value === undefined || value === null || typeof value === "string";
}

// The bubbles turn the speaker number into text and do arithmetic on the arrival
// time; an object there (one whose toString is not a function) would throw.
function isOptionalNumber(value: unknown): boolean {
  return value === undefined || value === null || typeof value === "number";
}

function isWordTiming(value: unknown): boolean {
  return isRecord(value) && typeof value.word === "string" && typeof value.startAt === "number" && typeof value.endAt === "number";
}

function isSegment(value: unknown): value is TranscriptSegment {
  return (
    isRecord(value) &&
    typeof value.text === "string" &&
    typeof value.speaker === "string" &&
    isOptionalText(value.at) &&
    isOptionalText(value.quality) &&
    isOptionalText(value.engine) &&
    isOptionalNumber(value.speakerId) &&
    isOptionalNumber(value.receivedAt) &&
    (value.wordTimings === undefined || (Array.isArray(value.wordTimings) && value.wordTimings.every(isWordTiming)))
  );
}

export function parseLiveChannel(text: LiveChannelText): LiveChannel {
  return {
    reply: orDefault(text.reply, DEFAULT_REPLY),
    caption: orDefault(text.caption, DEFAULT_CAPTION),
    mode: text.mode === "interview" ? "interview" : "call-center",
    sources: parseList(text.sources).filter(isSourceChip).map((chip) => ({
      name: chip.name,
      url: typeof chip.url === "string" ? chip.url : null,
      kind: chip.kind,
    })),
    theme: normalizeTheme(text.theme),
    engineReason: text.engineReason ?? "",
    transcript: parseList(text.transcript).filter(isSegment),
    running: text.session === "running",
  };
}

/** What the main window publishes; every field given is written whole, the rest stay. */
export interface LiveUpdate {
  reply?: string;
  caption?: string;
  sources?: readonly SourceChip[];
  mode?: WorkMode;
  transcript?: readonly TranscriptSegment[];
  running?: boolean;
}

/** A reply, its caption and its chips go together: the coach never shows one with another's. */
function writeReplyWhole(update: LiveUpdate): boolean {
  const writes: [string, string][] = [];
  if (update.reply !== undefined) writes.push([LIVE_REPLY_KEY, update.reply]);
  if (update.caption !== undefined) writes.push([LIVE_SOURCE_KEY, update.caption]);
  if (update.sources !== undefined) writes.push([LIVE_SOURCES_KEY, JSON.stringify(update.sources)]);
  return writeStoredTogether(writes);
}

/**
 * The one way the main window writes the live channel. Returns false when
 * storage refused a value (the refusal is reported to the storage error listeners).
 */
export function publishLive(update: LiveUpdate): boolean {
  let ok = writeReplyWhole(update);
  if (update.mode !== undefined) ok = writeStored(LIVE_MODE_KEY, update.mode) && ok;
  if (update.transcript !== undefined) ok = mirrorLiveTranscript(update.transcript) && ok;
  if (update.running !== undefined) ok = writeStored(LIVE_SESSION_KEY, update.running ? "running" : "idle") && ok;
  return ok;
}

// Counts session starts, so work begun before one can tell that it belongs to an earlier session.
let sessionStarts = 0;

/** At a session start: the previous session's reply, chips and transcript go. */
export function resetLiveChannelForSession(mode: WorkMode): void {
  sessionStarts++;
  publishLive({ reply: "", caption: "", sources: [], transcript: [], mode });
  removeStored(ENGINE_REASON_KEY);
}

/**
 * `publishLive` for work that finishes later (a reply being generated): it
 * writes nothing once a session has started after the publisher was made.
 * False only when storage refused the update, not when it was left out.
 */
export function livePublisher(): (update: LiveUpdate) => boolean {
  const madeIn = sessionStarts;
  return (update) => madeIn !== sessionStarts || publishLive(update);
}

/**
 * When the main window opens: nothing an earlier run left behind may hide the
 * dashboard's live content or show up in the coach as if it were current.
 */
export function clearStaleLiveChannel(): void {
  writeCoachDetached(false);
  publishLive({ reply: "", caption: "", sources: [] });
  removeStored(ENGINE_REASON_KEY);
}

export function writeCoachDetached(detached: boolean): void {
  writeStored(COACH_DETACHED_KEY, detached ? "true" : "false");
}
