// The capture worker on the fake device: event order, batch and chunk sizes,
// the stop sequence, and what each failure ends with. The worker runs on the
// test thread; the fake raises the stop flag once its packets are used up.
#include <gtest/gtest.h>

#include <atomic>

#include "audio_capture/capture_texts.hpp"
#include "audio_capture/loopback_worker.hpp"
#include "support/capture_test_support.hpp"
#include "shell/app_handle.hpp"

namespace velmarind::testing {
namespace {

namespace text = capture_text;

// The rig plays the supervisor's part for one worker: it owns the stop flag and the reply slot,
// and keeps its own share of the slot so that the start reply can be read after the worker has
// returned. The stop flag is never lowered again, so each run needs a fresh rig.
struct WorkerRig {
  SelectiveSink events;
  FakeClock wall;
  FakeLoopbackFactory devices;
  AppHandle app{AppConfig{}, events, wall};
  std::atomic<bool> stop{false};
  std::shared_ptr<StartReplySlot> slot = std::make_shared<StartReplySlot>();

  WorkerRig() {
    app.loopback_devices = &devices;
    // Without this the worker would keep polling an empty device, and run() would not return
    // unless a step failed.
    devices.on_drained = [this](const std::string&) { stop = true; };
  }

  // Returns when the worker ends, by the stop flag or by an error. The checks after it hold for
  // failing runs too: whatever went wrong, the device calls were in order and the device was
  // released.
  Status run(MixFormat format, std::vector<FakePacket> packets, std::uint32_t chunk_seconds = 8) {
    devices.add_device("sink", format);
    devices.queue("sink", std::move(packets));
    Status result = loopback_worker_thread(app, "sink", chunk_seconds, stop, StartReplySender(slot));
    EXPECT_EQ(devices.violations(), std::vector<std::string>{});
    EXPECT_EQ(devices.live_devices(), 0);
    return result;
  }

  // Reads the slot under its own mutex and returns a copy. An empty optional means that the worker
  // ended without replying, which differs from a reply that carries an error.
  std::optional<Status> reply() {
    std::lock_guard lock(slot->mutex);
    return slot->reply;
  }

  std::vector<RecordedEvent> recorded() { return events.events(); }

  // Event names with the running level reports left out.
  std::vector<std::string> names_without_levels() {
    std::vector<std::string> names;
    for (const auto& e : events.events()) {
      // A level of 0 is kept because it belongs to the stop sequence. The others depend on how
      // long the input runs and would clutter the exact comparisons.
      if (e.event == text::kLevelEvent && e.payload != 0) continue;
      // Statuses appear by their text and other events by their name, so one list can show
      // kStopped next to kLevelEvent.
      names.push_back(e.event == text::kStatusEvent ? e.payload.get<std::string>() : e.event);
    }
    return names;
  }
};

// Puts all samples into a single mono packet, so a long input reaches the worker in one read. The
// default value of 3000 passes the speech gate, while the tests for quiet audio use 20, which does
// not.
std::vector<FakePacket> s16_speech(std::size_t samples, std::int16_t value = 3000) {
  return {s16_packet(std::vector<std::int16_t>(samples, value), 1)};
}

TEST(LoopbackWorker, FormatFirstThenFullBatchesThenTheStopSequence) {
  WorkerRig rig;
  Status result = rig.run(float_format(48000, 2), tone_packets(48000, 2, 1.05, 1000.0, 0.5f, 480, true));
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(rig.reply() && rig.reply()->ok());

  const auto events = rig.recorded();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().event, text::kFormatEvent);
  EXPECT_EQ(events.front().payload.dump(), R"({"channels":2,"sampleRate":48000})");
  for (const auto& e : events) EXPECT_EQ(e.target, EventTarget::kAll) << e.event;

  // 1.05 s give 16,800 samples: ten full batches and the rest at stop.
  std::vector<std::size_t> batches(10, 1600);
  batches.push_back(800);
  EXPECT_EQ(sizes_of(events, text::kPcmEvent), batches);
  EXPECT_EQ(sizes_of(events, text::kAudioEvent), std::vector<std::size_t>{16800});
  for (const auto& e : events) {
    // A full batch is 1600 samples of 2 bytes, or 3200 bytes. Base64 turns each started group of 3
    // bytes into 4 characters, so 1067 groups give 4268.
    if (e.event == text::kPcmEvent && pcm_samples(e.payload) == 1600) EXPECT_EQ(pcm_text(e.payload).size(), 4268u);
  }

  const auto names = rig.names_without_levels();
  // The stop sequence in order: the partial batch, the partial chunk, the level reset to 0, then
  // the status. The front end gets the remaining audio before it is told that the capture has
  // stopped.
  const std::vector<std::string> tail = {text::kPcmEvent, text::kAudioEvent, text::kLevelEvent, text::kStopped};
  ASSERT_GE(names.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), tail);
  EXPECT_EQ(rig.devices.log(), (std::vector<std::string>{"connect", "open:sink", "start:sink", "stop:sink", "close:sink"}));
}

