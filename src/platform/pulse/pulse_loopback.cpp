/*
 * Records what a PulseAudio sink is playing by reading that sink's monitor source. The factory
 * opens a connection and hands it to a PulseManager, which looks up sinks and creates a
 * PulseDevice for one of them; manager and device share the connection and so its main loop. No
 * thread runs behind this code: server replies and audio are handled only while run_until or pump
 * drives the loop, so callbacks fire inside those calls. A device has to be initialized and
 * started before packets flow; then each packet is peeked, handed out and released before the next
 * one.
 */
#include "platform/pulse/pulse_loopback.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>

namespace velmarind {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Every wait on the server is bounded by this.
constexpr std::chrono::seconds kServerTimeout{5};
constexpr pa_usec_t kFragmentUsec = 10 * PA_USEC_PER_MSEC;  // one capture cycle
constexpr pa_usec_t kQueueUsec = PA_USEC_PER_SEC;           // what the server keeps for a late reader

constexpr const char* kNoAnswerText = "the sound server did not answer in time";

SteadyTime deadline_from_now() { return std::chrono::steady_clock::now() + kServerTimeout; }

struct ProplistDeleter {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

struct OperationDeleter {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

// A main loop and a context, used on one thread only.
class PulseConnection {
 public:
  PulseConnection() = default;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  // The context goes before the loop because it was built on the loop's API. Either may still be
  // null when open() gave up halfway.
  ~PulseConnection() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }

  static Result<std::shared_ptr<PulseConnection>> open() {
    auto connection = std::make_shared<PulseConnection>();
    connection->loop_ = pa_mainloop_new();
    if (!connection->loop_) return Error{"could not create a main loop for the sound server"};
    ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, "Velmarind");
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "com.halvyn.velmarind");
    connection->context_ =
        pa_context_new_with_proplist(pa_mainloop_get_api(connection->loop_), "Velmarind", props.get());
    if (!connection->context_) return Error{"could not create a sound server context"};
    // Never spawn a server of our own: capture follows the user's server or fails.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return Error{connection->error_text()};
    }
    // Failure ends the wait as well as success, so a refused connection is reported at once
    // instead of after the full five seconds.
    const bool settled = connection->run_until(
        [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(connection->context_)) || connection->ready(); },
        deadline_from_now());
    if (!settled) return Error{kNoAnswerText};
    if (!connection->ready()) return Error{connection->error_text()};
    return connection;
  }

  pa_context* context() const { return context_; }
  bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  std::string error_text() const { return pa_strerror(pa_context_errno(context_)); }

  // Runs the loop until done() or the deadline; false on time-out or a broken loop.
  bool run_until(const std::function<bool()>& done, SteadyTime deadline) {
    // done() is tested before the clock, so a condition met by the last dispatch counts even if
    // the deadline has passed by then.
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
      // The timeout is in microseconds and capped at one second: with 5,000,000 left the poll
      // waits at most 1,000,000, then the loop checks again. The cap also keeps the value within
      // an int.
      if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left, 1'000'000))) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  // Dispatches whatever has arrived, without waiting.
  void pump() {
    // The bound makes this return even if events keep arriving as fast as they are dispatched. A
    // loop error also just ends it; callers look at the connection state afterwards.
    for (int i = 0; i < 256; ++i) {
      if (pa_mainloop_iterate(loop_, 0, nullptr) <= 0) return;
    }
  }

  // Waits for an operation started on this context; callbacks only fill their result.
  Status await(pa_operation* raw) {
    // libpulse returns null when the request could not even be started; the reason is then in the
    // context's errno.
    if (!raw) return Error{error_text()};
    OperationPtr op(raw);
    // Losing the connection also ends the wait, as no answer can come after that.
    const bool finished = run_until(
        [&] { return pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING || !ready(); }, deadline_from_now());
    if (pa_operation_get_state(op.get()) == PA_OPERATION_DONE) return {};
    // The callback's userdata points at locals of the calling method, which are gone once it
    // returns, so a late reply must not reach them.
    pa_operation_cancel(op.get());  // its callback will not run after this
    return Error{finished ? error_text() : kNoAnswerText};
  }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Filled by on_sink_info while open_device waits. The monitor source is what gets recorded; the
// sample spec and channel map are reused for the record stream so that rate and channel layout
// stay the sink's own.
struct SinkFacts {
  bool found = false;
  bool failed = false;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string monitor_source;
};

// Callbacks run inside libpulse: they only copy what they are given, and
// nothing thrown may cross back into C.
void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) noexcept {
  // A lookup ends with a call that has no info: eol is positive at the end of the list and
  // negative on an error, such as an unknown sink.
  auto* facts = static_cast<SinkFacts*>(userdata);
  if (eol < 0) facts->failed = true;
  if (!info) return;
  try {
    // The string copy is the one step that can throw, so it comes before found is set; a failed
    // copy never looks like a usable sink.
    facts->monitor_source = info->monitor_source_name ? info->monitor_source_name : "";
    facts->found = true;
    facts->spec = info->sample_spec;
    facts->map = info->channel_map;
  } catch (...) {
    facts->failed = true;
  }
}

