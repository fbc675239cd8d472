/*
 * Reports a page's first paint through a script that runs in the page and resolves with the time.
 * The watch waits for the view's next committed load, starts the script once, and passes its
 * number, or nothing, to the callback. Destruction cancels a running script call, and on_result
 * must see that before it touches the watch.
 */
#include "platform/gtk/first_paint.hpp"

#include <webkit2/webkit2.h>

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

}  // namespace

FirstPaintWatch::FirstPaintWatch(WebKitWebView* view, std::function<void(std::optional<double>)> painted)
    : view_(view), cancellable_(g_cancellable_new()), painted_(std::move(painted)) {
  // Keeps the view alive until the destructor has disconnected the signal.
  g_object_ref(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&FirstPaintWatch::on_load_changed), this);
}

FirstPaintWatch::~FirstPaintWatch() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_cancellable_cancel(cancellable_);  // a call in flight finishes as cancelled and leaves `this` alone
  g_object_unref(cancellable_);
  g_object_unref(view_);
}

void FirstPaintWatch::on_load_changed(WebKitWebView* view, int event, FirstPaintWatch* self) {
  // From this stage on the script runs in the new page, not the one being left. Disconnecting next
  // makes the watch serve one load only.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  g_signal_handlers_disconnect_by_data(view, self);
  webkit_web_view_call_async_javascript_function(view, kFirstPaintScript, -1, nullptr, nullptr, nullptr,
                                                 self->cancellable_,
                                                 reinterpret_cast<GAsyncReadyCallback>(&FirstPaintWatch::on_result),
                                                 self);
}

void FirstPaintWatch::on_result(void* view, void* result, void* data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                          G_ASYNC_RESULT(result), &error);
  if (error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return;  // the watch is gone
  }
  auto* self = static_cast<FirstPaintWatch*>(data);
  std::optional<double> painted;
  // A failed script or a value that is no number leaves this empty, and the callback still runs.
  if (value && jsc_value_is_number(value)) painted = jsc_value_to_double(value);
  if (value) g_object_unref(value);
  // Moved to a local so the callback may destroy the watch while it runs; `self` is not used after
  // the call.
  auto report = std::move(self->painted_);
  self->painted_ = nullptr;
  if (report) report(painted);
}

}  // namespace velmarind
