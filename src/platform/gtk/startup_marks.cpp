/*
 * Measures when a page first paints and writes the time to a file named by an environment
 * variable. A load handler waits for the page to be committed, removes itself and starts a script
 * in the page; the script's promise resolves with the paint time, and on_first_paint stores it.
 */
#include "platform/gtk/startup_marks.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmarind {
namespace {

// Resolves with the paint time once the page has painted; pages without paint
// timing report the frame after next.
constexpr const char* kFirstPaintScript = R"js(
const types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
if (!types.includes('paint')) {
  return await new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()))));
}
return await new Promise((resolve) => {
  new PerformanceObserver((list, observer) => {
    const entry = list.getEntriesByName('first-contentful-paint')[0];
    if (entry) {
      observer.disconnect();
      resolve(performance.timeOrigin + entry.startTime);
    }
  }).observe({ type: 'paint', buffered: true });
});
)js";

void on_first_paint(GObject* view, GAsyncResult* result, gpointer) {
  const char* path = std::getenv("VELMARIND_MARKS_FILE");
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (!value || !path) return;
  const double epoch_ms = jsc_value_to_double(value);
  g_object_unref(value);
  // The temporary file sits beside the target, so the rename stays within one directory and can
  // replace the target in a single step.
  const std::string temporary = std::string(path) + ".part";
  std::ofstream(temporary) << "{\"first_paint_epoch_ms\": " << std::to_string(epoch_ms) << "}\n";
  std::error_code ignored;
  std::filesystem::rename(temporary, path, ignored);  // readers see the whole file or none
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal also fires for earlier stages of a load. At commit the new document is in place, so
  // the script runs in it and not in the page being left.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Disconnecting before the script starts limits the measurement to the first committed load;
  // later navigations are ignored.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed), nullptr);
  webkit_web_view_call_async_javascript_function(view, kFirstPaintScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 &on_first_paint, nullptr);
}

}  // namespace

void report_first_paint_if_asked(WebKitWebView* view) {
  if (!std::getenv("VELMARIND_MARKS_FILE")) return;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace velmarind
