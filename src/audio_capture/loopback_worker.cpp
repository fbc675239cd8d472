/*
 * Runs one capture from connecting to the audio system until the stop sequence, and reports the
 * start through a slot shared with the waiting thread. Failures up to device.start() go both into
 * the slot and into the return value; later ones come back as the return value alone. While
 * running, each cycle drains the device into the pipeline, reports the level and sleeps.
 */
#include "audio_capture/loopback_worker.hpp"

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/playback_pipeline.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {

namespace text = capture_text;

StartReplySender::~StartReplySender() {
  // A moved-from sender has an empty slot and must not close it; the sender that now owns the slot
  // does so.
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->closed = true;
  slot_->wake.notify_all();
}

void StartReplySender::send(Status reply) {
  std::lock_guard lock(slot_->mutex);
  // The first reply stays in place, so a later send cannot replace a result that the waiting
  // thread may already have read.
  if (slot_->reply || slot_->closed) return;
  slot_->reply = std::move(reply);
  slot_->wake.notify_all();
}

std::optional<Status> wait_for_start_reply(StartReplySlot& slot, const CaptureClock& clock,
                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot.mutex);
  // Waking on closed as well lets a worker that ends without replying be noticed before the
  // timeout; the result is then nullopt, as it is after a timeout.
  clock.wait_for(lock, slot.wake, timeout, [&] { return slot.reply.has_value() || slot.closed; });
  return slot.reply;
}

namespace {

Error with_step(const char* step, const std::string& lower) { return Error{step + lower}; }

// A failure before the stream runs is also the start reply.
Status fail_start(StartReplySender& reply, Error error) {
  reply.send(error);
  return error;
}

}  // namespace

Status loopback_worker_thread(const AppHandle& app, const std::string& device_id, std::uint32_t chunk_seconds,
                              const std::atomic<bool>& worker_stop, StartReplySender reply) {
  if (app.loopback_devices == nullptr) return fail_start(reply, with_step(text::kManagerFailed, text::kNoAudioSystem));
  auto manager = app.loopback_devices->connect();
  if (!manager) return fail_start(reply, with_step(text::kManagerFailed, manager.error()));
  // Declared after manager, so the device is destroyed first, as the device contract demands.
  auto device = (*manager)->open_device(device_id);
  if (!device) return fail_start(reply, with_step(text::kOpenDefaultFailed, device.error()));
  return run_loopback_capture(app, chunk_seconds, worker_stop, **device, reply);
}

Status run_loopback_capture(const AppHandle& app, std::uint32_t chunk_seconds, const std::atomic<bool>& worker_stop,
                            LoopbackDevice& device, StartReplySender& reply) {
  auto mix = device.mix_format();
  if (!mix) return fail_start(reply, with_step(text::kReadFormatFailed, mix.error()));
  auto format = check_mix_format(*mix);
  if (!format) return fail_start(reply, std::move(format).take_error());
  // The stream gets the format exactly as the device reported it; the checked copy in format is
  // for decoding.
  if (auto s = device.initialize(*mix); !s) return fail_start(reply, with_step(text::kInitializeFailed, s.error()));
  if (auto s = device.start(); !s) return fail_start(reply, with_step(text::kStartFailed, s.error()));
  reply.send(Status{});

  EventSink& events = app.events();
  (void)events.emit(text::kFormatEvent, Json{{"channels", format->channels}, {"sampleRate", format->sample_rate}});

  const CaptureClock& clock = app.loopback_devices->clock();
  PlaybackPipeline pipeline(*format, chunk_seconds, events, clock.now());
  while (!worker_stop.load()) {
    // Takes packets until the device reports 0 frames; worker_stop is looked at again after that.
    for (;;) {
      auto frames = device.next_packet_frames();
      if (!frames) return with_step(text::kPacketSizeFailed, frames.error());
      if (*frames == 0) break;
      auto packet = device.get_packet();
      if (!packet) return with_step(text::kReadFailed, packet.error());
      pipeline.add_packet(*packet);
      // The packet's data is valid until this call, so add_packet has to come before it.
      // Delivering afterwards means that a slow or failed delivery does not hold the device's
      // buffer.
      if (auto s = device.release_packet(packet->frames); !s) return with_step(text::kReleaseFailed, s.error());
      if (auto s = pipeline.deliver(); !s) return s;
    }
    pipeline.report_level(clock.now());
    clock.sleep_for(kWorkerCycle);
  }

  // The rest of the audio is delivered before the stream is stopped. Error returns skip stop(),
  // because destroying the device releases a running stream too.
  if (auto s = pipeline.finish(); !s) return s;
  if (auto s = device.stop(); !s) return with_step(text::kStopFailed, s.error());
  (void)events.emit(text::kStatusEvent, text::kStopped);
  return {};
}

}  // namespace velmarind
