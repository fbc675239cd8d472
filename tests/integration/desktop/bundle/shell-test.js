// Drives the desktop shell from inside its own page. Results are stored as
// companies ("shell-test-<phase>", description = JSON) for the test to read.
const native = window.__native;
const log = (line) => { document.getElementById("log").textContent += line + "\n"; };
const report = (phase, data) => native.invoke("create_company", { name: "shell-test-" + phase, description: JSON.stringify(data) });

function nextEvent(name) {
  return new Promise((resolve) => {
    const stop = native.listen(name, (payload) => { stop(); resolve(payload); });
  });
}

async function outcome(promise) {
  try { return { ok: await promise }; } catch (error) { return { err: error }; }
}

function sandboxedFrame() {
  return new Promise((resolve) => {
    const onMessage = (event) => {
      if (event.data && event.data.frame) { window.removeEventListener("message", onMessage); resolve(event.data.frame); }
    };
    window.addEventListener("message", onMessage);
    const frame = document.createElement("iframe");
    frame.src = "/frame.html";
    document.body.appendChild(frame);
  });
}

async function runMain() {
  const result = { label: native.label };
  const companies = await outcome(native.invoke("list_companies"));
  result.companies = companies;
  for (const company of companies.ok || []) {
    const item = document.createElement("li");
    item.textContent = company.name;
    document.getElementById("companies").appendChild(item);
  }
  result.unknown = await outcome(native.invoke("no_such_command", {}));
  result.badArgs = await outcome(native.invoke("set_always_on_top", { enabled: "yes" }));
  result.pin = await outcome(native.invoke("set_always_on_top", { enabled: false }));
  result.captureOn = await outcome(native.invoke("set_capture_hidden", { hidden: true }));
  result.captureState = await outcome(native.invoke("get_capture_hidden"));

  // An event to each window: the coach answers ours.
  const self = nextEvent("shell-test-self");
  await native.emitTo("main", "shell-test-self", { to: "main" });
  result.selfEvent = await self;
  // The coach page may still be loading: ask until it answers.
  const pong = nextEvent("shell-test-pong");
  const ping = () => native.emitTo("coach", "shell-test-ping", { n: 1 });
  await ping();
  const retry = setInterval(ping, 250);
  result.coachEvent = await pong;
  clearInterval(retry);

  result.frame = await sandboxedFrame();
  result.newWindow = window.open("/index.html") === null ? "blocked" : "opened";
  // Leaving our origin is refused: the page stays where it is.
  location.href = "http://127.0.0.1:47123/elsewhere";
  await new Promise((resolve) => setTimeout(resolve, 1000));
  result.afterNavigation = location.href;
  log(JSON.stringify(result, null, 2));

  // Phase two: the test closes the coach from the window manager.
  const closed = nextEvent("coach-panel-closed");
  await native.invoke("show_coach_window");
  await report("phase1", result);
  await report("phase2", { coachClosed: await closed });
}

async function runCoach() {
  native.listen("shell-test-ping", (payload) => {
    native.emitTo("main", "shell-test-pong", { label: native.label, got: payload });
  });
}

if (!native) {
  document.getElementById("heading").textContent = "no bridge";
} else if (native.label === "coach") {
  runCoach();
} else {
  runMain().catch((error) => log("failed: " + String(error)));
}
