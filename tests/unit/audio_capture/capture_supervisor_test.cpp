// The supervisor on the fake device with virtual time: start wait, watch
// loop, device changes, and how each ending is reported.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/system_audio_capture.hpp"
#include "support/capture_test_support.hpp"
#include "shell/app_handle.hpp"

namespace velmarind::testing {
namespace {

namespace text = capture_text;
using namespace std::chrono_literals;

std::string failed(const std::string& error) { return text::kFailedPrefix + error; }

// The rig ties a capture to a fake device set with two outputs of different formats, so a move
// from one to the other shows in the format event. Members are destroyed in reverse order: app
// holds references to events and wall and a pointer to devices, and capture is built on app, so a
// later member must never be needed by an earlier one.
struct SupervisorRig {
  SelectiveSink events;
  FakeClock wall;
  FakeLoopbackFactory devices;
  AppHandle app{AppConfig{}, events, wall};
  std::unique_ptr<SystemAudioCapture> capture;
  SystemAudioCapture* running = nullptr;  // for hooks on other threads

  SupervisorRig() {
    app.loopback_devices = &devices;
    devices.add_device("speakers", float_format(48000, 2));
    devices.add_device("headset", float_format(44100, 1));
    devices.set_default("speakers");
  }

  // A test that leaves through a failed ASSERT still holds its capture, so it is stopped here. The
  // two checks must follow the stop, because a worker that is still running holds a live device
  // and may add to the violations.
  ~SupervisorRig() {
    if (capture) stop();
    EXPECT_EQ(devices.violations(), std::vector<std::string>{});
    EXPECT_EQ(devices.live_devices(), 0);
  }

  // The ASSERT leaves only this method, not the calling test. The pointer for hooks is set after
  // the spawn returns, so a hook may use it only at steps that come later, such as the old
  // device's stop after a change of default.
  void start() {
    auto spawned = spawn_capture_supervisor(app, 8);
    ASSERT_TRUE(spawned.ok()) << spawned.error();
    capture = std::move(spawned).value();
    running = capture.get();
  }

  // Stops and waits until the capture has finished its own teardown.
  void stop() {
    shutdown_system_audio_capture(std::move(capture));
    wait_for_stopped_captures();
  }

  std::vector<std::string> status_texts() const { return statuses(events.events()); }

  // Statuses pile up in the sink and are never cleared here, so waiting for a repeat needs a
  // count: after a reconnect, kListening must be seen with times = 2, since times = 1 is already
  // met by the first worker.
  bool saw_status(const std::string& status, int times = 1) const {
    return eventually([&] {
      auto s = status_texts();
      return std::count(s.begin(), s.end(), status) >= times;
    });
  }

  bool log_has(const std::string& line) const {
    auto log = devices.log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  // Gives the position of the first match. A line that is not in the log gets the log's length,
  // which is greater than the position of any line present, so a missing "close:speakers" makes
  // the order check in the device change test fail.
  std::size_t log_index(const std::string& line) const {
    auto log = devices.log();
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
  }
};

// The buffer starts zeroed, so the result is an empty string if the name cannot be read. Linux
// thread names hold at most 15 characters plus the terminator, well within 32.
std::string current_thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(CaptureSupervisor, ListensStreamsAndStopsCleanlyOnNamedThreads) {
  SupervisorRig rig;
  // The hook runs on whichever thread takes the step, supervisor or worker, so the two sets need a
  // lock. The test reads them without it after stop(), when those threads have finished.
  std::mutex names_mutex;
  std::set<std::string> supervisor_names, worker_names;
  rig.devices.before_step = [&](FakeStep step, const std::string&) {
    std::lock_guard lock(names_mutex);
    if (step == FakeStep::kDefaultId) supervisor_names.insert(current_thread_name());
    if (step == FakeStep::kStart) worker_names.insert(current_thread_name());
  };
  rig.devices.queue("speakers", tone_packets(48000, 2, 0.5, 500.0, 0.4f, 480, true));
  rig.start();
  ASSERT_TRUE(rig.saw_status(text::kListening));
  // Half a second of tone becomes 8000 samples at 16 kHz, which is five full batches of 1600. They
  // arrive while the capture runs, without help from the flush at stop.
  ASSERT_TRUE(eventually([&] { return sizes_of(rig.events.events(), text::kPcmEvent).size() >= 5; }));
  rig.stop();
  EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, text::kStopped}));
  // Both expected names are exactly 15 characters long, the most Linux keeps, so a longer name
  // given to the thread has to be compared in its cut form.
  EXPECT_EQ(supervisor_names, std::set<std::string>{"parlivo-output-"});
  EXPECT_EQ(worker_names, std::set<std::string>{"parlivo-default"});
}

