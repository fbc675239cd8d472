// The two capture commands through the dispatcher, on the fake device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/system_audio_capture.hpp"
#include "support/capture_test_support.hpp"
#include "shell/app_state.hpp"
#include "support/core_fixture.hpp"

namespace velmarind::testing {
namespace {

namespace text = capture_text;

struct CaptureCore {
  FakeLoopbackFactory devices;
  CoreFixture core;
  std::atomic<bool> drained{false};

  CaptureCore() {
    core.app->loopback_devices = &devices;
    devices.add_device("speakers", s16_format(16000, 1));
    devices.set_default("speakers");
    devices.on_drained = [this](const std::string&) { drained = true; };
  }

  std::vector<std::string> status_texts() const { return statuses(core.events.events()); }
};

TEST(CaptureCommands, ASecondStartIsRefusedUntilAStop) {
  CaptureCore rig;
  EXPECT_EQ(rig.core.invoke("stop_system_audio_capture").value(), Json(nullptr));  // nothing running
  EXPECT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
  auto again = rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), text::kAlreadyRunning);
  EXPECT_EQ(rig.core.invoke("stop_system_audio_capture").value(), Json(nullptr));
  EXPECT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
  EXPECT_EQ(rig.core.invoke("stop_system_audio_capture").value(), Json(nullptr));
  EXPECT_EQ(rig.devices.violations(), std::vector<std::string>{});
}

// Start replies the new capture's number, and every event of that capture
// carries it; a later capture has a higher one.
TEST(CaptureCommands, EachCapturesEventsCarryTheNumberItsStartReplied) {
  CaptureCore rig;
  std::vector<std::uint64_t> numbers;
  for (int i = 0; i < 2; ++i) {
    auto started = rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}});
    ASSERT_TRUE(started.ok());
    ASSERT_EQ(started.value().size(), 1u) << started.value().dump();
    numbers.push_back(started.value().at("capture").get<std::uint64_t>());
    ASSERT_TRUE(eventually([&] { return rig.status_texts().size() == static_cast<std::size_t>(2 * i + 1); }));
    ASSERT_TRUE(rig.core.invoke("stop_system_audio_capture").ok());
    ASSERT_TRUE(wait_for_stopped_captures(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  }
  EXPECT_GT(numbers[1], numbers[0]);
  std::vector<std::uint64_t> carried;
  for (const auto& e : rig.core.events.events()) {
    ASSERT_EQ(e.payload.size(), 2u) << e.event << " " << e.payload.dump();
    ASSERT_TRUE(e.payload.contains("payload")) << e.payload.dump();
    carried.push_back(e.payload.at("capture").get<std::uint64_t>());
  }
  // Format, listening, level 0 and stopped of the first capture, then those of the second.
  ASSERT_FALSE(carried.empty());
  EXPECT_TRUE(std::is_sorted(carried.begin(), carried.end()));
  EXPECT_EQ(carried.front(), numbers[0]);
  EXPECT_EQ(carried.back(), numbers[1]);
  EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, text::kStopped, text::kListening, text::kStopped}));
}

TEST(CaptureCommands, AFailedCaptureStaysStoredUntilStopped) {
  CaptureCore rig;
  rig.devices.fail_next(FakeStep::kOpen, "no such sink");
  // The start replies before any device is opened; the failure comes as a status.
  EXPECT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
  const std::string want = std::string(text::kFailedPrefix) + text::kOpenDefaultFailed + "no such sink";
  ASSERT_TRUE(eventually([&] { return !rig.status_texts().empty(); }));
  EXPECT_EQ(rig.status_texts(), std::vector<std::string>{want});
  EXPECT_EQ(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).error(), text::kAlreadyRunning);
  EXPECT_EQ(rig.core.invoke("stop_system_audio_capture").value(), Json(nullptr));
  EXPECT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
}

TEST(CaptureCommands, ChunkSecondsAreClampedTo8To15) {
  struct Case {
    std::uint32_t asked;
    std::vector<std::size_t> wav_samples;  // for 16 s of speech
  };
  for (const auto& c : {Case{0, {128000, 128000}}, Case{10, {160000, 96000}}, Case{60, {240000, 16000}}}) {
    CaptureCore rig;
    std::vector<FakePacket> packets;
    for (int i = 0; i < 160; ++i) packets.push_back(s16_packet(std::vector<std::int16_t>(1600, 2000), 1));
    rig.devices.queue("speakers", std::move(packets));
    ASSERT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", c.asked}}).ok());
    ASSERT_TRUE(eventually([&] { return rig.drained.load(); }));
    ASSERT_TRUE(rig.core.invoke("stop_system_audio_capture").ok());
    wait_for_stopped_captures();  // the last chunk comes with the capture's own teardown
    EXPECT_EQ(sizes_of(rig.core.events.events(), text::kAudioEvent), c.wav_samples) << c.asked;
  }
}

