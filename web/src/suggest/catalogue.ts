// Catalogue tables inside knowledge texts: the exact SKU lookup, and the
// column and flag rules the cautious draft shares.
import { parseCsv } from "./csv";

export interface CatalogueMatch {
  /** The knowledge text it was found in. */
  name: string;
  product: string;
  sku: string;
  row: string[];
}

/** A knowledge text that may hold a catalogue: its name and its content. */
export interface NamedText {
  name: string;
  text: string;
}

const CODE_HEADERS = ["sku", "product code", "item code", "code"];
const NAME_HEADERS = ["product name", "product", "item name", "name"];

/** Letters and digits in two or more hyphen-joined groups, such as AB-1234. */
const CODE_TOKEN = /\b[A-Za-z0-9]+(?:-[A-Za-z0-9]+)+\b/gu;
const CODE_QUESTION = /\bsku\b|product code|item code|product\s+[A-Za-z0-9-]+/iu;

/** Lower case, every run of characters other than a-z and digits a blank, trimmed. */
export function normalizeText(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]+/gu, " ").trim();
}

/** The code-like tokens of a query, upper-cased, each once, in order. */
export function codeTokens(query: string): string[] {
  return [...new Set(Array.from(query.matchAll(CODE_TOKEN), (match) => match[0].toUpperCase()))];
}

/** The codes that may be asked for, when the query is a question about a product code. */
export function askedCodes(query: string): string[] {
  return CODE_QUESTION.test(query) ? codeTokens(query) : [];
}

/** A text's data rows with the indexes of its code and name columns, or null. */
export function catalogueTable(text: string): { rows: string[][]; code: number; name: number } | null {
  const rows = parseCsv(text);
  if (rows.length < 2) return null;
  const headers = rows[0].map(normalizeText);
  const code = headers.findIndex((header) => CODE_HEADERS.includes(header));
  const name = headers.findIndex((header) => NAME_HEADERS.includes(header));
  if (code < 0 || name < 0) return null;
  return { rows: rows.slice(1), code, name };
}

/** Whole words only: "Latest model" and "Contest kit" are not test data. */
export function flagsTestData(words: readonly string[], ...texts: string[]): boolean {
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}])(?:${words.join("|")})(?![\\p{L}\\p{N}])`, "iu");
  return texts.some((text) => pattern.test(text));
}

export const LOOKUP_TEST_WORDS = ["test", "demo", "fictional", "synthetic"];

export function findCatalogueMatch(code: string, texts: readonly NamedText[]): CatalogueMatch | null {
  for (const { name, text } of texts) {
    const table = catalogueTable(text);
    if (!table) continue;
    const row = table.rows.find((cells) => (cells[table.code] ?? "").trim().toUpperCase() === code);
    if (row) return { name, product: row[table.name] ?? "", sku: code, row };
  }
  return null;
}

export function catalogueReply(match: CatalogueMatch): string {
  const product = match.product || "Unnamed product";
  const flagged = flagsTestData(LOOKUP_TEST_WORDS, match.sku, match.product, match.row.join(" "));
  return (
    `The imported catalogue identifies ${product} with SKU ${match.sku}. ` +
    (flagged
      ? "This is explicitly marked as fictional test/demo data, not real inventory and not available for customer orders."
      : "Please verify live stock before confirming availability to a customer.")
  );
}