TEST(CaptureSupervisor, FollowsTheDefaultDeviceWhenItChanges) {
  SupervisorRig rig;
  rig.start();
  ASSERT_TRUE(rig.saw_status(text::kListening));
  // The default moves only after kListening, so the change meets the watch loop and not the start
  // wait.
  rig.devices.set_default("headset");
  ASSERT_TRUE(rig.saw_status(text::kListening, 2));
  // The supervisor sends kListening while the worker sends the format event, so seeing the second
  // status does not prove that the second format has arrived. Both are awaited before the stop.
  ASSERT_TRUE(eventually([&] {
    auto events = rig.events.events();
    return std::count_if(events.begin(), events.end(), [](auto& e) { return e.event == text::kFormatEvent; }) == 2;
  }));
  rig.stop();

  EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, text::kStopped, text::kReconnecting,
                                                          text::kListening, text::kStopped}));
  // The old worker's last events come before the reconnect status.
  const auto events = rig.events.events();
  // The search runs on one fixed copy of the events, so stepping back from the match is valid. The
  // status check above has already shown kListening and kStopped before it, which leaves at least
  // two events to step back over.
  const auto reconnect = std::find_if(events.begin(), events.end(), [](auto& e) {
    return e.event == text::kStatusEvent && body(e.payload) == text::kReconnecting;
  });
  ASSERT_NE(reconnect, events.end());
  EXPECT_EQ(body((reconnect - 1)->payload), text::kStopped);
  EXPECT_EQ((reconnect - 2)->event, text::kLevelEvent);
  EXPECT_EQ(body((reconnect - 2)->payload), 0);
  const auto second_format = std::find_if(reconnect, events.end(), [](auto& e) { return e.event == text::kFormatEvent; });
  ASSERT_NE(second_format, events.end());
  EXPECT_EQ(body(second_format->payload).dump(), R"({"channels":1,"sampleRate":44100})");
  // One worker at a time: the old device is closed before the new one opens.
  EXPECT_LT(rig.log_index("close:speakers"), rig.log_index("open:headset"));
}

// The stop is placed on either side of the reconnect status, the two points where a supervisor
// could still go on to open the new device. The status list tells which side was hit, and the log
// must lack "open:headset" in both.
TEST(CaptureSupervisor, AStopDuringADeviceChangeStartsNoNewWorker) {
  enum class When { kBeforeReconnectStatus, kAfterReconnectStatus };
  for (When when : {When::kBeforeReconnectStatus, When::kAfterReconnectStatus}) {
    SupervisorRig rig;
    std::atomic<bool> asked{false};
    // The stop is requested before the flag is raised, so once the test thread sees the flag, the
    // request is already in place.
    auto ask_stop = [&] {
      rig.running->request_stop();
      asked = true;
    };
    if (when == When::kBeforeReconnectStatus) {
      // The old worker stops its stream before the supervisor announces the reconnect, so a
      // request made at this step lands ahead of that status.
      rig.devices.before_step = [&](FakeStep step, const std::string& device) {
        if (step == FakeStep::kStop && device == "speakers") ask_stop();
      };
    } else {
      rig.events.on_event([&](const std::string&, const Json& payload) {
        if (body(payload) == text::kReconnecting) ask_stop();
      });
    }
    rig.start();
    ASSERT_TRUE(rig.saw_status(text::kListening));
    rig.devices.set_default("headset");
    ASSERT_TRUE(eventually([&] { return asked.load(); }));
    rig.stop();
    const auto statuses = rig.status_texts();
    if (when == When::kBeforeReconnectStatus) {
      EXPECT_EQ(statuses, (std::vector<std::string>{text::kListening, text::kStopped}));
    } else {
      EXPECT_EQ(statuses, (std::vector<std::string>{text::kListening, text::kStopped, text::kReconnecting}));
    }
    EXPECT_FALSE(rig.log_has("open:headset"));
  }
}

