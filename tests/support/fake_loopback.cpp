/*
 * Plays the audio system for capture code from packet queues and a clock that the test controls.
 * The factory hands out managers, managers hand out devices, and they all work on one Shared block
 * under one mutex. Each step passes through Shared::enter, which runs the test's hook, waits while
 * the step is held and returns a scripted failure if one matches. A device expects mix_format,
 * initialize and start, then next_packet_frames, get_packet and release_packet for each packet,
 * and stop at the end. A call out of order or from another thread is recorded as a violation and
 * still carried out.
 */
#include "support/fake_loopback.hpp"

#include <algorithm>
#include <cstring>

namespace velmarind::testing {

using namespace std::chrono_literals;

// ---- virtual time

CaptureClock::time_point FakeCaptureClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeCaptureClock::sleep_for(std::chrono::milliseconds duration) const {
  {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  // The real pause comes after the lock is dropped, so other threads can read or advance virtual
  // time meanwhile.
  std::this_thread::sleep_for(200us);
}

bool FakeCaptureClock::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                                std::chrono::milliseconds timeout, const std::function<bool()>& ready) const {
  // At virtual time 100 ms with a timeout of 50 ms the wait gives up once the clock reads 150 ms.
  // The condition is tested before the deadline, so one that holds at that moment still counts as
  // success.
  const time_point deadline = now() + timeout;
  // Counted while the caller holds its lock. A test that sees the count and then takes that lock
  // finds the waiter either inside the condition wait or already finished.
  ++waiters_;
  bool result = true;
  while (!ready()) {
    if (now() >= deadline) {
      result = false;
      break;
    }
    wake.wait_for(lock, 1ms);  // re-reads virtual time; not a time-out of its own
  }
  --waiters_;
  return result;
}

void FakeCaptureClock::advance(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
}

bool FakeCaptureClock::wait_for_waiters(int count) const {
  // The limit runs on the real clock, because virtual time may stand still while the test waits
  // here.
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (waiters_.load() != count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// ---- packets and formats

FakePacket float_packet(const std::vector<float>& interleaved, std::uint16_t channels) {
  FakePacket p;
  p.bytes.resize(interleaved.size() * sizeof(float));
  std::memcpy(p.bytes.data(), interleaved.data(), p.bytes.size());
  // Frames are samples divided by channels, so channels must not be zero. Six floats in two
  // channels give 24 bytes and 3 frames.
  p.frames = static_cast<std::uint32_t>(interleaved.size() / channels);
  return p;
}

FakePacket s16_packet(const std::vector<std::int16_t>& interleaved, std::uint16_t channels) {
  FakePacket p;
  p.bytes.resize(interleaved.size() * sizeof(std::int16_t));
  std::memcpy(p.bytes.data(), interleaved.data(), p.bytes.size());
  p.frames = static_cast<std::uint32_t>(interleaved.size() / channels);
  return p;
}

FakePacket silent_packet(std::uint32_t frames) {
  FakePacket p;
  p.frames = frames;
  p.silent = true;
  return p;
}

FakePacket cycle_gap() {
  FakePacket p;
  p.gap = true;
  return p;
}

MixFormat float_format(std::uint32_t rate, std::uint16_t channels) {
  // The block alignment is 4 bytes per sample times the channels, so two channels give 8 bytes per
  // frame.
  return MixFormat{kWaveFormatIeeeFloat, channels, rate, 32, static_cast<std::uint16_t>(4 * channels), {}};
}

MixFormat s16_format(std::uint32_t rate, std::uint16_t channels) {
  return MixFormat{kWaveFormatPcm, channels, rate, 16, static_cast<std::uint16_t>(2 * channels), {}};
}

// ---- shared state

struct FakeLoopbackFactory::Shared {
  struct Failure {
    FakeStep step;
    std::string text;
    std::string device;
  };

  // A plain pointer, used to reach the hooks. The shared block may outlive the factory, but the
  // factory must still exist whenever a step is entered.
  FakeLoopbackFactory* owner = nullptr;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, MixFormat> formats;
  std::map<std::string, std::deque<FakePacket>> queues;
  std::string default_id;
  std::vector<Failure> failures;
  std::set<FakeStep> held;
  std::vector<std::string> log;
  std::vector<std::string> violations;
  int live = 0;

  void note(const std::string& line) {
    std::lock_guard lock(mutex);
    log.push_back(line);
  }

  // Takes the mutex itself, as note does, so neither may be called with it held.
  void breach(const std::string& what) {
    std::lock_guard lock(mutex);
    violations.push_back(what);
  }

  Status enter(FakeStep step, const std::string& device) {
    // The hook runs before the mutex is taken, so it may call back into the factory. A failure or
    // hold that it sets up already applies to this same step.
    if (owner->before_step) owner->before_step(step, device);
    std::unique_lock lock(mutex);
    // The 30 seconds are real time. When they run out the violation is recorded and the step goes
    // on, so a forgotten release does not block the test for good.
    if (!wake.wait_for(lock, 30s, [&] { return held.count(step) == 0; })) {
      violations.push_back("a held step was never released");
    }
    for (auto it = failures.begin(); it != failures.end(); ++it) {
      // The oldest matching entry is used and then erased, so two failures queued for one step
      // fail two successive calls. Connect and the default id pass an empty device name, so an
      // entry that names a device never matches them.
      if (it->step == step && (it->device.empty() || it->device == device)) {
        std::string text = it->text;
        failures.erase(it);
        return Error{text};
      }
    }
    return {};
  }
};

namespace {

class FakeDevice final : public LoopbackDevice {
 public:
  FakeDevice(std::shared_ptr<FakeLoopbackFactory::Shared> shared, std::string id)
      : shared_(std::move(shared)), id_(std::move(id)), owner_(std::this_thread::get_id()) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->live;
  }

  ~FakeDevice() override {
    check_thread("close");
    // Logged before the guard below, because note locks the same mutex and it is not recursive.
    shared_->note("close:" + id_);
    std::lock_guard lock(shared_->mutex);
    --shared_->live;
  }

  Result<MixFormat> mix_format() override {
    expect(Stage::kOpened, "mix_format");
    // A failed step returns before the stage moves on, so the same call can be repeated without
    // counting as out of order.
    if (auto s = shared_->enter(FakeStep::kMixFormat, id_); !s) return std::move(s).take_error();
    stage_ = Stage::kFormatted;
    std::lock_guard lock(shared_->mutex);
    // The lookup finds an entry because open_device checked the id and formats are never removed.
    // The format is read now, so one replaced after opening is the one returned.
    return shared_->formats.at(id_);
  }

  Status initialize(const MixFormat&) override {
    expect(Stage::kFormatted, "initialize");
    if (auto s = shared_->enter(FakeStep::kInitialize, id_); !s) return s;
    stage_ = Stage::kInitialized;
    return {};
  }

  Status start() override {
    expect(Stage::kInitialized, "start");
    // Logged before the step is entered, so a start that is held or fails still shows in the log.
    shared_->note("start:" + id_);
    if (auto s = shared_->enter(FakeStep::kStart, id_); !s) return s;
    stage_ = Stage::kStarted;
    return {};
  }

  Result<std::uint32_t> next_packet_frames() override {
    expect(Stage::kStarted, "next_packet_frames");
    if (current_) shared_->breach("next_packet_frames while a packet is held");
    if (auto s = shared_->enter(FakeStep::kPacketSize, id_); !s) return std::move(s).take_error();
    bool drained = false;
    std::uint32_t frames = 0;
    {
      std::lock_guard lock(shared_->mutex);
      auto& queue = shared_->queues[id_];
      if (queue.empty()) {
        drained = true;
      } else if (queue.front().gap) {
        // A gap is used up by one call and reported as 0 frames. The caller sees an empty queue
        // for this cycle and finds the next packet on the following call.
        queue.pop_front();
      } else {
        frames = queue.front().frames;
      }
    }
    // Called without the mutex so that the hook may queue more packets. This call still answers 0,
    // and the new packets are announced by the next one.
    if (drained && shared_->owner->on_drained) shared_->owner->on_drained(id_);
    announced_ = frames > 0;
    return frames;
  }

  Result<LoopbackPacket> get_packet() override {
    expect(Stage::kStarted, "get_packet");
    if (!announced_) shared_->breach("get_packet without a packet announced");
    // Cleared before the step can fail. After a failure the packet is still in the queue and has
    // to be announced again by next_packet_frames.
    announced_ = false;
    if (auto s = shared_->enter(FakeStep::kGetPacket, id_); !s) return std::move(s).take_error();
    {
      std::lock_guard lock(shared_->mutex);
      // The packet moves from the queue into the device, so the data pointer handed out stays
      // valid until release_packet, even if the test queues more.
      current_ = std::move(shared_->queues[id_].front());
      shared_->queues[id_].pop_front();
    }
    // A packet built by silent_packet has frames but no bytes, so its data pointer is null and the
    // reader must go by the silent flag.
    const std::uint8_t* data = current_->bytes.empty() ? nullptr : current_->bytes.data();
    return LoopbackPacket{data, current_->frames, current_->silent};
  }

  Status release_packet(std::uint32_t frames) override {
    expect(Stage::kStarted, "release_packet");
    if (!current_ || current_->frames != frames) shared_->breach("release_packet does not match get_packet");
    // The packet is dropped before the step can fail, so a scripted release failure does not leave
    // it held.
    current_.reset();
    return shared_->enter(FakeStep::kRelease, id_);
  }

  Status stop() override {
    expect(Stage::kStarted, "stop");
    shared_->note("stop:" + id_);
    if (auto s = shared_->enter(FakeStep::kStop, id_); !s) return s;
    stage_ = Stage::kStopped;
    return {};
  }

 private:
  enum class Stage { kOpened, kFormatted, kInitialized, kStarted, kStopped };

  void check_thread(const char* call) {
    if (std::this_thread::get_id() != owner_) shared_->breach(std::string(call) + " from another thread");
  }

  void expect(Stage stage, const char* call) {
    check_thread(call);
    // The stage must match exactly, so calling start twice counts as a breach just as skipping
    // initialize does.
    if (stage_ != stage) shared_->breach(std::string(call) + " out of order");
  }

  std::shared_ptr<FakeLoopbackFactory::Shared> shared_;
  std::string id_;
  std::thread::id owner_;
  Stage stage_ = Stage::kOpened;
  bool announced_ = false;
  std::optional<FakePacket> current_;
};

class FakeManager final : public AudioDeviceManager {
 public:
  explicit FakeManager(std::shared_ptr<FakeLoopbackFactory::Shared> shared)
      : shared_(std::move(shared)), owner_(std::this_thread::get_id()) {}

  Result<std::string> default_device_id() override {
    check_thread("default_device_id");
    if (auto s = shared_->enter(FakeStep::kDefaultId, ""); !s) return std::move(s).take_error();
    std::lock_guard lock(shared_->mutex);
    return shared_->default_id;
  }

  Result<std::unique_ptr<LoopbackDevice>> open_device(const std::string& device_id) override {
    check_thread("open_device");
    shared_->note("open:" + device_id);
    if (auto s = shared_->enter(FakeStep::kOpen, device_id); !s) return std::move(s).take_error();
    {
      std::lock_guard lock(shared_->mutex);
      // Checked after the step is entered, so a scripted failure takes precedence over the unknown
      // id.
      if (shared_->formats.count(device_id) == 0) return Error{"No such device"};
    }
    return std::unique_ptr<LoopbackDevice>(std::make_unique<FakeDevice>(shared_, device_id));
  }

 private:
  void check_thread(const char* call) {
    if (std::this_thread::get_id() != owner_) shared_->breach(std::string(call) + " from another thread");
  }

  std::shared_ptr<FakeLoopbackFactory::Shared> shared_;
  std::thread::id owner_;
};

}  // namespace

// ---- factory

FakeLoopbackFactory::FakeLoopbackFactory() : shared_(std::make_shared<Shared>()) { shared_->owner = this; }

Result<std::unique_ptr<AudioDeviceManager>> FakeLoopbackFactory::connect() {
  shared_->note("connect");
  if (auto s = shared_->enter(FakeStep::kConnect, ""); !s) return std::move(s).take_error();
  return std::unique_ptr<AudioDeviceManager>(std::make_unique<FakeManager>(shared_));
}

void FakeLoopbackFactory::add_device(const std::string& id, MixFormat format) {
  std::lock_guard lock(shared_->mutex);
  shared_->formats[id] = format;
}

void FakeLoopbackFactory::set_default(const std::string& id) {
  std::lock_guard lock(shared_->mutex);
  shared_->default_id = id;
}

void FakeLoopbackFactory::queue(const std::string& id, std::vector<FakePacket> packets) {
  std::lock_guard lock(shared_->mutex);
  auto& queue = shared_->queues[id];
  // Appends to what is already queued. The id need not belong to an added device yet.
  for (auto& p : packets) queue.push_back(std::move(p));
}

void FakeLoopbackFactory::fail_next(FakeStep step, std::string text, std::string device) {
  std::lock_guard lock(shared_->mutex);
  shared_->failures.push_back({step, std::move(text), std::move(device)});
}

void FakeLoopbackFactory::hold(FakeStep step) {
  std::lock_guard lock(shared_->mutex);
  shared_->held.insert(step);
}

void FakeLoopbackFactory::release(FakeStep step) {
  std::lock_guard lock(shared_->mutex);
  shared_->held.erase(step);
  // Every waiter is woken, since threads may be held at different steps and each checks its own.
  shared_->wake.notify_all();
}

std::vector<std::string> FakeLoopbackFactory::log() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->log;
}

std::vector<std::string> FakeLoopbackFactory::violations() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->violations;
}

int FakeLoopbackFactory::live_devices() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->live;
}

}  // namespace velmarind::testing
