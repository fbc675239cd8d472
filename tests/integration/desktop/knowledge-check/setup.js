// Runs before the app: no tour over the page, and pdf.js's warnings (it
// prints "Warning: ..." with console.log, e.g. when it falls back to a fake
// worker on the page's thread) are kept for the report.
localStorage.setItem("kq4_tutorial_disabled", "true");
window.__knowledgeCheckWarnings = [];
for (const level of ["log", "warn"]) {
  const original = console[level].bind(console);
  console[level] = (...args) => {
    const text = args.map(String).join(" ");
    if (level === "warn" || text.startsWith("Warning")) window.__knowledgeCheckWarnings.push(text);
    original(...args);
  };
}
// Workers the page starts, by address: pdf.js's must come from our origin.
window.__knowledgeCheckWorkers = [];
const PageWorker = window.Worker;
window.Worker = class extends PageWorker {
  constructor(url, options) {
    window.__knowledgeCheckWorkers.push(new URL(String(url), location.href).href);
    super(url, options);
  }
};
