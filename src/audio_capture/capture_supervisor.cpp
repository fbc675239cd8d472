#include "audio_capture/capture_supervisor.hpp"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/loopback_worker.hpp"
#include "audio_capture/system_audio_capture.hpp"
#include "common/system.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {

namespace text = capture_text;

namespace {

std::string thread_error_text(const std::system_error& e) { return os_error_text(e.code().value()); }

// One worker thread with its own stop flag, start channel and result.
class RunningWorker {
 public:
  RunningWorker() = default;
  RunningWorker(const RunningWorker&) = delete;
  RunningWorker& operator=(const RunningWorker&) = delete;
  ~RunningWorker() { (void)stop_and_join(); }

  Status start(const AppHandle& app, const std::string& device_id, std::uint32_t chunk_seconds) {
    std::packaged_task<Status()> task([app, device_id, chunk_seconds, stop = stop_, slot = slot_] {
      return loopback_worker_thread(app, device_id, chunk_seconds, *stop, StartReplySender(slot));
    });
    result_ = task.get_future();
    try {
      thread_ = std::thread([task = std::move(task)]() mutable {
        set_current_thread_name(kWorkerThreadName);
        task();  // an exception ends up in the future
      });
    } catch (const std::system_error& e) {
      return Error{text::kWorkerNotStarted + thread_error_text(e)};
    }
    return {};
  }

  StartReplySlot& start_slot() { return *slot_; }

