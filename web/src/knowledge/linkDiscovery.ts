// Which pages of a company site the website import follows from its home page.

export const linkedPageLimit = 5;
const SKIPPED_FILE = /\.(pdf|jpg|jpeg|png|gif|zip|mp4)$/i;
const USEFUL_PAGE = /product|service|solution|pricing|price|plan|shop|store|catalog|about|faq|support|offer|package/i;

function withoutTrailingSlash(address: string): string {
  return address.endsWith("/") ? address.slice(0, -1) : address;
}

/** Same-origin product, service, pricing, about or FAQ pages, in document order, at most five. */
export function discoverLinks(doc: Document, typedAddress: string): string[] {
  const home = new URL(typedAddress);
  const found: string[] = [];
  for (const anchor of doc.querySelectorAll("a[href]")) {
    let link: URL;
    try {
      link = new URL(anchor.getAttribute("href") ?? "", home);
    } catch {
      continue;
    }
    if (link.origin !== home.origin) continue;
    if (SKIPPED_FILE.test(link.pathname)) continue;
    if (!USEFUL_PAGE.test(`${link.pathname} ${link.search}`)) continue;
    const page = link.origin + link.pathname;
    if (found.includes(page)) continue;
    if (withoutTrailingSlash(page) === withoutTrailingSlash(typedAddress)) continue;
    found.push(page);
  }
  return found.slice(0, linkedPageLimit);
}
