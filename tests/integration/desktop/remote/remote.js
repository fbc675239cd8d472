// Runs, in each window, the commands the desktop test asks for. The test
// stores a request as a company named "do <window> <n>" with the description
// {"command": ..., "args": {...}}; the page invokes it, one at a time in the
// order of n, and stores the outcome as "done <window> <n>" with the
// description {"ok": value} or {"err": text}. "ready <window>" says the page
// runs; "started <window> <n>" is sent right before the request's command.
// The request "heard" is answered by the page itself: the window events it has
// heard so far ({event, payload} in order).
const native = window.__native;
const label = native.label;
const heard = [];
for (const event of ["window-maximized"]) native.listen(event, (payload) => heard.push({ event, payload }));
const log = (line) => { document.getElementById("log").textContent += line + "\n"; };
const store = (name, data) => native.invoke("create_company", { name, description: JSON.stringify(data) });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function outcome(promise) {
  try { return { ok: await promise }; } catch (error) { return { err: error }; }
}

async function serve() {
  const done = new Set();
  await store("ready " + label, {});
  for (;;) {
    const requests = (await native.invoke("list_companies"))
      .map((company) => ({ match: /^do (\w+) (\d+)$/.exec(company.name), description: company.description }))
      .filter(({ match }) => match && match[1] === label && !done.has(match[2]))
      .sort((a, b) => Number(a.match[2]) - Number(b.match[2]));
    for (const { match, description } of requests) {
      done.add(match[2]);
      const { command, args } = JSON.parse(description);
      log(match[2] + ": " + command);
      const started = store("started " + label + " " + match[2], {});
      const result = command === "heard" ? { ok: [...heard] } : await outcome(native.invoke(command, args || {}));
      await started;
      await store("done " + label + " " + match[2], result);
    }
    await pause(100);
  }
}

serve().catch((error) => log("failed: " + String(error)));
