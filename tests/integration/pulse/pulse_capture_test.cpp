// Playback capture on a real PulseAudio server (started by run-with-pulse.sh
// with the null sink ci_sink, 48 kHz stereo, as default). Tones come from the
// server's own sine generator; sink changes are made with pactl.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/loopback_worker.hpp"
#include "audio_capture/system_audio_capture.hpp"
#include "platform/pulse/pulse_loopback.hpp"
#include "shell/app_handle.hpp"
#include "support/capture_test_support.hpp"
#include "support/host_process.hpp"
#include "support/loopback_contract.hpp"
#include "support/temp_dir.hpp"

namespace velmarind::testing {
namespace {

namespace text = capture_text;
using namespace std::chrono_literals;

// ---- the server, through its command-line tools

std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  const int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string pactl(const std::string& args, int* status = nullptr) { return run("pactl " + args, status); }

int load_null_sink(const std::string& name, int rate, int channels) {
  const std::string out = pactl("load-module module-null-sink sink_name=" + name + " rate=" + std::to_string(rate) +
                                " channels=" + std::to_string(channels));
  return std::atoi(out.c_str());
}

int module_of_sink(const std::string& name) {
  std::istringstream lines(pactl("list short modules"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("module-null-sink") != std::string::npos && line.find("sink_name=" + name) != std::string::npos) {
      return std::atoi(line.c_str());
    }
  }
  return -1;
}

// A sine of amplitude 0.5 on every channel of `sink`, made by the sound server
// itself (module-sine) until destroyed. No client feeds it, so a busy machine
// cannot make it skip: what the capture records is the sink's own mix.
class Tone {
 public:
  Tone(const std::string& sink, int frequency)
      : module_(std::atoi(
            pactl("load-module module-sine sink=" + sink + " frequency=" + std::to_string(frequency)).c_str())) {}
  ~Tone() {
    if (module_ > 0) pactl("unload-module " + std::to_string(module_));
  }
  bool started() const { return module_ > 0; }

 private:
  int module_;
};

// ---- analysis of 16 kHz batches

double magnitude_at(const std::vector<std::int16_t>& s, double frequency) {
  double re = 0, im = 0;
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double phase = 2.0 * M_PI * frequency * n / 16000.0;
    re += s[n] * std::cos(phase);
    im -= s[n] * std::sin(phase);
  }
  return std::hypot(re, im);
}

double dominant_frequency(const std::vector<std::int16_t>& s) {
  double best = 0, best_magnitude = -1;
  for (double f = 50; f < 8000; f += 10) {
    const double m = magnitude_at(s, f);
    if (m > best_magnitude) best_magnitude = m, best = f;
  }
  return best;
}

std::vector<std::int16_t> samples_of(const Json& payload) {
  const std::string bytes = *base64_decode(pcm_text(payload));
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

double rms(const std::vector<std::int16_t>& s) {
  double sum = 0;
  for (auto v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// Full batches whose level shows the tone (the start of playback ramps up).
std::vector<std::vector<std::int16_t>> loud_batches(const std::vector<RecordedEvent>& events) {
  std::vector<std::vector<std::int16_t>> out;
  for (const auto& e : events) {
    if (e.event != text::kPcmEvent) continue;
    auto s = samples_of(e.payload);
    if (s.size() == 1600 && rms(s) > 8000) out.push_back(std::move(s));
  }
  return out;
}

// The private server's process, for SIGSTOP; it is sent SIGCONT when this ends.
class StoppableServer {
 public:
  StoppableServer() {
    std::ifstream pid_file(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pulse/pid");
    if (!(pid_file >> pid_)) pid_ = 0;
  }
  ~StoppableServer() { resume(); }
  bool found() const { return pid_ > 0; }
  bool stop() { return kill(pid_, SIGSTOP) == 0; }
  void resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }

 private:
  pid_t pid_ = 0;
};

// Reads one line of the host, adding an event to `seen`; false when none came in time.
bool read_event(HostProcess& host, std::vector<RecordedEvent>& seen,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(200)) {
  auto line = host.read_line(timeout);
  if (!line) return false;
  if (line->contains("event")) seen.push_back({(*line)["event"].get<std::string>(), (*line)["payload"], EventTarget::kAll});
  return true;
}

// Reads the host's events into `seen` until one is the status `status`.
bool read_until_status(HostProcess& host, const std::string& status, std::vector<RecordedEvent>& seen,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const std::size_t known = seen.size();
    if (read_event(host, seen) && seen.size() > known && seen.back().event == text::kStatusEvent &&
        body(seen.back().payload) == status)
      return true;
  }
  return false;
}

// Whether one of the process's threads has the (15-character) name `name`.
bool has_thread(pid_t pid, const std::string& name) {
  const std::string wanted = name.substr(0, 15);
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == wanted) return true;
  }
  return false;
}

// A host in a private data folder whose capture has reported that it listens.
struct ListeningHost {
  TempDir data;
  HostProcess host{data.str()};
  bool listening = false;

