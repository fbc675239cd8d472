// Starts a call-center session in the main window as a user would and reports
// it as the company "live-session started" (description = JSON, with "error"
// when it did not start). Then it does nothing more: the benchmark times the
// session itself, and a driver that polls would be part of the figure.
import { startSession } from "./driver-tools.js";

const native = window.__native;

async function run() {
  const result = { userAgent: navigator.userAgent };
  try {
    await startSession();
  } catch (error) {
    result.error = String(error);
    result.engineReason = localStorage.getItem("kq4_engine_reason");
    result.text = (document.querySelector("main")?.innerText ?? document.body.innerText).slice(0, 2000);
  }
  await native.invoke("create_company", { name: "live-session started", description: JSON.stringify(result) });
}

if (native && native.label === "main") run();
