/*
 * Runs a script function in a page, holding a reference to its arguments during the call and
 * releasing it afterwards.
 */
#include "platform/gtk/page_function_call.hpp"

#include <webkit2/webkit2.h>

namespace velmarind {

void call_page_function(WebKitWebView* view, const char* body, GVariant* arguments) {
  g_variant_ref_sink(arguments);
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
  g_variant_unref(arguments);
}

}  // namespace velmarind