  ListeningHost() {
    std::vector<RecordedEvent> seen;
    listening = host.call("start_system_audio_capture", {{"chunkSeconds", 8u}})["ok"].contains("capture") &&
                read_until_status(host, text::kListening, seen, std::chrono::seconds(10));
  }
};

class LivePulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no private PulseAudio server (run through run-with-pulse.sh)";
    int status = 0;
    pactl("info", &status);
    if (status != 0) GTEST_SKIP() << "the PulseAudio server does not answer";
  }
};

TEST_F(LivePulse, TheLiveLayerKeepsTheSeamContract) {
  Tone tone("ci_sink", 1000);
  ASSERT_TRUE(tone.started());
  PulseLoopbackFactory factory;
  const ContractResult result = check_loopback_contract(factory, 24000, 20s);
  EXPECT_EQ(result.format.sample_rate, 48000u);
  EXPECT_EQ(result.format.channels, 2u);
}

// The device is the named sink's own monitor, even when another sink is the
// default, and the server may not move the stream to another source (a microphone).
TEST_F(LivePulse, RecordsTheNamedSinkAndCannotBeMoved) {
  const int module = load_null_sink("other_sink", 48000, 2);
  ASSERT_GT(module, 0);
  const int mic = std::atoi(pactl("load-module module-null-source source_name=fake_mic").c_str());
  Tone tone("other_sink", 440);
  ASSERT_TRUE(tone.started());
  {
    PulseLoopbackFactory factory;
    auto manager = factory.connect();
    ASSERT_TRUE(manager.ok()) << manager.error();
    EXPECT_EQ(*(*manager)->default_device_id(), "ci_sink");
    auto device = (*manager)->open_device("other_sink");
    ASSERT_TRUE(device.ok()) << device.error();
    auto format = (*device)->mix_format();
    ASSERT_TRUE((*device)->initialize(*format).ok());
    ASSERT_TRUE((*device)->start().ok());

    std::istringstream outputs(pactl("list short source-outputs"));
    std::string line;
    ASSERT_TRUE(std::getline(outputs, line)) << "no record stream on the server";
    const std::string index = line.substr(0, line.find('\t'));
    const std::string source_index = line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1);
    EXPECT_NE(pactl("list short sources").find(source_index + "\tother_sink.monitor"), std::string::npos);
    int moved = 0;
    pactl("move-source-output " + index + " fake_mic", &moved);
    EXPECT_NE(moved, 0) << "the server moved the capture stream to a microphone";

    double sum = 0;
    std::uint64_t frames = 0;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (frames < 48000 && std::chrono::steady_clock::now() < limit) {
      auto n = (*device)->next_packet_frames();
      ASSERT_TRUE(n.ok()) << n.error();
      if (*n == 0) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      auto packet = (*device)->get_packet();
      if (!packet->silent) {
        for (std::uint32_t i = 0; i < packet->frames * format->channels; ++i) {
          const float v = decode_sample(packet->data + i * 4, 4, SampleEncoding::kFloat, 32);
          sum += double(v) * v;
        }
        frames += packet->frames;
      }
      ASSERT_TRUE((*device)->release_packet(packet->frames).ok());
    }
    EXPECT_GT(std::sqrt(sum / std::max<std::uint64_t>(1, frames * 2)), 0.2) << "the tone on other_sink was not recorded";
    EXPECT_TRUE((*device)->stop().ok());
  }
  pactl("unload-module " + std::to_string(mic));
  pactl("unload-module " + std::to_string(module));
}

struct LiveCapture {
  RecordingEventSink events;
  FakeClock wall;
  PulseLoopbackFactory factory;
  AppHandle app{AppConfig{}, events, wall};
  std::unique_ptr<SystemAudioCapture> capture;