// Leaves the name empty when the server reports no default sink.
void on_server_info(pa_context*, const pa_server_info* info, void* userdata) noexcept {
  auto* name = static_cast<std::string*>(userdata);
  try {
    *name = (info && info->default_sink_name) ? info->default_sink_name : "";
  } catch (...) {
    name->clear();
  }
}

void on_success(pa_stream*, int success, void* userdata) noexcept { *static_cast<int*>(userdata) = success; }

// Holds at most one peeked fragment at a time. The shared connection keeps the loop and context
// alive for the stream even after the manager has moved on to a new connection.
class PulseDevice final : public LoopbackDevice {
 public:
  PulseDevice(std::shared_ptr<PulseConnection> connection, SinkFacts sink)
      : connection_(std::move(connection)), sink_(std::move(sink)), record_(pulse_record_format(sink_.spec)) {}

  // The stream is released here in the body, before the connection_ member is destroyed and may
  // free the context under it.
  ~PulseDevice() override {
    if (!stream_) return;
    if (peeked_) pa_stream_drop(stream_);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  Result<MixFormat> mix_format() override { return record_.mix; }

  Status initialize(const MixFormat& format) override {
    if (format.sample_rate != record_.mix.sample_rate || format.channels != record_.mix.channels ||
        format.bits_per_sample != record_.mix.bits_per_sample) {
      return Error{"the requested format is not the device's own"};
    }
    // Rate and channels stay the sink's; the sample format may differ when pulse_record_format
    // chose float, and the server then converts.
    pa_sample_spec spec = sink_.spec;
    spec.format = static_cast<pa_sample_format_t>(record_.sample_format);
    ProplistPtr props(pa_proplist_new());
    // No media role: some setups route a "phone" role to the microphone.
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME, "Computer playback capture");
    stream_ = pa_stream_new_with_proplist(connection_->context(), "Computer playback capture", &spec, &sink_.map,
                                          props.get());
    if (!stream_) return Error{connection_->error_text()};
    frame_size_ = pa_frame_size(&spec);
    pa_buffer_attr attr{};
    // For 48000 Hz stereo float a frame is 8 bytes, so one second gives a maxlength of 384000
    // bytes and 10 ms a fragsize of 3840.
    attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kQueueUsec, &spec));
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // These three fields concern playback streams; -1 leaves them to the server's default.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // The sink's own monitor by name, never the server's default monitor, and
    // never moved: a moved stream could end up recording a microphone.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, sink_.monitor_source.c_str(), &attr, flags) < 0) {
      return Error{connection_->error_text()};
    }
    // The stream connects asynchronously, so wait until it is ready or has failed. It starts
    // corked, and no audio arrives before start().
    const bool settled = connection_->run_until(
        [&] {
          const auto state = pa_stream_get_state(stream_);
          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        deadline_from_now());
    if (!settled) return Error{kNoAnswerText};
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Error{connection_->error_text()};
    return {};
  }

  Status start() override { return cork(false); }
  // Corking pauses the stream without disconnecting it, so start() can resume it.
  Status stop() override { return cork(true); }

  Result<std::uint32_t> next_packet_frames() override {
    // Asking again before release_packet gives the same count and leaves the held fragment alone.
    if (peeked_) return peeked_frames_;
    connection_->pump();
    // Checked after pumping, since that is when a lost connection or a killed stream shows up;
    // without it a dead stream would look like silence.
    if (auto healthy = check_stream(); !healthy) return std::move(healthy).take_error();
    for (int guard = 0; guard < 64; ++guard) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0) return Error{connection_->error_text()};
      // Zero bytes means the buffer is empty. Nothing was peeked, so there is nothing to drop.
      if (bytes == 0) return 0u;
      if (bytes < frame_size_) {  // never a whole frame: nothing to hand out
        // Without the drop the next peek would return the same fragment again.
        pa_stream_drop(stream_);
        continue;
      }
      peeked_ = true;
      peeked_data_ = static_cast<const std::uint8_t*>(data);  // null for a hole in the record
      // With 8-byte frames, 3840 bytes make 480 frames.
      peeked_frames_ = static_cast<std::uint32_t>(bytes / frame_size_);
      return peeked_frames_;
    }
    return 0u;
  }

  Result<LoopbackPacket> get_packet() override {
    if (!peeked_) return Error{"no packet is ready"};
    // A hole has a length but no data; the last field marks it, so the caller must not read the
    // null pointer. Otherwise the data belongs to libpulse and stays valid until release_packet.
    return LoopbackPacket{peeked_data_, peeked_frames_, peeked_data_ == nullptr};
  }

  // The whole fragment is dropped whatever frame count is passed. With nothing held this succeeds
  // without touching the stream.
  Status release_packet(std::uint32_t) override {
    if (!peeked_) return {};
    peeked_ = false;
    if (pa_stream_drop(stream_) < 0) return Error{connection_->error_text()};
    return {};
  }

 private:
  Status check_stream() {
    if (!connection_->ready()) return Error{connection_->error_text()};
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Error{connection_->error_text()};
    return {};
  }

  Status cork(bool paused) {
    if (!stream_) return Error{"the stream is not open"};
    int success = 0;
    if (auto s = connection_->await(pa_stream_cork(stream_, paused ? 1 : 0, on_success, &success)); !s) return s;
    // A completed operation only means the server answered; success tells whether it agreed.
    if (!success) return Error{connection_->error_text()};
    return {};
  }

  std::shared_ptr<PulseConnection> connection_;
  SinkFacts sink_;
  PulseRecordFormat record_;
  pa_stream* stream_ = nullptr;
  std::size_t frame_size_ = 1;
  bool peeked_ = false;
  const std::uint8_t* peeked_data_ = nullptr;
  std::uint32_t peeked_frames_ = 0;
};