TEST(CaptureCommands, WithoutAnAudioSystemTheCaptureFailsAfterStarting) {
  CaptureCore rig;
  rig.core.app->loopback_devices = nullptr;
  EXPECT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
  ASSERT_TRUE(eventually([&] { return !rig.status_texts().empty(); }));
  EXPECT_EQ(rig.status_texts(),
            std::vector<std::string>{std::string(text::kFailedPrefix) + text::kManagerFailed + text::kNoAudioSystem});
}

TEST(CaptureCommands, APoisonedLockRefusesBoth) {
  CaptureCore rig;
  EXPECT_THROW(rig.core.state->capture.with([](auto&) -> Status { throw std::runtime_error("broken"); }),
               std::runtime_error);
  EXPECT_EQ(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).error(), kPoisonedLockText);
  EXPECT_EQ(rig.core.invoke("stop_system_audio_capture").error(), kPoisonedLockText);
}

// Stop replies while the worker is still stuck in the server's stop; the next
// start replies at once too, and its capture opens its device only after the
// stopped one has ended. Nothing of the stopped capture, its failure included,
// reaches the windows once the next one has started: the front end answers a
// failure by stopping the capture, which would now be the healthy new one.
TEST(CaptureCommands, StopRepliesAtOnceAndTheStoppedCaptureIsNotHeardAfterTheNextStart) {
  for (const char* ending : {"", "the sound server did not answer in time"}) {
    CaptureCore rig;
    ASSERT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
    ASSERT_TRUE(eventually([&] { return rig.status_texts().size() == 1; }));
    rig.devices.hold(FakeStep::kStop);  // the server does not answer the stop yet
    // invoke() waits for the reply: it comes although the worker is stuck in its stop.
    EXPECT_EQ(rig.core.invoke("stop_system_audio_capture").value(), Json(nullptr));
    EXPECT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
    EXPECT_EQ(rig.status_texts(), std::vector<std::string>{text::kListening});
    if (*ending) rig.devices.fail_next(FakeStep::kStop, ending);
    rig.devices.release(FakeStep::kStop);
    ASSERT_TRUE(eventually([&] { return rig.status_texts().size() >= 2; })) << ending;
    ASSERT_TRUE(wait_for_stopped_captures(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, text::kListening})) << ending;
    std::vector<std::string> devices;
    for (const auto& line : rig.devices.log())
      if (line.rfind("open:", 0) == 0 || line.rfind("close:", 0) == 0) devices.push_back(line);
    EXPECT_EQ(devices, (std::vector<std::string>{"open:speakers", "close:speakers", "open:speakers"})) << ending;
    EXPECT_EQ(rig.core.invoke("stop_system_audio_capture").value(), Json(nullptr));
    // With no newer capture, a stopped capture's last events still come.
    ASSERT_TRUE(wait_for_stopped_captures(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(rig.status_texts().back(), text::kStopped) << ending;
  }
}

TEST(CaptureCommands, ShuttingTheCoreDownStopsARunningCapture) {
  auto rig = std::make_unique<CaptureCore>();
  ASSERT_TRUE(rig->core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
  ASSERT_TRUE(eventually([&] { return rig->status_texts().size() == 1; }));
  stop_core(*rig->core.state);
  EXPECT_EQ(rig->status_texts(), (std::vector<std::string>{text::kListening, text::kStopped}));
  EXPECT_EQ(rig->devices.live_devices(), 0);
}

// A sound server that never answers the capture's stop: exit waits a bounded
// time and leaves the stuck capture to the process's end.
TEST(CaptureCommands, ExitLeavesACaptureStuckInTheSoundServerWithinTheBound) {
  for (bool stopped_before_exit : {false, true}) {
    const char* name = stopped_before_exit ? "stopped before exit" : "running at exit";
    CaptureCore rig;
    ASSERT_TRUE(rig.core.invoke("start_system_audio_capture", {{"chunkSeconds", 8u}}).ok());
    ASSERT_TRUE(eventually([&] { return rig.status_texts().size() == 1; }));
    rig.devices.hold(FakeStep::kStop);
    if (stopped_before_exit) {
      ASSERT_TRUE(rig.core.invoke("stop_system_audio_capture").ok());
    }
    // The server answers at last after 20 s, so that a wait without a bound ends too.
    std::promise<void> answer;
    std::thread server([&, answered = answer.get_future()] {
      answered.wait_for(std::chrono::seconds(20));
      rig.devices.release(FakeStep::kStop);
    });
    const auto closing = std::chrono::steady_clock::now();
    const bool ended = stop_core(*rig.core.state);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
    std::printf("[ timing ] exit with a capture stuck in the sound server (%s): %lld ms\n", name,
                static_cast<long long>(took.count()));
    EXPECT_LT(took, std::chrono::seconds(6)) << name;
    EXPECT_FALSE(ended) << name;
    answer.set_value();
    server.join();
    // Once the server answers, the capture left behind finishes its teardown.
    EXPECT_TRUE(wait_for_stopped_captures(std::chrono::steady_clock::now() + std::chrono::seconds(30))) << name;
    EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, text::kStopped})) << name;
    EXPECT_EQ(rig.devices.live_devices(), 0) << name;
  }
}

}  // namespace
}  // namespace velmarind::testing
