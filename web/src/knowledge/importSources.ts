// Turning chosen files and a company website into knowledge sources. These
// functions only read; the caller stores what they return.
import { errorText } from "../platform/bridge";
import { extractFileText, isPdfFile, readTextFile } from "./fileText";
import { htmlFileText, webPageText } from "./htmlText";
import { newSourceId, type KnowledgeSource } from "./knowledgeStore";
import { discoverLinks } from "./linkDiscovery";

export const ACCEPTED_FILE_TYPES = ["txt", "md", "csv", "html", "htm", "json", "xml", "pdf"];
export const FILE_CHOOSER_ACCEPT = ".pdf,.txt,.md,.csv,.html,.htm,.json,.xml,application/pdf";

export const homePageChars = 15_000;
export const linkedPageChars = 12_000;
export const websiteChars = 60_000;

/** The text after the last full stop of a file name, lower-cased (the whole name without one). */
export function fileTypeWord(name: string): string {
  return name.slice(name.lastIndexOf(".") + 1).toLowerCase();
}

export function refusedTypeMessage(name: string): string {
  return `${name}: Parlivo imports PDF, TXT, MD, CSV, HTML, JSON and XML. For Word or Excel files, save as PDF or CSV first; this file was not imported.`;
}

export interface SourceClock {
  now(): number;
  random(): number;
  localDateTime(): string;
}

export const systemClock: SourceClock = {
  now: () => Date.now(),
  random: () => Math.random(),
  localDateTime: () => new Date().toLocaleString(),
};

function madeSource(clock: SourceClock, fields: Omit<KnowledgeSource, "id" | "addedAt">): KnowledgeSource {
  const { name, kind, status, content, sourceUrl } = fields;
  const source: KnowledgeSource = {
    id: newSourceId(clock.now(), clock.random()),
    name,
    kind,
    addedAt: clock.localDateTime(),
    status,
    content,
  };
  if (sourceUrl !== undefined) source.sourceUrl = sourceUrl;
  return source;
}

async function fileKnowledgeText(file: File): Promise<string> {
  const type = fileTypeWord(file.name);
  const text = isPdfFile(file) || type === "pdf" ? await extractFileText(file) : await readTextFile(file);
  return type === "html" || type === "htm" ? htmlFileText(text) : text;
}

export interface FileImportResult {
  sources: KnowledgeSource[];
  /** The message line: the closing count, or the last refusal or failure. */
  message: string | null;
}

/** Reads the files one after the other; a refused or failed file does not stop the others. */
export async function readFileSources(
  files: File[],
  onMessage: (message: string) => void,
  clock: SourceClock = systemClock,
): Promise<FileImportResult> {
  const sources: KnowledgeSource[] = [];
  let message: string | null = null;
  const say = (text: string) => {
    message = text;
    onMessage(text);
  };
  for (const file of files) {
    if (!ACCEPTED_FILE_TYPES.includes(fileTypeWord(file.name))) {
      say(refusedTypeMessage(file.name));
      continue;
    }
    try {
      const content = await fileKnowledgeText(file);
      if (!content.trim()) throw new Error("No readable text found");
      sources.push(madeSource(clock, { name: file.name, kind: "file", status: "Imported · review required", content }));
    } catch (error) {
      say(`Could not import ${file.name}: ${errorText(error)}`);
    }
  }
  if (sources.length > 0) {
    message = `${sources.length} source file(s) imported. Review the extracted text before relying on it.`;
  }
  return { sources, message };
}

export const BAD_WEBSITE_ADDRESS = "Enter a complete website address beginning with https:// or http://.";
export const READING_WEBSITE = "Reading the website… this can take up to a minute.";
export const NO_HOME_TEXT =
  "No readable text was found on the home page. The site may load its content with scripts.";

export function isWebsiteAddress(address: string): boolean {
  return /^https?:\/\//i.test(address);
}

/** Downloads one page's HTML (the native fetch_website); rejects with its error text. */
export type PageFetcher = (url: string) => Promise<string>;

export interface WebsiteImportResult {
  source: KnowledgeSource;
  message: string;
}

async function readWebsite(address: string, fetchPage: PageFetcher): Promise<{ text: string; pages: number }> {
  const home = webPageText(await fetchPage(address));
  // Checked before the linked pages are fetched: without home text they would be thrown away.
  if (!home.text) throw new Error(NO_HOME_TEXT);
  const links = discoverLinks(home.doc, address);
  const pages = [`PAGE: ${address}\n${home.text.slice(0, homePageChars)}`];
  for (const link of links) {
    try {
      const { text } = webPageText(await fetchPage(link));
      if (text) pages.push(`PAGE: ${link}\n${text.slice(0, linkedPageChars)}`);
    } catch {
      // A linked page that cannot be read is left out.
    }
  }
  return { text: pages.join("\n\n").slice(0, websiteChars), pages: pages.length };
}

/**
 * Reads a site's home page and up to five linked pages into one website
 * source; when the home page cannot be read, a reference with the address.
 * `address` is the trimmed field value, already checked by isWebsiteAddress.
 */
export async function readWebsiteSource(
  address: string,
  fetchPage: PageFetcher,
  clock: SourceClock = systemClock,
): Promise<WebsiteImportResult> {
  try {
    const { text, pages } = await readWebsite(address, fetchPage);
    return {
      source: madeSource(clock, {
        name: address,
        kind: "website",
        status: `Imported ${pages} page(s) · review required`,
        content: text,
        sourceUrl: address,
      }),
      message: `Website imported: ${pages} page(s), ${text.length.toLocaleString()} characters. Review the text before relying on it.`,
    };
  } catch (error) {
    return {
      source: madeSource(clock, {
        name: address,
        kind: "website",
        status: "Reference saved · page could not be read",
        content: "",
        sourceUrl: address,
      }),
      message: `Website reference saved, but its pages could not be read (${errorText(error)}). You can paste the site's text or upload product files instead.`,
    };
  }
}
