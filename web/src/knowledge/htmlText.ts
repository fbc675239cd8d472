// HTML to plain text. Markup is parsed only into a detached document made by
// DOMParser: it has no browsing context, so nothing in it runs or loads, and
// none of it ever reaches the live page.

const FILE_REMOVED = ["script", "style", "noscript", "svg", "nav", "footer", "header"];
const PAGE_REMOVED = ["script", "style", "noscript", "svg", "iframe", "form"];

function parseDetached(html: string, removed: string[]): Document {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const element of doc.querySelectorAll(removed.join(","))) element.remove();
  return doc;
}

function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** An imported .html/.htm file: navigation, header and footer are left out. */
export function htmlFileText(html: string): string {
  const body = parseDetached(html, FILE_REMOVED).body;
  if (!body) return "";
  // innerText of a detached body is its text content in browsers; jsdom lacks it.
  return collapseWhiteSpace(body.innerText || body.textContent || "");
}

/** A downloaded web page: its text and the parsed document (for its links). */
export function webPageText(html: string): { text: string; doc: Document } {
  const doc = parseDetached(html, PAGE_REMOVED);
  return { text: collapseWhiteSpace(doc.body?.textContent ?? ""), doc };
}