  LiveCapture() {
    app.loopback_devices = &factory;
    auto spawned = spawn_capture_supervisor(app, 8);
    EXPECT_TRUE(spawned.ok());
    if (spawned) capture = std::move(spawned).value();
  }
  ~LiveCapture() { stop(); }
  // Stops and waits until the capture has finished its own teardown.
  void stop() {
    shutdown_system_audio_capture(std::move(capture));
    wait_for_stopped_captures();
  }

  bool saw_status(const std::string& status, int times = 1) {
    return eventually([&] {
      auto s = statuses(events.events());
      return std::count(s.begin(), s.end(), status) >= times;
    }, 30s);
  }
  int formats() {
    auto all = events.events();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](auto& e) { return e.event == text::kFormatEvent; }));
  }
};

TEST_F(LivePulse, AToneArrivesAsBatchesOfItsFrequencyAndAmplitude) {
  Tone tone("ci_sink", 1000);
  ASSERT_TRUE(tone.started());
  LiveCapture live;
  ASSERT_TRUE(live.saw_status(text::kListening));
  ASSERT_TRUE(eventually([&] { return loud_batches(live.events.events()).size() >= 10; }, 30s));
  live.stop();

  const auto events = live.events.events();
  bool format_seen = false;
  for (const auto& e : events) {
    if (e.event == text::kFormatEvent) {
      EXPECT_EQ(body(e.payload).dump(), R"({"channels":2,"sampleRate":48000})");
      format_seen = true;
    }
  }
  EXPECT_TRUE(format_seen);
  auto sizes = sizes_of(events, text::kPcmEvent);
  ASSERT_FALSE(sizes.empty());
  sizes.pop_back();  // the last one at stop may be shorter
  for (auto size : sizes) EXPECT_EQ(size, 1600u);
  for (const auto& batch : loud_batches(events)) {
    EXPECT_NEAR(dominant_frequency(batch), 1000.0, 10.0);
    const auto [low, high] = std::minmax_element(batch.begin(), batch.end());
    EXPECT_NEAR(*high, 16384, 800);
    EXPECT_NEAR(*low, -16384, 800);
  }
  EXPECT_EQ(statuses(events).back(), text::kStopped);
}

TEST_F(LivePulse, FollowsTheDefaultSinkAndEndsWhenTheLastSinkGoes) {
  LiveCapture live;
  ASSERT_TRUE(live.saw_status(text::kListening));
  const int second = load_null_sink("ci_sink2", 44100, 1);
  ASSERT_GT(second, 0);

  const auto changed_at = std::chrono::steady_clock::now();
  pactl("set-default-sink ci_sink2");
  ASSERT_TRUE(live.saw_status(text::kListening, 2));
  ASSERT_TRUE(eventually([&] { return live.formats() == 2; }, 30s));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - changed_at);
  RecordProperty("reconnect_ms", static_cast<int>(took.count()));
  std::printf("default sink change to new format event: %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_EQ(statuses(live.events.events()),
            (std::vector<std::string>{text::kListening, text::kStopped, text::kReconnecting, text::kListening}));
  const auto events = live.events.events();
  const auto last_format = std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.event == text::kFormatEvent; });
  EXPECT_EQ(body(last_format->payload).dump(), R"({"channels":1,"sampleRate":44100})");

  // Unloading the sink in use: the server has already chosen ci_sink again,
  // so the capture reconnects and the lost stream's error is not reported.
  pactl("unload-module " + std::to_string(second));
  ASSERT_TRUE(live.saw_status(text::kListening, 3));
  for (const auto& s : statuses(live.events.events())) EXPECT_EQ(s.find("failed"), std::string::npos) << s;

  // With no sink left there is nothing to follow: the capture ends as failed.
  const int first = module_of_sink("ci_sink");
  ASSERT_GE(first, 0);
  pactl("unload-module " + std::to_string(first));
  ASSERT_TRUE(eventually([&] {
    const auto s = statuses(live.events.events());
    return !s.empty() && s.back().rfind(text::kFailedPrefix, 0) == 0;
  }, 30s)) << "no failure status after the last sink went";
  std::printf("ended with: %s\n", statuses(live.events.events()).back().c_str());

  load_null_sink("ci_sink", 48000, 2);
  pactl("set-default-sink ci_sink");
}