TEST(LoopbackWorker, StopFlushesThePartialBatchAndChunk) {
  WorkerRig rig;
  // 16 kHz passes through, holding back the last value until the final pass.
  ASSERT_TRUE(rig.run(s16_format(16000, 1), s16_speech(5001)).ok());
  const auto events = rig.recorded();
  // The batches add up to 5000 samples and the chunk to 5001. The value held back until the final
  // pass joins the chunk but no batch, so the last batch has 200 samples and not 201.
  EXPECT_EQ(sizes_of(events, text::kPcmEvent), (std::vector<std::size_t>{1600, 1600, 1600, 200}));
  EXPECT_EQ(sizes_of(events, text::kAudioEvent), std::vector<std::size_t>{5001});
  EXPECT_EQ(rig.names_without_levels(),
            (std::vector<std::string>{text::kFormatEvent, text::kPcmEvent, text::kPcmEvent, text::kPcmEvent,
                                      text::kPcmEvent, text::kAudioEvent, text::kLevelEvent, text::kStopped}));
}

// Each batch and chunk says where its first sample lies in the worker's
// 16 kHz stream, so the front end can tell which chunk samples a socket took.
TEST(LoopbackWorker, BatchesAndChunksCarryTheirFirstSamplesPosition) {
  WorkerRig rig;
  // The first chunk is too quiet to be sent: its place is still counted.
  std::vector<FakePacket> packets = s16_speech(128000, 20);
  // This packet fills the second chunk of 128,000 samples and leaves 5001 for the flush at stop.
  packets.push_back(s16_packet(std::vector<std::int16_t>(128000 + 5001, 3000), 1));
  ASSERT_TRUE(rig.run(s16_format(16000, 1), std::move(packets)).ok());
  std::vector<std::uint64_t> batches;
  std::vector<std::uint64_t> chunks;
  for (const auto& e : rig.recorded()) {
    if (e.event == text::kPcmEvent) batches.push_back(e.payload.at("position").get<std::uint64_t>());
    if (e.event == text::kAudioEvent) chunks.push_back(e.payload.at("position").get<std::uint64_t>());
  }
  ASSERT_EQ(batches.size(), 164u);  // 261,001 samples: 163 full batches and the rest
  // Batches are sent whether or not their chunk passes the speech gate, so their positions run on
  // without a gap, from 0 to 163 * 1600 = 260,800.
  for (std::size_t i = 0; i < batches.size(); ++i) EXPECT_EQ(batches[i], i * 1600) << i;
  // The quiet chunk took positions 0 to 127,999, so the first one sent starts at 128,000 and the
  // flushed one at 256,000.
  EXPECT_EQ(chunks, (std::vector<std::uint64_t>{128000, 256000}));
  EXPECT_EQ(sizes_of(rig.recorded(), text::kAudioEvent), (std::vector<std::size_t>{128000, 5001}));
}

TEST(LoopbackWorker, StopRightAfterAChunkSendsOnlyLevelZeroAndStopped) {
  WorkerRig rig;
  // Eight seconds at 48 kHz become 128,000 samples at 16 kHz, exactly one chunk and 80 batches.
  // With nothing left over, the stop must not send an empty batch or an empty chunk.
  ASSERT_TRUE(rig.run(float_format(48000, 1), tone_packets(48000, 1, 8.0, 440.0, 0.3f, 480)).ok());
  const auto events = rig.recorded();
  EXPECT_EQ(sizes_of(events, text::kPcmEvent), std::vector<std::size_t>(80, 1600));
  EXPECT_EQ(sizes_of(events, text::kAudioEvent), std::vector<std::size_t>{128000});
  const auto names = rig.names_without_levels();
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{text::kAudioEvent, text::kLevelEvent, text::kStopped}));
}

TEST(LoopbackWorker, QuietChunksAreReportedInsteadOfSent) {
  WorkerRig rig;
  // 8 s and a bit more of audio far below the speech gate.
  ASSERT_TRUE(rig.run(s16_format(16000, 1), s16_speech(128000 + 16001, 20)).ok());
  EXPECT_EQ(sizes_of(rig.recorded(), text::kAudioEvent), std::vector<std::size_t>{});
  EXPECT_EQ(statuses(rig.recorded()),
            (std::vector<std::string>{text::kSegmentBelowSpeech, text::kFinalBelowSpeech, text::kStopped}));
}