// Answers device queries over one connection, which it shares with the devices it opens.
class PulseManager final : public AudioDeviceManager {
 public:
  explicit PulseManager(std::shared_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}

  Result<std::string> default_device_id() override {
    if (auto s = reconnect_if_lost(); !s) return std::move(s).take_error();
    std::string name;
    if (auto s = connection_->await(pa_context_get_server_info(connection_->context(), on_server_info, &name)); !s) {
      return std::move(s).take_error();
    }
    return name;
  }

  Result<std::unique_ptr<LoopbackDevice>> open_device(const std::string& device_id) override {
    if (auto s = reconnect_if_lost(); !s) return std::move(s).take_error();
    SinkFacts sink;
    auto op = pa_context_get_sink_info_by_name(connection_->context(), device_id.c_str(), on_sink_info, &sink);
    if (auto s = connection_->await(op); !s) return std::move(s).take_error();
    if (!sink.found) return Error{pa_strerror(PA_ERR_NOENTITY)};
    if (sink.monitor_source.empty()) return Error{"the device has no monitor source"};
    return std::unique_ptr<LoopbackDevice>(std::make_unique<PulseDevice>(connection_, std::move(sink)));
  }

 private:
  // A connection the server dropped (a restart, for one) is replaced, not kept dead.
  Status reconnect_if_lost() {
    // ready() reflects events already dispatched. A drop first noticed during a query fails that
    // query, and the next call reconnects.
    if (connection_->ready()) return {};
    auto fresh = PulseConnection::open();
    if (!fresh) return std::move(fresh).take_error();
    // Devices opened earlier still hold the old connection and are not moved to the new one.
    connection_ = std::move(fresh).value();
    return {};
  }

  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

// Maps a sink's sample spec to the format to record in. The listed little-endian formats are kept
// as they are; others, such as big-endian ones, are recorded as 32-bit float.
PulseRecordFormat pulse_record_format(const pa_sample_spec& sink_spec) {
  PulseRecordFormat out;
  out.mix.channels = sink_spec.channels;
  out.mix.sample_rate = sink_spec.rate;
  pa_sample_format_t format = sink_spec.format;
  switch (format) {
    case PA_SAMPLE_U8: out.mix.bits_per_sample = 8; break;
    case PA_SAMPLE_S16LE: out.mix.bits_per_sample = 16; break;
    case PA_SAMPLE_S24LE: out.mix.bits_per_sample = 24; break;
    case PA_SAMPLE_S32LE: out.mix.bits_per_sample = 32; break;
    case PA_SAMPLE_FLOAT32LE:
      out.mix.format_tag = kWaveFormatIeeeFloat;
      out.mix.bits_per_sample = 32;
      break;
    default:
      format = PA_SAMPLE_FLOAT32LE;
      out.mix.format_tag = kWaveFormatIeeeFloat;
      out.mix.bits_per_sample = 32;
      break;
  }
  // Bytes per frame: 16-bit stereo gives 16 / 8 * 2 = 4, packed 24-bit stereo gives 6.
  out.mix.block_align = static_cast<std::uint16_t>(out.mix.bits_per_sample / 8 * out.mix.channels);
  out.sample_format = format;
  return out;
}

// Blocks until the server accepts, refuses or times out, so a returned manager starts with a ready
// connection.
Result<std::unique_ptr<AudioDeviceManager>> PulseLoopbackFactory::connect() {
  auto connection = PulseConnection::open();
  if (!connection) return std::move(connection).take_error();
  return std::unique_ptr<AudioDeviceManager>(std::make_unique<PulseManager>(std::move(connection).value()));
}

}  // namespace velmarind
