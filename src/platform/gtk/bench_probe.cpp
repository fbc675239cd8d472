#include "platform/gtk/bench_probe.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/system_audio_capture.hpp"
#include "local_asr/local_asr_engine.hpp"

namespace velmarind {
namespace {

// Numbered like no real capture (those count from 1), in the form a capture sends.
constexpr std::uint64_t kNoCapture = 0;

constexpr const char* kProbeEvent[] = {capture_text::kPcmEvent, capture_text::kLevelEvent, kCaptionEvent};

// One more listener beside the page's own, noting when each event arrives.
constexpr const char* kListenScript = R"js(
window.__probeArrivals = [];
for (const name of names.split(',')) window.__native.listen(name, () => window.__probeArrivals.push(performance.timeOrigin + performance.now()));
return true;
)js";

double now_epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

std::unique_ptr<BenchProbe> BenchProbe::create_if_asked(WebKitWebView* main_view, EventSink& events) {
  const char* path = std::getenv("VELMARIND_MARKS_FILE");
  if (!path || !main_view) return nullptr;
  const char* seconds = std::getenv("VELMARIND_EVENT_PROBE_SECONDS");
  return std::unique_ptr<BenchProbe>(new BenchProbe(main_view, events, path, seconds ? std::atoi(seconds) : 0));
}

BenchProbe::BenchProbe(WebKitWebView* view, EventSink& events, std::string path, int probe_seconds)
    : view_(view), events_(events), path_(std::move(path)), probe_seconds_(probe_seconds),
      cancellable_(g_cancellable_new()) {
  first_paint_ = std::make_unique<FirstPaintWatch>(view_, [this](std::optional<double> painted) {
    if (painted) on_first_paint(*painted);
  });
}

BenchProbe::~BenchProbe() {
  stop_ = true;
  if (sender_.joinable()) sender_.join();
  if (collect_) {
    g_source_destroy(collect_);
    g_source_unref(collect_);
  }
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
}

void BenchProbe::on_first_paint(double epoch_ms) {
  marks_ = "\"first_paint_epoch_ms\": " + std::to_string(epoch_ms);
  write(marks_);  // the events start two seconds after this
  if (probe_seconds_ <= 0) return;
  std::string names;
  for (const char* name : kProbeEvent) names += std::string(names.empty() ? "" : ",") + name;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "names", "s", names.c_str());
  webkit_web_view_call_async_javascript_function(view_, kListenScript, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, cancellable_,
                                                 reinterpret_cast<GAsyncReadyCallback>(&BenchProbe::on_listening),
                                                 this);
}

namespace {

// The script's value; null when it failed or the probe is gone (cancelled).
JSCValue* script_result(void* view, void* result) {
  return webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), G_ASYNC_RESULT(result),
                                                               nullptr);
}

}  // namespace

void BenchProbe::on_listening(void* view, void* result, void* data) {
  JSCValue* value = script_result(view, result);
  if (!value) return;
  auto* self = static_cast<BenchProbe*>(data);
  g_object_unref(value);
  self->sender_ = std::thread([self] { self->send_events(); });
}

// Every 100 ms, as capture and recognizer do: two PCM batches, a level, two captions.
void BenchProbe::send_events() {
  const Json pcm{{"pcm", std::string(4268, 'A')}, {"position", 0}};  // a 1,600-sample batch in base64
  // Sessions start after the page has settled, not during its start-up.
  auto next = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int tick = 0; tick < probe_seconds_ * 10 && !stop_; ++tick) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(100);
    for (int speaker = 0; speaker < 2; ++speaker) {
      sent_ms_.push_back(now_epoch_ms());
      (void)events_.emit(capture_text::kPcmEvent, capture_event(kNoCapture, pcm), EventTarget::kMain);
    }
    sent_ms_.push_back(now_epoch_ms());
    (void)events_.emit(capture_text::kLevelEvent, capture_event(kNoCapture, 20 + tick % 30), EventTarget::kMain);
    for (const char* speaker : {"Agent", "Customer"}) {
      sent_ms_.push_back(now_epoch_ms());
      (void)events_.emit(kCaptionEvent, caption_payload(speaker, "words so far " + std::to_string(tick), false),
                         EventTarget::kAll);
    }
  }
  if (stop_) return;
  // Collect on the main loop once the last events have had time to arrive.
  collect_ = g_timeout_source_new(500);
  g_source_set_callback(collect_, reinterpret_cast<GSourceFunc>(&BenchProbe::on_collect), this, nullptr);
  g_source_attach(collect_, nullptr);
}

int BenchProbe::on_collect(void* data) {
  auto* self = static_cast<BenchProbe*>(data);
  webkit_web_view_call_async_javascript_function(
      self->view_, "return JSON.stringify(window.__probeArrivals);", -1, nullptr, nullptr, nullptr,
      self->cancellable_, reinterpret_cast<GAsyncReadyCallback>(&BenchProbe::on_arrivals), self);
  return G_SOURCE_REMOVE;
}

void BenchProbe::on_arrivals(void* view, void* result, void* data) {
  JSCValue* value = script_result(view, result);
  if (!value) return;
  auto* self = static_cast<BenchProbe*>(data);
  if (self->sender_.joinable()) self->sender_.join();
  char* text = jsc_value_to_string(value);
  const Json arrivals = Json::parse(text ? text : "[]", nullptr, false);
  g_free(text);
  g_object_unref(value);
  // Events reach the page in the order they were sent; each is matched by its place.
  // The first second also pays for the page's first run of its handlers.
  std::vector<double> lags, steady;
  if (arrivals.is_array()) {
    for (std::size_t i = 0; i < std::min(arrivals.size(), self->sent_ms_.size()); ++i) {
      if (!arrivals[i].is_number()) continue;
      lags.push_back(arrivals[i].get<double>() - self->sent_ms_[i]);
      if (self->sent_ms_[i] - self->sent_ms_.front() >= 1000) steady.push_back(lags.back());
    }
  }
  self->write(self->marks_ + ", \"events_sent\": " + std::to_string(self->sent_ms_.size()) +
              ", \"events_arrived\": " + std::to_string(lags.size()) +
              ", \"event_lag_p50_ms\": " + std::to_string(percentile(lags, 0.5)) +
              ", \"event_lag_p99_ms\": " + std::to_string(percentile(lags, 0.99)) +
              ", \"event_lag_steady_p99_ms\": " + std::to_string(percentile(steady, 0.99)) +
              ", \"event_lag_max_ms\": " + std::to_string(percentile(lags, 1.0)));
}

void BenchProbe::write(const std::string& json_fields) {
  const std::string temporary = path_ + ".part";
  std::ofstream(temporary) << "{" << json_fields << "}\n";
  std::error_code ignored;
  std::filesystem::rename(temporary, path_, ignored);  // readers see the whole file or none
}

}  // namespace velmarind