TEST(CaptureSupervisor, NoStartReplyWithinSixSecondsEndsTheCapture) {
  SupervisorRig rig;
  rig.devices.hold(FakeStep::kStart);
  rig.start();
  // The clock may move only once the supervisor is in its timed wait. Advanced earlier, the time
  // would pass before the wait began and the six seconds would still lie ahead.
  ASSERT_TRUE(rig.devices.fake_clock().wait_for_waiters(1));
  rig.devices.fake_clock().advance(5999ms);
  rig.devices.fake_clock().advance(1ms);
  // The wait must be over before the worker is released, or its late reply could still arrive in
  // time and turn the timeout into a normal start.
  ASSERT_TRUE(rig.devices.fake_clock().wait_for_waiters(0));
  rig.devices.release(FakeStep::kStart);  // the late worker is stopped, its reply unused
  ASSERT_TRUE(rig.saw_status(failed(text::kNoStartReply)));
  rig.stop();
  const auto statuses = rig.status_texts();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), text::kListening), 0);
  EXPECT_EQ(statuses.back(), failed(text::kNoStartReply));
}

// A stop asked for while the supervisor waits for the start reply ends the
// capture quietly, whether the wait then times out or the worker then fails.
TEST(CaptureSupervisor, AStopDuringTheStartWaitIsNotReportedAsAFailure) {
  enum class Then { kTimeOut, kStartFails };
  for (Then then : {Then::kTimeOut, Then::kStartFails}) {
    SupervisorRig rig;
    rig.devices.hold(FakeStep::kStart);
    // The failure is armed before the start but takes effect only when the held step is released,
    // after the stop has been requested.
    if (then == Then::kStartFails) rig.devices.fail_next(FakeStep::kStart, "device busy");
    rig.start();
    ASSERT_TRUE(rig.devices.fake_clock().wait_for_waiters(1));
    rig.running->request_stop();
    // The stop blocks until the capture has ended, and that needs the clock advance or the release
    // below. Called on this thread, it would wait for steps that never come.
    std::thread stopper([&] { rig.stop(); });  // returns once the supervisor has ended
    if (then == Then::kTimeOut) {
      // The wait does not look at the stop flag; only its end does.
      rig.devices.fake_clock().advance(6s);
      ASSERT_TRUE(rig.devices.fake_clock().wait_for_waiters(0));
    }
    rig.devices.release(FakeStep::kStart);
    stopper.join();
    for (const auto& s : rig.status_texts()) EXPECT_EQ(s.find("failed"), std::string::npos) << s;
    EXPECT_TRUE(rig.log_has("close:speakers"));
  }
}

// Each arrange function changes the rig before the capture starts. The cases run from the
// connection and the first id read, through the worker's start, to failures in the running worker,
// and each must end as the same prefix plus its own text.
TEST(CaptureSupervisor, EndingsAreReportedAsCaptureFailed) {
  struct Case {
    const char* name;
    std::function<void(SupervisorRig&)> arrange;
    std::string want;
  };
  const Case cases[] = {
      {"no default device", [](SupervisorRig& r) { r.devices.set_default(""); },
       std::string(text::kOpenDefaultFailed) + text::kNoDefaultDevice},
      {"no connection", [](SupervisorRig& r) { r.devices.fail_next(FakeStep::kConnect, "no server"); },
       std::string(text::kManagerFailed) + "no server"},
      {"first id read", [](SupervisorRig& r) { r.devices.fail_next(FakeStep::kDefaultId, "lost"); },
       std::string(text::kReadIdFailed) + "lost"},
      {"worker start", [](SupervisorRig& r) { r.devices.fail_next(FakeStep::kInitialize, "busy"); },
       std::string(text::kInitializeFailed) + "busy"},
      {"unreadable format", [](SupervisorRig& r) { r.devices.add_device("speakers", MixFormat{0x0002, 2, 48000, 16, 4, {}}); },
       kUnsupportedEncodingText},
      {"worker run time",
       [](SupervisorRig& r) {
         // A queued packet is needed to bring the worker to kGetPacket, the step that is made to
         // fail.
         r.devices.queue("speakers", tone_packets(48000, 2, 0.1, 500.0, 0.4f, 480));
         r.devices.fail_next(FakeStep::kGetPacket, "gone");
       },
       std::string(text::kReadFailed) + "gone"},
      {"worker crash",
       [](SupervisorRig& r) {
         r.devices.queue("speakers", tone_packets(48000, 2, 0.1, 500.0, 0.4f, 480));
         r.devices.before_step = [](FakeStep step, const std::string&) {
           if (step == FakeStep::kGetPacket) throw std::runtime_error("boom");
         };
       },
       text::kUnexpectedStop},
  };
  for (const auto& c : cases) {
    SupervisorRig rig;
    c.arrange(rig);
    rig.start();
    // The failure must be seen before the stop is asked for, because an ending after a requested
    // stop is not reported as a failure.
    ASSERT_TRUE(rig.saw_status(failed(c.want))) << c.name;
    rig.stop();
    EXPECT_EQ(rig.status_texts().back(), failed(c.want)) << c.name;
    if (c.want == kUnsupportedEncodingText) {
      for (const auto& e : rig.events.events()) EXPECT_NE(e.event, text::kFormatEvent);
    }
  }
}

