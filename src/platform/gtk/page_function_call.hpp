#pragma once
// WebKitGTK quirk (seen in 2.50): webkit_web_view_call_async_javascript_function()
// reads its arguments but never sinks a floating GVariant, so arguments built in
// place (g_variant_dict_end) are never freed. Every event batch handed to the page
// that way stayed in the UI process's heap, about 10 MB a minute during a session
// (heaptrack: g_variant_get_data under g_variant_iter_loop under that call).
// Here the arguments are sunk and released around the call; once WebKit sinks
// them itself this unit can go, and meanwhile our reference stays harmless.
// desktop_event_delivery_memory checks it.
typedef struct _GVariant GVariant;
typedef struct _WebKitWebView WebKitWebView;

namespace velmarind {

// Runs `body` in the page's main world with `arguments` (a{sv}, floating or not)
// as its variables, and wants no result. Consumes a floating reference.
void call_page_function(WebKitWebView* view, const char* body, GVariant* arguments);

}  // namespace velmarind