  bool ended() const {
    return result_.valid() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Raises the worker's stop flag, waits for its thread and returns how it ended.
  Status stop_and_join() {
    stop_->store(true);
    if (thread_.joinable()) thread_.join();
    if (!result_.valid()) return {};
    try {
      return result_.get();
    } catch (...) {
      return Error{text::kUnexpectedStop};
    }
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<StartReplySlot> slot_ = std::make_shared<StartReplySlot>();
  std::future<Status> result_;
  std::thread thread_;
};

// Captures asked to stop that are still finishing, numbered in the order
// they were stopped. Never destroyed: a finishing thread may outlive static
// destruction.
class StoppedCaptures {
 public:
  void finish(std::unique_ptr<SystemAudioCapture> capture) {
    capture->request_stop();
    std::uint64_t number;
    {
      std::lock_guard lock(mutex_);
      number = stopped_++;
      finishing_.insert(number);
    }
    try {
      std::thread([this, number, capture = std::move(capture)]() mutable {
        capture.reset();  // joins the supervisor, and so its worker
        ended(number);
      }).detach();
    } catch (const std::system_error&) {
      capture.reset();  // no thread to spare: finish it here
      ended(number);
    }
  }

  // The number the next stopped capture gets.
  std::uint64_t next() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Waits for the captures numbered below `limit` (stopped before it was
  // taken), until `deadline` when one is given; false when some still run.
  bool wait(std::uint64_t limit, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    std::unique_lock lock(mutex_);
    auto ended = [&] { return finishing_.empty() || *finishing_.begin() >= limit; };
    if (!deadline) {
      all_ended_.wait(lock, ended);
      return true;
    }
    return all_ended_.wait_until(lock, *deadline, ended);
  }

 private:
  void ended(std::uint64_t number) {
    {
      std::lock_guard lock(mutex_);
      finishing_.erase(number);
    }
    all_ended_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable all_ended_;
  std::uint64_t stopped_ = 0;
  std::set<std::uint64_t> finishing_;
};

StoppedCaptures& stopped_captures() {
  static auto* captures = new StoppedCaptures;
  return *captures;
}

// The events of one capture (its supervisor's and its workers'), each carrying
// the capture's number. They reach the windows only while no newer capture has
// started: a stopped capture finishes its teardown on its own after Stop has
// replied, and its last events, a late failure included, must not be taken for
// the next capture's.
class CaptureEvents final : public EventSink {
 public:
  explicit CaptureEvents(EventSink& windows) : windows_(windows) {
    std::lock_guard lock(gate().mutex);
    number_ = ++gate().newest;
  }

  bool emit(const std::string& event, Json payload, EventTarget target) noexcept override {
    try {
      // Checked and queued under the lock the next capture takes its number
      // with, so nothing of this one is queued once a newer one has begun.
      std::lock_guard lock(gate().mutex);
      if (number_ != gate().newest) return true;  // dropped, not refused: the teardown goes on as usual
      return windows_.emit(event, capture_event(number_, std::move(payload)), target);
    } catch (...) {
      return false;
    }
  }

  std::uint64_t number() const { return number_; }

 private:
  struct Gate {
    std::mutex mutex;
    std::uint64_t newest = 0;
  };
  // Never destroyed: a capture left in the sound server may emit at the process's end.
  static Gate& gate() {
    static auto* shared = new Gate;
    return *shared;
  }

  EventSink& windows_;
  std::uint64_t number_ = 0;
};

void emit_status(const AppHandle& app, const std::string& status) {
  (void)app.events().emit(text::kStatusEvent, status);  // a lost status is not an error
}

}  // namespace

Result<std::string> default_playback_device_id(AudioDeviceManager& manager) {
  auto id = manager.default_device_id();
  if (!id) return Error{text::kReadIdFailed + id.error()};
  if (id->empty()) return Error{std::string(text::kOpenDefaultFailed) + text::kNoDefaultDevice};
  return id;
}

Status run_capture_supervisor(const AppHandle& app, std::uint32_t chunk_seconds, const std::atomic<bool>& stop_flag) {
  if (app.loopback_devices == nullptr) return Error{std::string(text::kManagerFailed) + text::kNoAudioSystem};
  const CaptureClock& clock = app.loopback_devices->clock();
  auto manager = app.loopback_devices->connect();
  if (!manager) return Error{text::kManagerFailed + manager.error()};
  auto device_id = default_playback_device_id(**manager);
  if (!device_id) return std::move(device_id).take_error();

  for (;;) {
    if (stop_flag.load()) return {};
    RunningWorker worker;
    if (auto started = worker.start(app, *device_id, chunk_seconds); !started) return started;

    // The stop flag is not looked at here: a stop waits for the reply or the time-out.
    auto reply = wait_for_start_reply(worker.start_slot(), clock, kStartWait);
    if (!reply || !reply->ok()) {
      (void)worker.stop_and_join();
      // A stop asked for meanwhile is what ended the start; it is no failure.
      if (stop_flag.load()) return {};
      return reply ? *reply : Status{Error{text::kNoStartReply}};
    }
    emit_status(app, text::kListening);

    for (;;) {
      if (stop_flag.load() || worker.ended()) return worker.stop_and_join();
      clock.sleep_for(kWatchInterval);
      if (stop_flag.load()) continue;  // met by a clean stop, not by another device read
      auto current = default_playback_device_id(**manager);
      if (!current) {
        (void)worker.stop_and_join();
        return std::move(current).take_error();
      }
      if (*current == *device_id) continue;
      (void)worker.stop_and_join();  // it emits its own final events
      if (stop_flag.load()) return {};
      *device_id = *current;
      emit_status(app, text::kReconnecting);
      if (stop_flag.load()) return {};
      break;
    }
  }
}

void capture_supervisor_thread(const AppHandle& app, std::uint32_t chunk_seconds,
                               const std::atomic<bool>& stop_flag) noexcept {
  std::string failure;
  try {
    Status result = run_capture_supervisor(app, chunk_seconds, stop_flag);
    if (result) return;
    failure = result.error();
  } catch (...) {
    failure = text::kUnexpectedStop;
  }
  emit_status(app, text::kFailedPrefix + failure);
}

SystemAudioCapture::SystemAudioCapture(std::uint64_t number, std::shared_ptr<std::atomic<bool>> stop_flag,
                                       std::thread supervisor_thread)
    : number_(number), stop_flag_(std::move(stop_flag)), supervisor_thread_(std::move(supervisor_thread)) {}

SystemAudioCapture::~SystemAudioCapture() {
  request_stop();
  if (supervisor_thread_.joinable()) supervisor_thread_.join();
}

void SystemAudioCapture::request_stop() { stop_flag_->store(true); }

Json capture_event(std::uint64_t number, Json payload) {
  return Json{{"capture", number}, {"payload", std::move(payload)}};
}

std::uint32_t clamp_chunk_seconds(std::uint32_t chunk_seconds) { return std::clamp(chunk_seconds, 8u, 15u); }

Result<std::unique_ptr<SystemAudioCapture>> spawn_capture_supervisor(const AppHandle& app, std::uint32_t chunk_seconds) {
  const std::uint32_t clamped = clamp_chunk_seconds(chunk_seconds);
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  try {
    // Captures stopped before this one finish first, and from here on none of
    // their events reaches the windows. Waited for on the new thread, not here.
    const std::uint64_t earlier = stopped_captures().next();
    auto events = std::make_shared<CaptureEvents>(app.events());
    std::thread supervisor([own = app.with_events(*events), events, clamped, stop_flag, earlier] {
      set_current_thread_name(kSupervisorThreadName);
      stopped_captures().wait(earlier);
      capture_supervisor_thread(own, clamped, *stop_flag);
    });
    return std::make_unique<SystemAudioCapture>(events->number(), std::move(stop_flag), std::move(supervisor));
  } catch (const std::system_error& e) {
    return Error{text::kSupervisorNotStarted + thread_error_text(e)};
  }
}

void shutdown_system_audio_capture(std::unique_ptr<SystemAudioCapture> capture) {
  if (capture) stopped_captures().finish(std::move(capture));
}

void wait_for_stopped_captures() {
  StoppedCaptures& captures = stopped_captures();
  captures.wait(captures.next());
}

bool wait_for_stopped_captures(std::chrono::steady_clock::time_point deadline) {
  StoppedCaptures& captures = stopped_captures();
  return captures.wait(captures.next(), deadline);
}

}  // namespace velmarind
