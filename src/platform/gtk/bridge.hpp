#pragma once
// window.__native: the page side injected into our own pages, and the native
// side of its one message channel per window.
#include <functional>
#include <string>
#include <vector>

#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "shell/dispatcher.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace velmarind {

// One message from a page, already checked to come from our origin with the
// run's token. `respond` may be called once, on the main loop.
using BridgeMessageHandler =
    std::function<void(WindowLabel sender, const Json& message, std::function<void(Reply)> respond)>;

// A random per-run secret the injected script sends with every message; a
// frame the script was not injected into cannot produce it.
std::string make_bridge_token();

// Installs the script and the "bridge" handler on a window's own content
// manager. `view` is the window's view; the handler must outlive it.
void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, WindowLabel label,
                   const std::string& token, BridgeMessageHandler* handler);

// Hands events to the page's listeners in one call, in order (our origin
// only). Main loop only.
void deliver_events(WebKitWebView* view, const std::vector<const NativeEvent*>& events);

}  // namespace velmarind