TEST(LoopbackWorker, SilentPacketsStillRunThroughTheFilter) {
  // Runs the same tone with a different tail and returns the encoded batches. A fresh rig for each
  // call means that the two results can differ only through the tail.
  auto run = [](FakePacket tail) {
    WorkerRig rig;
    auto packets = tone_packets(48000, 1, 0.1, 3000.0, 0.8f, 480);
    packets.push_back(std::move(tail));
    EXPECT_TRUE(rig.run(float_format(48000, 1), std::move(packets)).ok());
    std::vector<std::string> pcm;
    for (const auto& e : rig.recorded()) {
      if (e.event == text::kPcmEvent) pcm.push_back(pcm_text(e.payload));
    }
    return pcm;
  };
  const auto flagged = run(silent_packet(4800));
  // A packet flagged as silent must give the same bytes as one that holds 4800 zeros. Skipping
  // flagged packets would shorten the stream and lose the filter's decay.
  EXPECT_EQ(flagged, run(float_packet(std::vector<float>(4800, 0.0f), 1)));
  // The tone's 4800 frames and the tail's 4800 frames each become 1600 samples, so the second
  // batch begins where the silence does.
  ASSERT_EQ(flagged.size(), 2u);
  // The filter's memory rings into the silence rather than being cut.
  const std::string second = *base64_decode(flagged[1]);
  EXPECT_NE(second.substr(0, 8), std::string(8, '\0'));
}

TEST(LoopbackWorker, LevelIsReportedAtMostEvery100msAndNeverZeroWhileRunning) {
  WorkerRig rig;
  // One quiet packet per 10 ms cycle for 500 ms (level 7), then 200 ms of silence.
  auto packets = tone_packets(48000, 1, 0.5, 1000.0, 0.01f, 480, true);
  for (int i = 0; i < 20; ++i) {
    packets.push_back(silent_packet(480));
    // The gap keeps the silence at one packet per cycle, the same pace as the tone, so that it
    // spans 200 ms and a further report would have had time to fall due.
    packets.push_back(cycle_gap());
  }
  ASSERT_TRUE(rig.run(float_format(48000, 1), std::move(packets)).ok());
  std::vector<int> levels;
  for (const auto& e : rig.recorded()) {
    if (e.event == text::kLevelEvent) levels.push_back(e.payload.get<int>());
  }
  // Reports at 100, 200, 300, 400 and 500 ms; none for the silence; 0 at stop.
  EXPECT_EQ(levels, (std::vector<int>{7, 7, 7, 7, 7, 0}));
}

TEST(LoopbackWorker, AFailedChunkDeliveryEndsTheWorkerAtOnce) {
  WorkerRig rig;
  rig.events.refuse(text::kAudioEvent);
  // The chunk fills at 128,000 samples, inside the packet, so its delivery fails while the worker
  // is still running and not during the stop.
  Status result = rig.run(s16_format(16000, 1), s16_speech(128000 + 3200));
  EXPECT_EQ(result.error(), std::string(text::kDeliverFailed) + text::kEventRefused);
  // The refused chunk ends the worker without the stop sequence, so neither the level reset nor
  // kStopped may appear. The error is handed back in the result instead.
  const auto names = rig.names_without_levels();
  EXPECT_EQ(std::count(names.begin(), names.end(), text::kStopped), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), text::kLevelEvent), 0);
  // The packet's batches went out before its chunk; nothing follows the failure.
  EXPECT_EQ(sizes_of(rig.recorded(), text::kPcmEvent), std::vector<std::size_t>(81, 1600));
  EXPECT_EQ(rig.recorded().back().event, text::kPcmEvent);
}

TEST(LoopbackWorker, AFailedFinalChunkSkipsTheRestOfTheStop) {
  WorkerRig rig;
  rig.events.refuse(text::kAudioEvent);
  Status result = rig.run(s16_format(16000, 1), s16_speech(4000));
  EXPECT_EQ(result.error(), std::string(text::kDeliverFinalFailed) + text::kEventRefused);
  // The third batch is the partial one, sent at stop before the final chunk is tried. The level
  // reset and kStopped would come after the chunk, so they are missing.
  EXPECT_EQ(rig.names_without_levels(), (std::vector<std::string>{text::kFormatEvent, text::kPcmEvent, text::kPcmEvent,
                                                                   text::kPcmEvent}));
  EXPECT_EQ(rig.devices.log().back(), "close:sink");  // released without stop
}

TEST(LoopbackWorker, OtherFailedEmitsAreIgnored) {
  // The chunk event is left out of this list because its refusal does end the worker, as the two
  // tests above show.
  for (const char* refused : {text::kPcmEvent, text::kLevelEvent, text::kStatusEvent, text::kFormatEvent}) {
    WorkerRig rig;
    rig.events.refuse(refused);
    EXPECT_TRUE(rig.run(s16_format(16000, 1), s16_speech(128000 + 100), 8).ok()) << refused;
    EXPECT_EQ(sizes_of(rig.recorded(), text::kAudioEvent), (std::vector<std::size_t>{128000, 100})) << refused;
  }
}

