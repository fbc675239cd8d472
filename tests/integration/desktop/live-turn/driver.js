// Drives one live turn in the main window as a user would: Start, wait for the
// reply on the dashboard, Stop, Call History. After each view it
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

async function run() {
  let view = "dashboard";
  const result = { userAgent: navigator.userAgent };
  try {
    await startSession();
    const main = () => document.querySelector("main")?.innerText ?? document.body.innerText;
    // A started session shows its live content in the floating window; the dashboard holds its place.
    const reply = () => localStorage.getItem("kq4_live_reply") ?? "";
    await waitFor(() => reply().includes("forty dollars a month"), "the reply on the live channel", 90000);
    result.dashboard = main();
    await report(view, result);

    // Brought back to the dashboard, the live content shows the reply there too.
    view = "attached";
    (await waitFor(() => button("Show live content here"), "the attach button")).click();
    await waitFor(() => main().includes("forty dollars a month"), "the reply on the dashboard");
    await report(view, { dashboard: main() });

    view = "history";
    button("Stop Duri Vizide").click();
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
