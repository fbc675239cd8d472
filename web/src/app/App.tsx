import { useEffect, useState } from "react";
import { currentWindowLabel, errorText, invoke } from "../platform/bridge";

// Placeholder frame: shows which window this is and whether the native side answers.
export function App() {
  const label = currentWindowLabel();
  const [status, setStatus] = useState("Connecting…");

  useEffect(() => {
    invoke<unknown[]>("list_companies").then(
      (companies) => setStatus(`${companies.length} companies`),
      (error) => setStatus(errorText(error)),
    );
  }, []);

  return (
    <main data-window={label}>
      <h1>Parlivo AI</h1>
      <p role="status">{status}</p>
    </main>
  );
}