// These steps fail after the stream has started, so the start reply stays a success and the error
// appears in the result alone.
TEST(LoopbackWorker, RunTimeFailuresEndTheWorkerWithoutFinalEvents) {
  struct Case {
    FakeStep step;
    const char* prefix;
  };
  for (auto c : {Case{FakeStep::kPacketSize, text::kPacketSizeFailed}, Case{FakeStep::kGetPacket, text::kReadFailed},
                 Case{FakeStep::kRelease, text::kReleaseFailed}}) {
    WorkerRig rig;
    rig.devices.fail_next(c.step, "device gone");
    Status result = rig.run(s16_format(16000, 1), s16_speech(4000));
    EXPECT_EQ(result.error(), std::string(c.prefix) + "device gone");
    EXPECT_TRUE(rig.reply() && rig.reply()->ok());
    // This holds for kRelease too, where the packet has already been read: its samples are not
    // sent unless the release succeeds.
    EXPECT_EQ(rig.names_without_levels(), std::vector<std::string>{text::kFormatEvent}) << c.prefix;
    const auto log = rig.devices.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "stop:sink"), 0) << "the stream is released, not stopped";
  }
}

// An error before the stream runs is given twice, as the reply that the waiting supervisor reads
// and as the worker's result, and the two must match. No event goes out, so the front end never
// sees a format for a capture that did not start.
TEST(LoopbackWorker, StartFailuresAreTheStartReply) {
  struct Case {
    FakeStep step;
    std::string want;
  };
  const Case cases[] = {
      {FakeStep::kConnect, std::string(text::kManagerFailed) + "refused"},
      {FakeStep::kOpen, std::string(text::kOpenDefaultFailed) + "refused"},
      {FakeStep::kMixFormat, std::string(text::kReadFormatFailed) + "refused"},
      {FakeStep::kInitialize, std::string(text::kInitializeFailed) + "refused"},
      {FakeStep::kStart, std::string(text::kStartFailed) + "refused"},
  };
  for (const auto& c : cases) {
    WorkerRig rig;
    rig.devices.fail_next(c.step, "refused");
    Status result = rig.run(float_format(48000, 2), {});
    EXPECT_EQ(result.error(), c.want);
    ASSERT_TRUE(rig.reply().has_value());
    EXPECT_EQ(rig.reply()->error(), c.want);
    EXPECT_TRUE(rig.recorded().empty()) << c.want;
  }
}

TEST(LoopbackWorker, UnreadableFormatsAreRefusedBeforeTheStreamStarts) {
  struct Case {
    MixFormat format;
    std::string want;
  };
  const Case cases[] = {
      {MixFormat{0x0002, 2, 48000, 16, 4, {}}, kUnsupportedEncodingText},
      {MixFormat{kWaveFormatIeeeFloat, 2, 48000, 16, 4, {}},
       "The computer audio device uses an unsupported 16-bit sample format."},
      {MixFormat{kWaveFormatPcm, 2, 48000, 24, 4, {}}, kUnsupportedFormatText},
  };
  // The device has to be opened before its format can be read, so the check is that no start is
  // logged, not that the log is empty.
  for (const auto& c : cases) {
    WorkerRig rig;
    EXPECT_EQ(rig.run(c.format, {}).error(), c.want);
    EXPECT_EQ(rig.reply()->error(), c.want);
    EXPECT_TRUE(rig.recorded().empty());
    const auto log = rig.devices.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "start:sink"), 0);
  }
}

TEST(LoopbackWorker, AFailedStreamStopIsTheResultAndStoppedIsNotSent) {
  WorkerRig rig;
  rig.devices.fail_next(FakeStep::kStop, "stuck");
  // The stream is stopped between the level reset and kStopped. When that call fails, the reset
  // has already gone out as the last event, and the error replaces the final status.
  EXPECT_EQ(rig.run(s16_format(16000, 1), s16_speech(100)).error(), std::string(text::kStopFailed) + "stuck");
  const auto names = rig.names_without_levels();
  EXPECT_EQ(names.back(), text::kLevelEvent);
}

TEST(LoopbackWorker, NoAudioSystemIsAStartFailure) {
  WorkerRig rig;
  rig.app.loopback_devices = nullptr;
  // The worker is called directly because run() would add a device and queue packets, which play
  // no part here. With no factory set, it must still answer the slot, or a supervisor would wait
  // out its full start timeout.
  Status result = loopback_worker_thread(rig.app, "sink", 8, rig.stop, StartReplySender(rig.slot));
  EXPECT_EQ(result.error(), std::string(text::kManagerFailed) + text::kNoAudioSystem);
  EXPECT_EQ(rig.reply()->error(), result.error());
}

}  // namespace
}  // namespace velmarind::testing
