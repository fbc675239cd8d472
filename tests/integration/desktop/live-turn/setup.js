// Runs before the app: no tour, and the chat server on the local-model port
// (the one loopback chat address the page's security policy admits).
localStorage.setItem("kq4_tutorial_disabled", "true");
localStorage.setItem("kq4_ai_mode", "compatible");
localStorage.setItem("kq4_ai_endpoint", "http://127.0.0.1:11434/v1/chat/completions");
localStorage.setItem("kq4_ai_model", "turn-model");