TEST(CaptureSupervisor, AFailedDeviceReadWhileWatchingStopsTheWorkerFirst) {
  SupervisorRig rig;
  std::atomic<int> reads{0};
  // The count rises only for default id reads, since the step is compared first. The failure is
  // armed when it reaches 3, late enough for kListening to be out already.
  rig.devices.before_step = [&](FakeStep step, const std::string&) {
    if (step == FakeStep::kDefaultId && ++reads == 3) rig.devices.fail_next(FakeStep::kDefaultId, "server gone");
  };
  rig.start();
  ASSERT_TRUE(rig.saw_status(failed(std::string(text::kReadIdFailed) + "server gone")));
  rig.stop();
  // kStopped between the two other statuses shows that the worker ran its full stop sequence
  // before the supervisor reported its own error.
  EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, text::kStopped,
                                                          failed(std::string(text::kReadIdFailed) + "server gone")}));
}

// An unplugged device fails its worker. If the default has already moved on by
// the next read, the supervisor reconnects and the old error is not reported.
TEST(CaptureSupervisor, UnpluggingTheDeviceInUse) {
  for (bool default_moved : {true, false}) {
    SupervisorRig rig;
    std::atomic<bool> unplugged{false};
    rig.devices.before_step = [&](FakeStep step, const std::string&) {
      // The order of these tests matters: the exchange comes last, so reads made before the stream
      // has started do not use up the flag. The first read after "start:speakers" does the
      // unplugging and later ones pass straight through.
      if (step != FakeStep::kDefaultId || !rig.log_has("start:speakers") || unplugged.exchange(true)) return;
      rig.devices.fail_next(FakeStep::kPacketSize, "unplugged", "speakers");
      if (default_moved) rig.devices.set_default("headset");
      // Let the old worker fail before this read answers.
      ASSERT_TRUE(eventually([&] { return rig.log_has("close:speakers"); }));
    };
    rig.start();
    if (default_moved) {
      ASSERT_TRUE(rig.saw_status(text::kListening, 2));
      rig.stop();
      // No kStopped stands between kListening and kReconnecting, because a worker that fails while
      // running skips its stop sequence. The one at the end comes from the headset's worker.
      EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, text::kReconnecting, text::kListening,
                                                              text::kStopped}));
    } else {
      const std::string want = failed(std::string(text::kPacketSizeFailed) + "unplugged");
      ASSERT_TRUE(rig.saw_status(want));
      rig.stop();
      EXPECT_EQ(rig.status_texts(), (std::vector<std::string>{text::kListening, want}));
    }
  }
}

TEST(CaptureSupervisor, ChunkLengthIsClampedTo8To15Seconds) {
  // The pairs take values below, on, between and above the two limits: 0 and 7 rise to 8, 10 stays
  // as it is, and 16 and 60 fall to 15.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 8}, {7, 8}, {8, 8}, {10, 10}, {15, 15}, {16, 15}, {60, 15}};
  for (auto [asked, used] : cases) EXPECT_EQ(clamp_chunk_seconds(asked), used) << asked;
}

}  // namespace
}  // namespace velmarind::testing
