// Text of a chosen file: PDFs through pdf.js (its worker served from our own
// origin), everything else decoded as UTF-8, or as Windows-1252 when the bytes
// are not UTF-8 at all (spreadsheet exports often are not).

export const pdfPageLimit = 40;
export const extractedTextChars = 30_000;

export const NO_SELECTABLE_TEXT =
  "This PDF has no selectable text. It may be a scanned image; OCR is not included yet. Please paste its text or use a text-based PDF.";

export function isPdfFile(file: File): boolean {
  return file.type === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; some engines decode the
// label as Latin-1, so the table is ours. Unassigned bytes keep their code.
const CP1252_HIGH =
  "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
  "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";

function decodeWindows1252(bytes: Uint8Array): string {
  let text = "";
  for (let start = 0; start < bytes.length; start += 8192) {
    const chunk = bytes.subarray(start, start + 8192);
    text += String.fromCharCode(
      ...Array.from(chunk, (byte) => (byte >= 0x80 && byte <= 0x9f ? CP1252_HIGH.charCodeAt(byte - 0x80) : byte)),
    );
  }
  return text;
}

/** How often the bytes EF BF BD (a replacement character written in the file) occur. */
function writtenReplacements(bytes: Uint8Array): number {
  let count = 0;
  for (let i = bytes.indexOf(0xef); i >= 0 && i + 2 < bytes.length; i = bytes.indexOf(0xef, i + 1)) {
    if (bytes[i + 1] === 0xbf && bytes[i + 2] === 0xbd) count++;
  }
  return count;
}

/**
 * UTF-8, with U+FFFD for each bad sequence, when the text has at least one
 * well-formed non-ASCII character and no more bad sequences than those; a
 * character cut off at the very end counts as neither. Otherwise, with bad
 * bytes and no good character to outweigh them, the file is Windows-1252:
 * in its text an accented letter or sign is nearly always followed by a
 * letter, blank or digit, which no UTF-8 sequence allows.
 */
export function decodeFileBytes(data: ArrayBuffer | Uint8Array): string {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const decoder = new TextDecoder("utf-8");
  const body = decoder.decode(bytes, { stream: true });
  const cut = decoder.decode(); // U+FFFD when the file ends inside a character
  if (cut === "" && !body.includes("\uFFFD")) return body;

  let replacements = 0;
  let nonAscii = 0;
  for (let i = 0; i < body.length; i++) {
    const code = body.charCodeAt(i);
    if (code === 0xfffd) replacements++;
    // A pair of surrogates is one character.
    if (code >= 0x80 && !(code >= 0xdc00 && code <= 0xdfff)) nonAscii++;
  }
  const bad = replacements - writtenReplacements(bytes);
  const good = nonAscii - bad;
  return good >= Math.max(bad, 1) ? body + cut : decodeWindows1252(bytes);
}

/** The whole text of a non-PDF file. */
export async function readTextFile(file: File): Promise<string> {
  return decodeFileBytes(await file.arrayBuffer());
}

type PdfJs = typeof import("pdfjs-dist");
let pdfjsLoading: Promise<PdfJs> | null = null;

/** pdf.js is loaded on first use; its worker source is set once, then. */
function loadPdfJs(): Promise<PdfJs> {
  pdfjsLoading ??= Promise.all([import("pdfjs-dist"), import("./pdfWorkerUrl")]).then(([pdfjs, worker]) => {
    pdfjs.GlobalWorkerOptions.workerSrc = worker.pdfWorkerUrl;
    return pdfjs;
  }).catch((error: unknown) => {
    pdfjsLoading = null; // a failed chunk load is tried again with the next PDF
    throw error;
  });
  return pdfjsLoading;
}

type PdfPage = Awaited<ReturnType<Awaited<ReturnType<PdfJs["getDocument"]>["promise"]>["getPage"]>>;

/**
 * A page's text items, read from pdf.js's stream with a reader: its own
 * getTextContent iterates the stream with for-await, which WebKitGTK 2.50's
 * ReadableStream does not offer ("undefined is not a function" on every PDF).
 */
async function pageTextItems(page: PdfPage): Promise<string[]> {
  const reader = page.streamTextContent().getReader();
  const strings: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return strings;
    for (const item of value.items) strings.push("str" in item ? item.str : "");
  }
}

/** The text of the first 40 pages, blanks collapsed, cut to 30,000 characters. */
export async function pdfText(bytes: Uint8Array): Promise<string> {
  const pdfjs = await loadPdfJs();
  const document = await pdfjs.getDocument({ data: bytes, isEvalSupported: false }).promise;
  try {
    const pages: string[] = [];
    const last = Math.min(document.numPages, pdfPageLimit);
    for (let number = 1; number <= last; number += 1) {
      const page = await document.getPage(number);
      pages.push((await pageTextItems(page)).join(" "));
      page.cleanup();
    }
    const text = pages.join("\n").replace(/[ \t]+/g, " ").trim().slice(0, extractedTextChars);
    if (!text) throw new Error(NO_SELECTABLE_TEXT);
    return text;
  } finally {
    void document.destroy();
  }
}

/** A chosen file's text; the resume upload and the knowledge import share it. */
export async function extractFileText(file: File): Promise<string> {
  if (isPdfFile(file)) return pdfText(new Uint8Array(await file.arrayBuffer()));
  return (await readTextFile(file)).slice(0, extractedTextChars);
}
