// What every check page's driver does to wait and to find its way, added to
// each assembled bundle as /driver-tools.js by assemble.py.

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Polls `find` (which may return a promise) until it returns something truthy. */
export async function waitFor(find, what, timeoutMs = 45000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await find();
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** A button by its text; a symbol after it is allowed ("Start Duri Vizide ▶"). */
export function button(text) {
  return [...document.querySelectorAll("button")].find((b) => {
    const label = b.textContent.trim();
    return label === text || label.startsWith(`${text} `);
  });
}

/** Starts a session as a user would, once the company the harness seeded has loaded. */
export async function startSession() {
  await sleep(500);
  button("Skip tour")?.click();
  // Start only once the workspace has loaded the seeded company, or the gate opens.
  await waitFor(() => document.body.innerText.includes("SAVED FOR NORTHWIND PLANS"), "the company to load");
  (await waitFor(() => button("Start Duri Vizide"), "the Start button")).click();
  await waitFor(() => button("Stop Duri Vizide"), "the session to run");
}
