/*
 * Applies WebKit's low-memory choices in two stages: environment variables that WebKit's processes
 * read when they start, then settings on the web context and on the view's settings object.
 */
#include "platform/gtk/webview_memory.hpp"

#include <webkit2/webkit2.h>

namespace velmarind {

void choose_lean_renderer() { g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE); }

void choose_page_heap_growth() {
  g_setenv("JSC_heapGrowthMaxIncrease", "1", FALSE);
  g_setenv("JSC_largeHeapSize", "16777216", FALSE);
}

void apply_lean_web_context(WebKitWebContext* context) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void apply_lean_web_settings(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace velmarind
