// What the views use from other parts of the front end: suggestion generation,
// the knowledge base's practice questions and file reader, and the chat request
// of the connection test. Each is wired here in one line; tests provide their own.
import { extractFileText } from "../knowledge/fileText";
import { practiceQuestionsFor } from "../knowledge/starterKnowledge";
import type { AppStore } from "../state/appState";
import { generateSuggestion } from "../suggest/suggestions";
import { postChat, type PostChat } from "./settings/chatPost";

/** One suggested reply into the store: for a query, or without one for the Response Coach question. */
export type GenerateSuggestion = (store: AppStore, query?: string) => Promise<void>;

/** Reads a chosen file's text (PDF through pdf.js): at most 40 pages and 30,000 characters. */
export type ExtractFileText = (file: File) => Promise<string>;

export interface ViewFeatures {
  generateSuggestion: GenerateSuggestion;
  /** The sample questions for a company's name. */
  practiceQuestionsFor: (companyName: string) => string[];
  extractFileText: ExtractFileText;
  post: PostChat;
}

const wired: ViewFeatures = {
  generateSuggestion,
  practiceQuestionsFor,
  extractFileText,
  post: postChat,
};

let current: ViewFeatures = wired;

/** The feature as the views call it now. */
export function viewFeature<K extends keyof ViewFeatures>(name: K): ViewFeatures[K] {
  return current[name];
}

/** Replaces features (tests); returns the restore. */
export function provideViewFeatures(change: Partial<ViewFeatures>): () => void {
  const before = current;
  current = { ...current, ...change };
  return () => {
    current = before;
  };
}
