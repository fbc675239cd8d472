// Text of a chosen file: PDFs through pdf.js (its worker served from our own
// origin), everything else decoded as UTF-8, or Windows-1252 when the bytes
// are not valid UTF-8 (spreadsheet exports often are not).

export const pdfPageLimit = 40;
export const extractedTextChars = 30_000;

export const NO_SELECTABLE_TEXT =
  "This PDF has no selectable text. It may be a scanned image; OCR is not included yet. Please paste its text or use a text-based PDF.";

export function isPdfFile(file: File): boolean {
  return file.type === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

export function decodeFileBytes(bytes: ArrayBuffer | Uint8Array): string {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder("windows-1252").decode(bytes);
  }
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
  });
  return pdfjsLoading;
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
      const content = await page.getTextContent();
      pages.push(content.items.map((item) => ("str" in item ? item.str : "")).join(" "));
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
