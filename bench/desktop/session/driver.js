// Starts a call-center session in the main window as a user would and reports
// it as the company "live-session started" (description = JSON, with "error"
// when it did not start). Then it does nothing more: the benchmark times the
// session itself, and a driver that polls would be part of the figure.
//
// A "session plan" company left by the benchmark (description
// {"restSeconds": R, "stopAfterSeconds": S}) asks for more, with one timer
// each: report "program at rest" and wait R seconds before the start, and
// press Stop S seconds after it, reporting "live-session stopped".
import { button, sleep, startSession, waitFor } from "./driver-tools.js";

const native = window.__native;

const report = (name, result) => native.invoke("create_company", { name, description: JSON.stringify(result) });

async function readPlan() {
  const companies = await native.invoke("list_companies");
  const plan = companies.find((company) => company.name === "session plan");
  return plan ? JSON.parse(plan.description) : null;
}

async function stopSession() {
  (await waitFor(() => button("Stop Duri Vizide"), "the Stop button")).click();
  await waitFor(() => button("Start Duri Vizide"), "the session to stop", 60000);
}

async function run() {
  const result = { userAgent: navigator.userAgent };
  const plan = await readPlan();
  if (plan) {
    await report("program at rest", { restSeconds: plan.restSeconds });
    await sleep(plan.restSeconds * 1000);
  }
  try {
    await startSession();
  } catch (error) {
    result.error = String(error);
    result.engineReason = localStorage.getItem("kq4_engine_reason");
    result.text = (document.querySelector("main")?.innerText ?? document.body.innerText).slice(0, 2000);
  }
  await report("live-session started", result);
  if (!plan || result.error) return;
  await sleep(plan.stopAfterSeconds * 1000);
  let stopped;
  try {
    await stopSession();
    stopped = { stopped: true };
  } catch (error) {
    stopped = { error: String(error) };
  }
  await report("live-session stopped", stopped);
}

if (native && native.label === "main") run();
