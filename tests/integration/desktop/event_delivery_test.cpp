// The event path into a real page, many times over: what each delivery hands
// to WebKit is released once the page has the events. Runs under with-display.sh.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/gtk/bridge.hpp"

namespace velmarind {
namespace {

// Bytes the process holds from malloc, all arenas and mapped blocks.
size_t heap_in_use() {
  // Malloc counts mapped blocks apart from arena chunks, so both are added; the page's own memory
  // lives in WebKit's web process and stays out of the sum.
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool run_until(const std::function<bool()>& done, int seconds = 60) {
  const gint64 deadline = g_get_monotonic_time() + gint64{seconds} * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Makes the asynchronous evaluation synchronous by turning the main loop until the callback has
// run; a script that fails yields -1.
double evaluate_number(WebKitWebView* view, const char* script) {
  struct Pending {
    bool done = false;
    double value = -1;
  } pending;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          pending->value = jsc_value_to_double(value);
          g_object_unref(value);
        }
        pending->done = true;
      },
      &pending);
  run_until([&] { return pending.done; });
  return pending.value;
}

class EventDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The page's script calls window.__native while it loads, so the bridge is attached before the
    // HTML. The handler is passed by address and therefore has to be a member that outlives this
    // function.
    attach_bridge(webkit_web_view_get_user_content_manager(view_), view_, WindowLabel::kMain, make_bridge_token(),
                  &handler_);
    bool loaded = false;
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view_, R"(<!doctype html><script>
      window.received = 0;
      window.__native.listen("probe", (payload) => { window.received += payload.length; });
    </script>)", "app://localhost/");
    gtk_widget_show_all(window_);
    ASSERT_TRUE(run_until([&] { return loaded; }));
    // `loaded` is a local, so the signal must let go of its address before SetUp returns, or a
    // later load would write to a dead stack slot.
    g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &loaded);
  }

  void TearDown() override { gtk_widget_destroy(window_); }

  // Delivers the event `times` times, one call each, and waits until the page has them all.
  void deliver(const NativeEvent& event, int times) {
    // The page's counter is never reset, so the target starts from its present value: after 20
    // events of 65536 characters it is 1310720, and 1500 more make 99614720.
    const double expected = evaluate_number(view_, "window.received") + double(times) * event.payload.get<std::string>().size();
    for (int i = 0; i < times; ++i) {
      deliver_events(view_, {&event});
      // Drains the main loop after every 50th event, at i = 49, 99 and so on, so the work queued
      // by the deliveries doesn't pile up.
      if (i % 50 == 49) run_until([&] { return !g_main_context_pending(nullptr); });
    }
    ASSERT_TRUE(run_until([&] { return evaluate_number(view_, "window.received") >= expected; }));
  }

  BridgeMessageHandler handler_ = [](WindowLabel, const Json&, std::function<void(Reply)> respond) {
    respond(Json(nullptr));
  };
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(EventDelivery, WhatEachDeliveryHandsToWebKitIsReleased) {
  const NativeEvent event{"probe", Json(std::string(64 * 1024, 'x')), EventTarget::kMain};
  // A warm-up, so that one-time allocations are already part of `before`.
  deliver(event, 20);
  const size_t before = heap_in_use();
  deliver(event, 1500);  // 96 MB of events
  // Converted to double before subtracting, since a shrunken heap would wrap around in size_t.
  const double grown_mb = (double(heap_in_use()) - double(before)) / (1024 * 1024);
  // One leaked copy per event would add about 94 MB, far over the limit.
  EXPECT_LT(grown_mb, 16.0) << "the heap kept what the page was handed";
}

}  // namespace
}  // namespace velmarind

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
