/*
 * Checks local speech recognition from raw PCM bytes to caption events: sample conversion, the
 * loudness gate, recognizer settings, result parsing, the engine, and its creation from a model
 * folder. The engine runs on a scripted recognizer: a test sets a stream's next result and
 * endpoint flag, feeds a packet, then reads the captions from the event sink and the counters from
 * the stream. Caption state is kept per speaker and carries over between packets, so the steps of
 * a case depend on their order. The creation tests work in a temporary data folder and also check
 * when the recognizer factory is reached.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/clock.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "shell/app_handle.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "unit/local_asr/fake_recognizer.hpp"

namespace velmarind {
namespace {

using testing::FakeRecognizerFactory;
using testing::FakeStreamState;
using testing::RecordingEventSink;
using testing::TempDir;

// Packs samples low byte first. The cast to unsigned comes before the split so that negative
// values give their two's complement bytes: -2 is 0xFFFE and becomes FE, FF.
std::string pcm(std::initializer_list<std::int16_t> samples) {
  std::string bytes;
  for (std::int16_t s : samples) {
    auto u = static_cast<std::uint16_t>(s);
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// 1,600 samples (100 ms) of constant magnitude with alternating sign.
std::string packet_of(std::int16_t magnitude, std::size_t count = 1600) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    // Odd positions are negated, so a magnitude of 99 gives 99, -99, 99 and so on: the plain sum
    // is zero while the level stays at 99.
    auto u = static_cast<std::uint16_t>(i % 2 ? -magnitude : magnitude);
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST(LocalAsrAudio, Pcm16Conversion) {
  // Samples are divided by 32768, so -32768 maps to exactly -1 while 32767 stays just below 1.
  // These quotients are exact in a float, which is why plain equality works.
  auto samples = pcm16_bytes_to_samples(pcm({static_cast<std::int16_t>(-32768), 32767, 1, 0, -1}));
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_EQ(samples[0], -1.0f);
  EXPECT_EQ(samples[1], 0.999969482421875f);
  EXPECT_EQ(samples[2], 1.0f / 32768.0f);
  EXPECT_EQ(samples[3], 0.0f);
  EXPECT_EQ(samples[4], -1.0f / 32768.0f);
  // Three bytes hold one whole sample, and the odd byte is dropped. The explicit length is needed
  // because the literal contains a zero byte.
  EXPECT_EQ(pcm16_bytes_to_samples(std::string("\x01\x00\x07", 3)).size(), 1u);
}

// Pins two separate ways through the gate. The peak limit lies between 655/32768 and 656/32768,
// about 0.02; the level limit lies between 98/32768 and 99/32768, about 0.003. Either one is
// enough, and the sign of the samples does not matter.
TEST(LocalAsrAudio, SpeechGateThresholds) {
  // One spike in 1,600 samples has a root mean square of only 656/40 = 16.4, far below the level
  // limit, so these packets can pass on their peak alone.
  auto one_peak = [](std::int16_t value) {
    std::vector<std::int16_t> s(1600, 0);
    s[800] = value;
    std::string bytes;
    for (auto v : s) bytes += pcm({v});
    return bytes;
  };
  struct Case {
    const char* name;
    std::string packet;
    bool speech;
  } cases[] = {
      {"peak 656", one_peak(656), true},
      {"peak -656", one_peak(-656), true},
      {"peak 655", one_peak(655), false},
      {"peak -655", one_peak(-655), false},
      {"constant 99 alternating", packet_of(99), true},
      {"constant 98 alternating", packet_of(98), false},
      {"constant 99 positive", [] { std::string b; for (int i = 0; i < 1600; ++i) b += pcm({99}); return b; }(), true},
      {"constant -99", [] { std::string b; for (int i = 0; i < 1600; ++i) b += pcm({-99}); return b; }(), true},
      {"silence", packet_of(0), false},
      {"one sample", pcm({700}), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passes_speech_gate(pcm16_bytes_to_samples(c.packet)), c.speech) << c.name;
  }
}

TEST(LocalAsrConfig, ThreadCountAndRecognizerSettings) {
  // Zero is what the standard library reports when the core count is unknown, and it gives two
  // threads. Other counts are used as they are up to a cap of four.
  struct {
    unsigned reported;
    std::int32_t threads;
  } cases[] = {{0, 2}, {1, 1}, {3, 3}, {4, 4}, {8, 4}, {16, 4}};
  for (auto c : cases) EXPECT_EQ(recognizer_thread_count(c.reported), c.threads) << c.reported;

  auto config = local_asr_recognizer_config("/data/models/m", 3);
  EXPECT_EQ(config.sample_rate, 16000);
  EXPECT_EQ(config.feature_dim, 80);
  EXPECT_EQ(config.encoder, "/data/models/m/encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx");
  EXPECT_EQ(config.decoder, "/data/models/m/decoder-epoch-99-avg-1-chunk-16-left-128.onnx");
  EXPECT_EQ(config.joiner, "/data/models/m/joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx");
  EXPECT_EQ(config.tokens, "/data/models/m/tokens.txt");
  EXPECT_EQ(config.num_threads, 3);
  EXPECT_EQ(config.provider, "cpu");
  EXPECT_FALSE(config.debug);
  EXPECT_EQ(config.model_type, "");
  EXPECT_EQ(config.decoding_method, "greedy_search");
  EXPECT_TRUE(config.enable_endpoint);
  EXPECT_EQ(config.rule1_min_trailing_silence, 2.4f);
  EXPECT_EQ(config.rule2_min_trailing_silence, 1.2f);
  EXPECT_EQ(config.rule3_min_utterance_length, 20.0f);
  // A path byte that is not UTF-8 reaches the library as U+FFFD.
  EXPECT_EQ(local_asr_recognizer_config("/d\xff", 1).tokens, "/d\xef\xbf\xbd/tokens.txt");
}

// A readable result is one JSON object with a string text, a tokens array of strings and a boolean
// is_final. Extra members are ignored, while trailing characters after the object make it
// unreadable. The text comes back untrimmed, as " hi " shows, and a byte that is not UTF-8 becomes
// U+FFFD.
TEST(LocalAsrResult, Readability) {
  struct Case {
    const char* json;
    std::optional<std::string> text;
  } cases[] = {
      {R"({"text":" hi ","tokens":[" hi"],"timestamps":[0.1],"is_final":false})", " hi "},
      {" \n{\"text\":\"a\",\"tokens\":[],\"is_final\":true}\t ", "a"},
      {R"({"text":"a","tokens":[],"is_final":false,"segment":3})", "a"},
      {"{\"text\":\"a\xff\",\"tokens\":[],\"is_final\":false}", "a\xef\xbf\xbd"},
      {R"({"tokens":[],"is_final":false})", std::nullopt},
      {R"({"text":1,"tokens":[],"is_final":false})", std::nullopt},
      {R"({"text":"a","is_final":false})", std::nullopt},
      {R"({"text":"a","tokens":[1],"is_final":false})", std::nullopt},
      {R"({"text":"a","tokens":"a","is_final":false})", std::nullopt},
      {R"({"text":"a","tokens":[]})", std::nullopt},
      {R"({"text":"a","tokens":[],"is_final":0})", std::nullopt},
      {R"([{"text":"a","tokens":[],"is_final":false}])", std::nullopt},
      {R"({"text":"a","tokens":[],"is_final":false} x)", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recognition_result_text(c.json), c.text) << c.json;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : app(AppConfig{}, events, clock) {
    engine = std::make_unique<LocalAsrEngine>(app, factory.create(RecognizerConfig{}).value());
  }

  // Looks the stream up through the factory's latest recognizer, so a reference taken before a new
  // engine is built belongs to the old one. Any name but "Agent" gets the customer stream.
  FakeStreamState& stream_of(const std::string& speaker) {
    return speaker == "Agent" ? factory.agent() : factory.customer();
  }

  RecordingEventSink events;
  FakeClock clock;
  AppHandle app;
  FakeRecognizerFactory factory;
  // Declared last so that it is destroyed first, while the app handle and event sink it was built
  // on still exist.
  std::unique_ptr<LocalAsrEngine> engine;
};

// One packet: its speaker, its loudness, what the recognizer then reports,
// and the captions (text, isFinal) it must produce.
struct Step {
  const char* speaker;
  std::int16_t magnitude;  // 0: silence; 3000: speech
  std::optional<std::string> result;  // the text, or a raw result when raw is set
  // Set on the stream before the packet is fed, so the engine meets it in the same call as the
  // result.
  bool endpoint = false;
  std::vector<std::pair<std::string, bool>> captions = {};
  bool raw = false;
  // When set, the feed must fail with this text and must not reset the stream.
  const char* error = nullptr;
};

struct CaptionCase {
  const char* name;
  std::vector<Step> steps;
};

// Well above the gate's peak limit, which lies between 655 and 656.
constexpr std::int16_t kSpeech = 3000;
constexpr std::int16_t kQuiet = 0;

// A partial goes out when speech has been heard in the current utterance and the trimmed text is
// not empty and differs from the last partial. An endpoint then sends the text as final and starts
// a new utterance, so "hello there" with an endpoint gives two captions from one packet. A zero
// width space is not trimmed, so it counts as a change.
TEST_F(EngineTest, CaptionTable) {
  const std::vector<CaptionCase> cases = {
      {"white space only",
       {{"Agent", kSpeech, " \t\n\xc2\xa0\xe3\x80\x80", false, {}},
        {"Agent", kSpeech, " \t\n\xc2\xa0\xe3\x80\x80", true, {}}}},
      {"partial then final in one packet", {{"Agent", kSpeech, "hello there", true, {{"hello there", false}, {"hello there", true}}}}},
      {"final equal to last partial",
       {{"Customer", kSpeech, "hello", false, {{"hello", false}}},
        {"Customer", kQuiet, "hello", false, {}},
        {"Customer", kQuiet, "hello", true, {{"hello", true}}}}},
      {"speech never seen",
       {{"Agent", kQuiet, "ghost", false, {}},
        {"Agent", kQuiet, "ghost words", true, {}},
        {"Agent", kSpeech, "ghost", false, {{"ghost", false}}}}},
      {"same text after an endpoint",
       {{"Agent", kSpeech, "yes", true, {{"yes", false}, {"yes", true}}},
        {"Agent", kSpeech, "yes", false, {{"yes", false}}}}},
      {"speech seen earlier in the utterance counts",
       {{"Agent", kSpeech, "", false, {}}, {"Agent", kQuiet, "late", false, {{"late", false}}}}},
      {"white space at the ends is not a change",
       {{"Agent", kSpeech, "ok", false, {{"ok", false}}},
        {"Agent", kQuiet, "  ok\n", false, {}},
        {"Agent", kQuiet, "ok\xe2\x80\x8b", false, {{"ok\xe2\x80\x8b", false}}}}},
      {"invalid result JSON",
       {{"Agent", kSpeech, "one", false, {{"one", false}}},
        {"Agent", kSpeech, "not json", true, {}, true, kInvalidResultText},
        {"Agent", kSpeech, R"({"text":"x","tokens":[1],"is_final":false})", true, {}, true, kInvalidResultText},
        {"Agent", kSpeech, std::nullopt, true, {}, true, kInvalidResultText},
        {"Agent", kQuiet, "one", false, {}},
        {"Agent", kQuiet, "one two", true, {{"one two", false}, {"one two", true}}}}},
      {"speakers isolated",
       {{"Agent", kSpeech, "agent words", false, {{"agent words", false}}},
        {"Customer", kQuiet, "customer words", false, {}},
        {"Customer", kQuiet, "customer words", true, {}},
        {"Agent", kQuiet, "agent words", true, {{"agent words", true}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine starts each case without caption state. It also replaces the factory's latest
    // recognizer, so streams must be looked up after this line.
    engine = std::make_unique<LocalAsrEngine>(app, factory.create(RecognizerConfig{}).value());
    // The sink keeps collecting across cases, so this index marks where the next packet's events
    // begin.
    std::size_t seen_events = events.events().size();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      FakeStreamState& stream = stream_of(step.speaker);
      // A raw step hands its result over untouched, and nullopt then means the recognizer gave
      // none. Other steps have their text wrapped in well-formed result JSON and must have a
      // result, since it is dereferenced.
      if (step.raw) {
        stream.result_json = step.result;
      } else {
        stream.set_text(*step.result);
      }
      stream.endpoint = step.endpoint;
      int resets_before = stream.resets;
      auto fed = engine->feed_speaker_audio(step.speaker, packet_of(step.magnitude));
      // The failing steps in the table also set the endpoint, so a reset made in spite of the
      // unreadable result would show in the count.
      if (step.error) {
        ASSERT_FALSE(fed.ok());
        EXPECT_EQ(fed.error(), step.error);
        EXPECT_EQ(stream.resets, resets_before);  // no endpoint test, no reset
      } else {
        ASSERT_TRUE(fed.ok()) << fed.error();
        // An endpoint resets the stream once even if no caption was due, as with "ghost words",
        // where speech was never heard.
        EXPECT_EQ(stream.resets, resets_before + (step.endpoint ? 1 : 0));
      }
      auto all = events.events();
      std::vector<std::pair<std::string, bool>> captions;
      for (std::size_t k = seen_events; k < all.size(); ++k) {
        EXPECT_EQ(all[k].event, "streaming-transcript-update");
        EXPECT_EQ(all[k].target, EventTarget::kAll);
        EXPECT_EQ(all[k].payload["speaker"], step.speaker);
        EXPECT_EQ(all[k].payload["engine"], "sherpa-onnx");
        EXPECT_EQ(all[k].payload.size(), 4u);
        captions.emplace_back(all[k].payload["text"].get<std::string>(), all[k].payload["isFinal"].get<bool>());
      }
      seen_events = all.size();
      EXPECT_EQ(captions, step.captions);
      // After an endpoint the speaker's entries are erased, not set to empty or false, which lets
      // the same text go out again in the next utterance.
      if (step.endpoint && !step.error) {
        EXPECT_FALSE(engine->last_partial().contains(step.speaker));
        EXPECT_FALSE(engine->speech_seen().contains(step.speaker));
      }
    }
  }
}

TEST_F(EngineTest, SpeakersKeepSeparateStateAndStreams) {
  factory.agent().set_text("agent words");
  ASSERT_TRUE(engine->feed_speaker_audio("Agent", packet_of(kSpeech)).ok());
  // Customer has a loud packet but empty text, so nothing is captioned; the endpoint alone clears
  // its speech flag and must leave Agent's entries in place.
  factory.customer().endpoint = true;
  ASSERT_TRUE(engine->feed_speaker_audio("Customer", packet_of(kSpeech)).ok());
  EXPECT_EQ(engine->last_partial().at("Agent"), "agent words");
  EXPECT_TRUE(engine->speech_seen().at("Agent"));
  EXPECT_FALSE(engine->speech_seen().contains("Customer"));
  EXPECT_EQ(factory.agent().resets, 0);
  EXPECT_EQ(factory.customer().resets, 1);
  EXPECT_EQ(factory.agent().samples.size(), 1600u);
  EXPECT_EQ(factory.customer().samples.size(), 1600u);
  EXPECT_EQ(factory.customer().decodes, 1);
}

TEST_F(EngineTest, CaptionPayloadIsCompactWithMembersInNameOrder) {
  factory.agent().set_text(" caf\xc3\xa9 \"ok\" ");
  factory.agent().endpoint = true;
  ASSERT_TRUE(engine->feed_speaker_audio("Agent", packet_of(kSpeech)).ok());
  auto all = events.events();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(to_json_text(all[0].payload),
            R"({"engine":"sherpa-onnx","isFinal":false,"speaker":"Agent","text":"café \"ok\""})");
  EXPECT_EQ(to_json_text(all[1].payload),
            R"({"engine":"sherpa-onnx","isFinal":true,"speaker":"Agent","text":"café \"ok\""})");
}

TEST_F(EngineTest, SpeakerAndPacketChecksComeBeforeAnyAudio) {
  for (const char* speaker : {"agent", "CUSTOMER", "Agent ", ""}) {
    // The empty and one-byte packets would be accepted from a known speaker, so an error here
    // shows that the speaker is checked before the size.
    for (const std::string& packet : {std::string(), std::string("\x01", 1), packet_of(kSpeech)}) {
      auto fed = engine->feed_speaker_audio(speaker, packet);
      ASSERT_FALSE(fed.ok());
      EXPECT_EQ(fed.error(), "Unknown transcription speaker.");
    }
  }
  factory.agent().set_text("words");
  // Empty and odd-sized packets succeed but are dropped whole. 3201 bytes hold 1,600 samples and a
  // stray byte, yet none reach the stream, although the converter alone would drop just the last
  // byte. The source packet has 1,601 samples, or 3202 bytes, so that it can be cut to 3201.
  for (std::size_t size : {0u, 1u, 3u, 3201u}) {
    std::string packet = packet_of(kSpeech, 1601).substr(0, size);
    EXPECT_TRUE(engine->feed_speaker_audio("Agent", packet).ok()) << size;
  }
  EXPECT_TRUE(factory.agent().samples.empty());
  EXPECT_FALSE(engine->speech_seen().contains("Agent"));
  EXPECT_TRUE(events.events().empty());

  // Two bytes, a single sample, are the smallest packet that gets through.
  ASSERT_TRUE(engine->feed_speaker_audio("Agent", pcm({-32768})).ok());
  ASSERT_EQ(factory.agent().samples.size(), 1u);
  EXPECT_EQ(factory.agent().samples[0], -1.0f);
}

TEST_F(EngineTest, EveryReadyStepIsDecodedWithinTheCall) {
  // One packet makes five steps ready, so decoding once per call would leave four waiting. The
  // packet is silent, which also shows that the gate holds back captions and not audio.
  factory.agent().steps_per_waveform = 5;
  ASSERT_TRUE(engine->feed_speaker_audio("Agent", packet_of(kQuiet)).ok());
  EXPECT_EQ(factory.agent().decodes, 5);
  EXPECT_EQ(factory.customer().decodes, 0);
}

TEST_F(EngineTest, AFailedEmissionStillUpdatesTheCaptionState) {
  events.set_refuse(true);
  factory.agent().set_text("lost");
  ASSERT_TRUE(engine->feed_speaker_audio("Agent", packet_of(kSpeech)).ok());
  EXPECT_EQ(engine->last_partial().at("Agent"), "lost");
  events.set_refuse(false);
  // The text equals the last partial, which was stored although its emission failed, so it counts
  // as unchanged.
  ASSERT_TRUE(engine->feed_speaker_audio("Agent", packet_of(kSpeech)).ok());
  EXPECT_TRUE(events.events().empty());  // not sent again as a partial
}

TEST_F(EngineTest, StreamsAreFreedBeforeTheirRecognizer) {
  // Shares ownership of the fake's state, so its flags can still be read after the engine and its
  // recognizer are gone.
  auto recognizer = factory.last;
  engine.reset();
  EXPECT_TRUE(recognizer->destroyed);
  for (const auto& stream : recognizer->streams) {
    EXPECT_TRUE(stream->destroyed);
    // Each fake stream notes in its destructor whether the recognizer had already been destroyed,
    // so a wrong order shows up here.
    EXPECT_FALSE(stream->destroyed_after_recognizer);
  }
}

TEST(LocalAsrEngineStreams, AMissingStreamIsNotReady) {
  RecordingEventSink events;
  FakeClock clock;
  AppHandle app(AppConfig{}, events, clock);
  FakeRecognizerFactory factory;
  // The fake hands out 2 - 1 = 1 stream and returns null for the second. The engine is still
  // built, with "Agent" alone.
  factory.streams_to_refuse = 1;  // no "Customer" stream
  LocalAsrEngine engine(app, factory.create(RecognizerConfig{}).value());
  EXPECT_EQ(engine.stream_speakers(), std::vector<std::string>{"Agent"});
  auto fed = engine.feed_speaker_audio("Customer", packet_of(kSpeech));
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error(), "Local speech stream is not ready.");
  EXPECT_TRUE(engine.speech_seen().at("Customer"));  // the gate ran first
}

// Creation, on a model folder under a temporary data folder.
class EngineCreationTest : public ::testing::Test {
 protected:
  EngineCreationTest() : app(config(), events, clock) { app.recognizers = &factory; }
  AppConfig config() {
    AppConfig c;
    c.data_folder_override = home.path();
    return c;
  }
  std::filesystem::path model_dir() const { return home.path() / "models" / std::string(kLocalModelName); }

  // Must stay the first member: config() reads its path while the app handle is being constructed.
  TempDir home;
  RecordingEventSink events;
  FakeClock clock;
  AppHandle app;
  FakeRecognizerFactory factory;
};

TEST_F(EngineCreationTest, RefusalsLeaveNothingBehind) {
  // Besides the text, each refusal must leave the sink empty, so the ready message is not
  // announced for an engine that was never made.
  auto expect_refusal = [&](const char* text) {
    auto created = create_local_asr_engine(app);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), text);
    EXPECT_TRUE(events.events().empty());
  };
  expect_refusal(kModelMissingText);
  // Looking for a missing model must not create its folder.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "models"));

  testing::install_test_model(model_dir());
  std::filesystem::remove(model_dir() / "tokens.txt");
  // A folder with the right name does not count as the file, so the model is still reported
  // missing.
  std::filesystem::create_directory(model_dir() / "tokens.txt");
  expect_refusal(kModelMissingText);
  EXPECT_TRUE(factory.configs.empty());

  // Present but not what the install verified: never handed to the library.
  std::filesystem::remove(model_dir() / "tokens.txt");
  testing::install_test_model(model_dir());
  // The extra byte is added after the record was written, so the file no longer matches it. Every
  // name is present, hence the could-not-start text and not the missing one.
  std::ofstream(model_dir() / REQUIRED_MODEL_FILES[0], std::ios::app) << "x";
  expect_refusal(kModelCouldNotStartText);
  std::filesystem::remove(model_dir() / kModelRecordFileName);
  testing::install_test_model(model_dir());
  // Complete files without a record are refused in the same way as changed ones.
  std::filesystem::remove(model_dir() / kModelRecordFileName);
  expect_refusal(kModelCouldNotStartText);
  EXPECT_TRUE(factory.configs.empty());

  testing::install_test_model(model_dir());
  factory.refuse = true;
  expect_refusal(kModelCouldNotStartText);
  // The factory stores the configuration before it refuses, so one entry proves that this is the
  // first attempt to get that far.
  EXPECT_EQ(factory.configs.size(), 1u);

  // Having no factory at all gives the same refusal, with no call through the null pointer.
  app.recognizers = nullptr;
  expect_refusal(kModelCouldNotStartText);
}

TEST_F(EngineCreationTest, SuccessAnnouncesTheEngineOnce) {
  testing::install_test_model(model_dir());
  auto created = create_local_asr_engine(app);
  ASSERT_TRUE(created.ok()) << created.error();
  auto all = events.events();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].event, "transcription-engine-status");
  EXPECT_EQ(all[0].target, EventTarget::kAll);
  // The payload is a bare JSON string and not an object, hence the quotes inside the expected
  // text.
  EXPECT_EQ(to_json_text(all[0].payload), "\"Local English transcription is ready.\"");
  EXPECT_EQ((*created)->stream_speakers(), (std::vector<std::string>{"Agent", "Customer"}));
  EXPECT_TRUE((*created)->last_partial().empty());
  EXPECT_TRUE((*created)->speech_seen().empty());
  ASSERT_EQ(factory.configs.size(), 1u);
  EXPECT_EQ(factory.configs[0].tokens, (model_dir() / "tokens.txt").string());
  auto threads = factory.configs[0].num_threads;
  // The count depends on the machine running the test, so just its range can be checked.
  EXPECT_TRUE(threads >= 1 && threads <= 4) << threads;
}

TEST_F(EngineCreationTest, AFailedReadyEventStillGivesAWorkingEngine) {
  testing::install_test_model(model_dir());
  // Refuses the ready announcement alone; creation must still succeed, and the engine must accept
  // audio.
  events.set_refuse(true);
  auto created = create_local_asr_engine(app);
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_TRUE((*created)->feed_speaker_audio("Agent", packet_of(kSpeech)).ok());
}

}  // namespace
}  // namespace velmarind
