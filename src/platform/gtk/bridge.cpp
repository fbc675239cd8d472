/*
 * Carries messages between a window's page and the program. attach_bridge puts a script holding
 * the run's token and the window's label into the page and connects on_message to the content
 * manager. A page message arrives there as JSON text, is checked for origin and token, and goes to
 * the handler with a `respond` closure that settles the page's promise. The other way,
 * deliver_events feeds a batch of events to the page's listeners in one script call.
 */
#include "platform/gtk/bridge.hpp"

#include <webkit2/webkit2.h>

#include <random>

#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/page_function_call.hpp"
#include "shell/bridge_message.hpp"

namespace velmarind {
namespace {

// Runs at document start in the top frame of our origin's pages only.
const char* kBridgeScript = R"JS((() => {
  const channel = window.webkit.messageHandlers.bridge;
  const token = "@TOKEN@";
  const listeners = new Map();
  const send = (message) => channel.postMessage(JSON.stringify(Object.assign({}, message, { token })));
  const call = async (message) => {
    const reply = JSON.parse(await send(message));
    if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
    return reply.ok;
  };
  const bridge = Object.freeze({
    label: "@LABEL@",
    invoke(command, args) {
      return call({ kind: "invoke", command: String(command), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => handler(payload);
      listeners.get(name).add(entry);
      return () => { const set = listeners.get(name); if (set) set.delete(entry); };
    },
    emitTo(label, event, payload) {
      return call({ kind: "emit", target: String(label), event: String(event),
                    payload: payload === undefined ? null : payload }).then(() => undefined);
    },
    startDragging() { send({ kind: "drag" }).catch(() => {}); },
  });
  const receive = (batchText) => {
    for (const [event, payload] of JSON.parse(batchText)) {
      const set = listeners.get(event);
      if (!set) continue;
      for (const handler of Array.from(set)) {
        try { handler(payload); } catch (error) { setTimeout(() => { throw error; }); }
      }
    }
  };
  Object.defineProperty(window, "__native", { value: bridge, enumerable: true });
  Object.defineProperty(window, "__nativeEvents", { value: receive });
})();)JS";

// The search resumes after the inserted text, so a `to` that contains `from` cannot loop: "a-a"
// with "a" to "aa" becomes "aa-a", resumes at 2, finds the next at 3 and ends as "aa-aa". `from`
// must not be empty.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What on_message needs to know about its window. The signal connection owns it; `view` and
// `handler` are borrowed.
struct Channel {
  WebKitWebView* view;
  WindowLabel label;
  std::string token;
  BridgeMessageHandler* handler;
};

// The envelope has either "ok" or "err", never both. The page's `call` tests for the presence of
// "err" and throws its value, so even a null error rejects the promise.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const Reply& result) {
  Json envelope = Json::object();
  if (result.ok()) {
    envelope["ok"] = result.value();
  } else {
    envelope["err"] = result.error();
  }
  std::string text = to_json_text(envelope);
  // The value must belong to the message's own context.
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// TRUE tells WebKit the reply is taken care of, also when it comes later. Refusals are answered at
// once, so the page's promise rejects instead of hanging.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  JSCContext* context = jsc_value_get_context(message);
  auto refuse = [&] { reply_with(reply, context, Error{kBridgeRefusedText}); };
  if (!shows_app_origin(channel->view) || !jsc_value_is_string(message)) {
    refuse();
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  std::optional<Json> opened = open_bridge_envelope(text, channel->token);
  g_free(text);
  if (!opened) {
    refuse();
    return TRUE;
  }
  // The handler may answer long after this function returns, so the reply and its context are each
  // held by a reference. `respond` drops both, which is why it must not run twice.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto respond = [reply, context](Reply result) {
    reply_with(reply, context, result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  try {
    (*channel->handler)(channel->label, *opened, std::move(respond));
  } catch (...) {
    // The respond closure was not run; the reply is released with the page.
  }
  return TRUE;
}

}  // namespace

// 32 hex digits of 4 bits each make 128 random bits. Hex needs no escaping inside the script's
// string literal.
std::string make_bridge_token() {
  std::random_device device;
  std::string token;
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += digits[device() % 16];
  return token;
}

void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, WindowLabel label,
                   const std::string& token, BridgeMessageHandler* handler) {
  std::string source = replace_all(replace_all(kBridgeScript, "@TOKEN@", token), "@LABEL@", window_label_name(label));
  const char* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bridge", nullptr);
  auto* channel = new Channel{view, label, token, handler};
  // The closure notify deletes the channel when the signal is disconnected, at the latest with the
  // manager.
  g_signal_connect_data(manager, "script-message-with-reply-received::bridge", G_CALLBACK(on_message), channel,
                        [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, GConnectFlags(0));
}

void deliver_events(WebKitWebView* view, const std::vector<const NativeEvent*>& events) {
  if (!shows_app_origin(view)) return;
  Json batch = Json::array();
  // Each event becomes a pair, such as ["window-maximized", {"maximized": true}], which `receive`
  // in the page takes apart in the same order.
  for (const NativeEvent* event : events) batch.push_back(Json::array({event->event, event->payload}));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "batch", "s", to_json_text(batch).c_str());
  call_page_function(view, "if (typeof window.__nativeEvents === 'function') window.__nativeEvents(batch);",
                     g_variant_dict_end(&arguments));
}

}  // namespace velmarind