TEST_F(LivePulse, ThroughTheHost) {
  TempDir data;
  HostProcess host(data.str());
  Tone tone("ci_sink", 1000);
  ASSERT_TRUE(tone.started());
  const Json started = host.call("start_system_audio_capture", {{"chunkSeconds", 8u}});
  ASSERT_TRUE(started.value("ok", Json("missing")).contains("capture")) << started.dump();
  std::vector<RecordedEvent> events;
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (loud_batches(events).size() < 5 && std::chrono::steady_clock::now() < limit) {
    auto line = host.read_line(5s);
    if (!line) break;
    if (line->contains("event")) {
      events.push_back({(*line)["event"].get<std::string>(), (*line)["payload"], EventTarget::kAll});
      EXPECT_EQ((*line)["target"], "*");
    }
  }
  EXPECT_EQ(host.call("start_system_audio_capture", {{"chunkSeconds", 8u}})["err"], text::kAlreadyRunning);
  EXPECT_EQ(host.call("stop_system_audio_capture")["ok"], Json(nullptr));
  const auto batches = loud_batches(events);
  ASSERT_GE(batches.size(), 5u);
  for (const auto& batch : batches) EXPECT_NEAR(dominant_frequency(batch), 1000.0, 10.0);
  EXPECT_EQ(statuses(events).front(), text::kListening);
  // The stop replies at once; the capture's last status follows from its own teardown.
  std::optional<Json> last;
  for (auto line = host.read_line(10s); line; line = host.read_line(10s)) {
    last = line;
    if (line->contains("event") && body((*line)["payload"]) == text::kStopped) break;
  }
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(body((*last)["payload"]), text::kStopped);
  EXPECT_EQ(host.finish(), 0);
}

// The sound server stops answering (SIGSTOP) during a capture; end of input
// still ends the host promptly, the capture stuck in the server left behind.
TEST_F(LivePulse, TheHostLeavesPromptlyWhenTheServerHangs) {
  ListeningHost rig;
  ASSERT_TRUE(rig.listening);
  StoppableServer server;
  ASSERT_TRUE(server.found()) << "no server pid";
  ASSERT_TRUE(server.stop());
  const auto closing = std::chrono::steady_clock::now();
  const int status = rig.host.finish();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
  std::printf("[ timing ] end of input to exit with the sound server stopped: %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_EQ(status, 0);
  // Every request to the stopped server waits 5 s for its answer.
  EXPECT_LT(took, 4s);
}

// The server stops answering while a capture runs; the user stops and starts
// again at once (both reply at once). The stopped capture's teardown then fails
// (the server does not answer its stop within 5 s), but its failure never
// reaches the windows after the new start: the front end answers a failure by
// stopping the capture, and the new one is healthy once the server answers.
TEST_F(LivePulse, AStoppedCapturesLateFailureIsNotHeardAfterTheNextStart) {
  ListeningHost rig;
  ASSERT_TRUE(rig.listening);
  HostProcess& host = rig.host;
  StoppableServer server;
  ASSERT_TRUE(server.found()) << "no server pid";
  ASSERT_TRUE(server.stop());
  ASSERT_EQ(host.call("stop_system_audio_capture")["ok"], Json(nullptr));
  ASSERT_TRUE(host.call("start_system_audio_capture", {{"chunkSeconds", 8u}})["ok"].contains("capture"));

  // The stopped capture's worker ends once its stop has failed; only then does
  // the server answer again, for the new capture.
  std::vector<RecordedEvent> after;
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (has_thread(host.pid(), kWorkerThreadName) && std::chrono::steady_clock::now() < limit) read_event(host, after);
  ASSERT_FALSE(has_thread(host.pid(), kWorkerThreadName)) << "the stopped capture never ended";
  server.resume();
  ASSERT_TRUE(read_until_status(host, text::kListening, after)) << "the new capture did not start";
  Tone tone("ci_sink", 1000);
  ASSERT_TRUE(tone.started());
  const auto heard = std::chrono::steady_clock::now() + 30s;
  while (loud_batches(after).size() < 3 && std::chrono::steady_clock::now() < heard) read_event(host, after, 1s);
  EXPECT_GE(loud_batches(after).size(), 3u) << "the new capture hears nothing";
  for (const auto& status : statuses(after)) EXPECT_EQ(status.find(text::kFailedPrefix), std::string::npos) << status;
  EXPECT_EQ(statuses(after), std::vector<std::string>{text::kListening});
  EXPECT_EQ(host.call("stop_system_audio_capture")["ok"], Json(nullptr));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace velmarind::testing
