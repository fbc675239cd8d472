// Runs in a child frame, where the bridge is never injected: it must see no
// bridge, and a message it forges to the native handler must be refused.
(async () => {
  const result = { native: typeof window.__native, direct: "no handler" };
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge;
  if (handler) {
    try {
      const message = { kind: "invoke", command: "list_companies", args: {}, token: "forged" };
      result.direct = "reply: " + (await handler.postMessage(JSON.stringify(message)));
    } catch (error) {
      result.direct = "rejected: " + String(error);
    }
  }
  parent.postMessage({ frame: result }, "*");
})();
