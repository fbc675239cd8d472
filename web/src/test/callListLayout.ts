// jsdom lays nothing out, so the virtualised call list would show no rows:
// the list shows 600 pixels and each row is 80 high (6 between rows), as with
// the packaged fonts. Install before each test, remove after it.

export const LIST_HEIGHT = 600;
export const ROW_HEIGHT = 80;
export const ROW_PITCH = ROW_HEIGHT + 6;

let listScrollTop = 0;
const inList = (element: Element) => element.classList.contains("call-history-list");
const LAYOUT: [string, (element: Element) => number][] = [
  ["clientHeight", (element) => (inList(element) ? LIST_HEIGHT : 0)],
  ["offsetHeight", (element) => (element.classList.contains("history-mail-row") ? ROW_HEIGHT : 0)],
  ["scrollTop", (element) => (inList(element) ? listScrollTop : 0)],
];

export function installCallListLayout(): void {
  listScrollTop = 0;
  for (const [name, value] of LAYOUT) {
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: function (this: Element) { return value(this); } });
  }
}

export function removeCallListLayout(): void {
  for (const [name] of LAYOUT) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
}

/** Where the call list is scrolled to, as the next read of its scrollTop sees it. */
export function setCallListScrollTop(top: number): void {
  listScrollTop = top;
}
