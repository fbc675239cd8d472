#pragma once
// For the desktop benchmark only (bench/desktop/measure_desktop.py); nothing
// happens unless VELMARIND_MARKS_FILE is set. Then the main page's first
// contentful paint (epoch milliseconds, as the page reports it) is written
// there, and with VELMARIND_EVENT_PROBE_SECONDS=N the program sends N seconds
// of session-rate events (per second: 10 PCM batches for each of two speakers,
// 10 levels, 10 captions for each speaker) from a worker thread through the
// program's event queue, and adds each event's lag from emit to the page's
// handler to the file (which holds the first paint alone until then).
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/event_sink.hpp"
#include "platform/gtk/first_paint.hpp"

typedef struct _GCancellable GCancellable;
typedef struct _GSource GSource;
typedef struct _WebKitWebView WebKitWebView;

namespace velmarind {

class BenchProbe {
 public:
  static std::unique_ptr<BenchProbe> create_if_asked(WebKitWebView* main_view, EventSink& events);
  ~BenchProbe();
  BenchProbe(const BenchProbe&) = delete;
  BenchProbe& operator=(const BenchProbe&) = delete;

 private:
  BenchProbe(WebKitWebView* view, EventSink& events, std::string path, int probe_seconds);
  void on_first_paint(double epoch_ms);
  static void on_listening(void* view, void* result, void* self);
  static void on_arrivals(void* view, void* result, void* self);
  static int on_collect(void* self);
  void send_events();
  void write(const std::string& json_fields);

  WebKitWebView* view_;
  EventSink& events_;
  std::string path_;
  int probe_seconds_;
  std::string marks_;                // JSON fields written so far
  std::vector<double> sent_ms_;      // emit times, in the order sent
  std::unique_ptr<FirstPaintWatch> first_paint_;
  // Cancelled with the probe: a script call in flight then leaves it alone.
  GCancellable* cancellable_;
  GSource* collect_ = nullptr;  // the collection's timer, set by the sender
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

}  // namespace velmarind
