// Drives one live turn in the main window as a user would: Start, close the
// main window to the tray until the reply has come, bring it back, Settings, Stop, Call History. After each view it
// stores the company "live-turn <view>" (description = JSON) and waits for
// the test to store "live-turn shot <view>" once it has taken its screenshot.
// In the floating window it only reports the reply once it is shown there.
import { button, startSession, waitFor } from "./driver-tools.js";

const native = window.__native;

async function report(view, result) {
  await native.invoke("create_company", { name: `live-turn ${view}`, description: JSON.stringify(result) });
  await waitFor(async () => {
    const companies = await native.invoke("list_companies");
    return companies.some((c) => c.name === `live-turn shot ${view}`);
  }, `the screenshot of ${view}`, 60000);
}

/** A loop of `ms` timeouts, as the page's live wait runs: the gaps seen so far, and its stop. */
function timerGaps(ms) {
  const gaps = [];
  let last = performance.now();
  let timer = 0;
  const tick = () => {
    const now = performance.now();
    gaps.push(Math.round(now - last));
    last = now;
    timer = setTimeout(tick, ms);
  };
  timer = setTimeout(tick, ms);
  return { gaps, stop: () => clearTimeout(timer) };
}

// WebKit aligns a hidden page's chained timers to whole seconds from ~5 s after
// hiding; twenty 650 ms timeouts (13 s) see the alignment if it comes.
const HIDDEN_GAPS = 20;

/** The gaps of a 650 ms timeout chain with the main window closed to the tray. */
async function hiddenTimerGaps() {
  await native.invoke("close_window");
  const timers = timerGaps(650);
  await waitFor(() => timers.gaps.length >= HIDDEN_GAPS, "timeouts while hidden", 60000);
  timers.stop();
  return timers.gaps;
}

async function run() {
  let view = "dashboard";
  const result = { userAgent: navigator.userAgent };
  try {
    // In the tray before any session (no microphone open), the page keeps its timers' pace too.
    result.idleHiddenTimerGapsMs = await hiddenTimerGaps();
    await native.invoke("restore_main_window");
    await startSession();
    const main = () => document.querySelector("main")?.innerText ?? document.body.innerText;
    // The user closes the main window to the tray: the turn runs while it is hidden.
    await native.invoke("close_window");
    const timers = timerGaps(650);
    // A started session shows its live content in the floating window; the dashboard holds its place.
    const reply = () => localStorage.getItem("kq4_live_reply") ?? "";
    await waitFor(() => reply().includes("forty dollars a month"), "the reply on the live channel", 90000);
    await waitFor(() => timers.gaps.length >= HIDDEN_GAPS, "timeouts while hidden", 60000);
    timers.stop();
    result.hiddenTimerGapsMs = timers.gaps;
    result.visibilityWhileHidden = document.visibilityState;
    result.mirroredTranscript = localStorage.getItem("kq4_live_transcript") ?? "";
    // The tray's "show" brings it back.
    await native.invoke("restore_main_window");
    await waitFor(() => document.visibilityState === "visible", "the main window to show again");
    result.dashboard = main();
    await report(view, result);

    // Brought back to the dashboard, the live content shows the reply there too.
    view = "attached";
    (await waitFor(() => button("Show live content here"), "the attach button")).click();
    await waitFor(() => main().includes("forty dollars a month"), "the reply on the dashboard");
    await report(view, { dashboard: main() });

    // Settings during the call: the session holds the microphone, and no test there can take it.
    view = "settings";
    button("Settings").click();
    const settings = await waitFor(() => document.querySelector(".audio-device-panel"), "the device panels");
    settings.scrollIntoView();
    await report(view, {
      testMicrophoneDisabled: button("Test microphone")?.disabled ?? null,
      testPlaybackDisabled: button("Test playback audio")?.disabled ?? null,
      microphonePanel: settings.innerText,
    });

    view = "history";
    button("Dashboard").click();
    (await waitFor(() => button("Stop Duri Vizide"), "the dashboard's stop button")).click();
    await waitFor(() => button("Start Duri Vizide"), "the session to stop");
    button("Call History").click();
    await waitFor(() => document.querySelectorAll(".history-mail-row").length > 0, "a call in the history");
    await report(view, { rows: document.querySelectorAll(".history-mail-row").length, history: main() });

  } catch (error) {
    result.error = String(error);
    result.view = view;
    result.engineReason = localStorage.getItem("kq4_engine_reason");
    result.buttons = [...document.querySelectorAll("button")].map((b) => b.textContent.trim());
    result.text = document.querySelector("main")?.innerText ?? document.body.innerText;
    await native.invoke("create_company", { name: `live-turn ${view}`, description: JSON.stringify(result) });
  }
}

async function watchCoach() {
  const text = () => document.querySelector(".coach-window")?.innerText ?? "";
  try {
    await waitFor(() => text().includes("forty dollars a month"), "the reply in the floating window", 120000);
  } catch {
    // Reported below with whatever the window shows.
  }
  await native.invoke("create_company", { name: "live-turn coach", description: JSON.stringify({ text: text() }) });
}

if (native && native.label === "main") run();
if (native && native.label === "coach") watchCoach();
