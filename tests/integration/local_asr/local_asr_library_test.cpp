// The pinned sherpa-onnx library itself: configuration layout, refusals, and
// a whole recognition cycle on the generated tiny model, in process and
// through velmarind-host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "common/base64.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "local_asr/model_folder.hpp"
#include "local_asr/sherpa_api.hpp"
#include "local_asr/sherpa_recognizer.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace velmarind {
namespace {

namespace fs = std::filesystem;
using testing::HostProcess;
using testing::TempDir;

// Runs fn with the process's stderr sent to a file and returns what was written.
template <class Fn>
std::string capture_stderr(Fn fn) {
  TempDir dir;
  auto path = dir.path() / "stderr";
  // Sends text already buffered to the real stderr, so it doesn't end up in the captured file.
  std::fflush(stderr);
  int saved = dup(2);
  FILE* file = std::fopen(path.c_str(), "w");
  // Redirects the descriptor itself, so output of the loaded library is caught however it writes
  // to stderr.
  dup2(fileno(file), 2);
  fn();
  // Must come before the descriptor is restored, or text still buffered would go to the real
  // stderr and be missing from the result.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SherpaLibrary, IsThePinnedVersion) { EXPECT_EQ(sherpa_onnx_version(), "2.0.3"); }

// The library prints the configuration it parsed; every field we set must
// come back under its own name, which holds only if our layout is its layout.
TEST(SherpaLibrary, ReadsOurConfigurationLayout) {
  // Zeroes every field, so those not set below reach the library as null or 0 instead of random
  // memory.
  SherpaOnnxOnlineRecognizerConfig c{};
  c.feat_config.sample_rate = 16000;
  c.feat_config.feature_dim = 80;
  // Each path is different, so a field that is read from the wrong offset shows up under the wrong
  // name or not at all.
  c.model_config.transducer.encoder = "/missing/enc.onnx";
  c.model_config.transducer.decoder = "/missing/dec.onnx";
  c.model_config.transducer.joiner = "/missing/join.onnx";
  c.model_config.paraformer.encoder = "/missing/para-enc";
  c.model_config.paraformer.decoder = "/missing/para-dec";
  c.model_config.zipformer2_ctc.model = "/missing/z2ctc";
  c.model_config.tokens = "/missing/tokens.txt";
  c.model_config.num_threads = 3;
  c.model_config.provider = "cpu";
  // Turns on the library's debug output and is itself checked as debug=True.
  c.model_config.debug = 1;
  c.model_config.model_type = "marker-type";
  c.model_config.modeling_unit = "bpe";
  c.model_config.bpe_vocab = "/missing/bpe.vocab";
  c.model_config.nemo_ctc.model = "/missing/nemo";
  c.model_config.t_one_ctc.model = "/missing/tone";
  c.decoding_method = "greedy_search";
  c.max_active_paths = 7;
  c.enable_endpoint = 1;
  // Rules 1 and 2 are printed under the same field name, so their different values, 2.4 and 1.2,
  // are what tells them apart.
  c.rule1_min_trailing_silence = 2.4f;
  c.rule2_min_trailing_silence = 1.2f;
  c.rule3_min_utterance_length = 20.0f;
  c.hotwords_file = "/missing/hotwords";
  c.hotwords_score = 1.5f;
  c.ctc_fst_decoder_config.graph = "/missing/graph";
  c.ctc_fst_decoder_config.max_active = 3001;
  c.rule_fsts = "/missing/rule.fst";
  c.blank_penalty = 0.25f;
  c.hr.lexicon = "/missing/lexicon";
  c.hr.rule_fsts = "/missing/hr.fst";
  const SherpaOnnxOnlineRecognizer* recognizer = nullptr;
  std::string printed = capture_stderr([&] { recognizer = SherpaOnnxCreateOnlineRecognizer(&c); });
  // None of the files exist, so creation must fail; there is then no recognizer to destroy.
  EXPECT_EQ(recognizer, nullptr);
  for (const char* expected : {
           "sampling_rate=16000", "feature_dim=80", "encoder=\"/missing/enc.onnx\"", "decoder=\"/missing/dec.onnx\"",
           "joiner=\"/missing/join.onnx\"", "OnlineParaformerModelConfig(encoder=\"/missing/para-enc\", "
           "decoder=\"/missing/para-dec\")", "OnlineZipformer2CtcModelConfig(model=\"/missing/z2ctc\")",
           "OnlineNeMoCtcModelConfig(model=\"/missing/nemo\")", "OnlineToneCtcModelConfig(model=\"/missing/tone\")",
           "provider=\"cpu\"", "tokens=\"/missing/tokens.txt\"", "num_threads=3", "debug=True",
           "model_type=\"marker-type\"", "modeling_unit=\"bpe\"", "bpe_vocab=\"/missing/bpe.vocab\"",
           "min_trailing_silence=2.4", "min_trailing_silence=1.2", "min_utterance_length=20",
           "graph=\"/missing/graph\", max_active=3001", "enable_endpoint=True", "max_active_paths=7",
           "hotwords_score=1.5", "hotwords_file=\"/missing/hotwords\"", "decoding_method=\"greedy_search\"",
           "blank_penalty=0.25", "rule_fsts=\"/missing/rule.fst\"",
           "HomophoneReplacerConfig(lexicon=\"/missing/lexicon\", rule_fsts=\"/missing/hr.fst\")"}) {
    // Order doesn't matter in this search. Where a field name occurs in several structures, such
    // as encoder or rule_fsts, the expected text includes the structure's name or a path used just
    // once.
    EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\nin: " << printed;
  }
}

TEST(SherpaLibrary, MissingAndGarbageFilesGiveNoRecognizer) {
  TempDir dir;
  SherpaRecognizerFactory factory;
  // The same configuration serves all three attempts, since only the files it points to change.
  // Each attempt must come back as an error, not end the process.
  auto config = local_asr_recognizer_config(dir.path(), 1);
  EXPECT_FALSE(factory.create(config).ok());  // nothing there
  // Opening and at once closing the stream leaves an empty file; the loop further down opens the
  // same files again and fills them.
  for (auto name : REQUIRED_MODEL_FILES) std::ofstream(dir.path() / name);
  EXPECT_FALSE(factory.create(config).ok());  // empty files
  for (auto name : REQUIRED_MODEL_FILES) std::ofstream(dir.path() / name) << "\x08\x07garbage, not a model\n";
  EXPECT_FALSE(factory.create(config).ok());
}

// 100 ms packets: a loud 440 Hz tone or digital silence.
std::string tone_packet() {
  // 1,600 samples at 16,000 per second are 100 ms, or 3,200 bytes. 440 Hz completes exactly 44
  // cycles in that time, so packets sent one after another join without a jump.
  std::string bytes;
  for (int i = 0; i < 1600; ++i) {
    auto s = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    // Split as an unsigned value, low byte first: the peak 12000 is 0x2EE0 and becomes E0 2E.
    auto u = static_cast<std::uint16_t>(s);
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}
std::string silence_packet() { return std::string(3200, '\0'); }

TEST(SherpaLibrary, WholeCycleOnTheTinyModel) {
  SherpaRecognizerFactory factory;
  auto recognizer = factory.create(local_asr_recognizer_config(TINY_MODEL_DIR, 1));
  ASSERT_TRUE(recognizer.ok()) << recognizer.error();
  // Two streams share one recognizer; the second is never fed and shows that text does not leak
  // between them.
  auto stream = (*recognizer)->create_stream();
  auto other = (*recognizer)->create_stream();
  auto text_of = [](RecognizerStream& s) {
    auto json = s.result_json();
    EXPECT_TRUE(json.has_value());
    // An unreadable result fails the check but gives a placeholder, so the test goes on and
    // reports the later comparisons too.
    auto text = recognition_result_text(json.value_or(""));
    EXPECT_TRUE(text.has_value()) << *json;
    return text.value_or("<unreadable>");
  };
  EXPECT_EQ(text_of(*stream), "");
  auto feed = [](RecognizerStream& s, const std::string& packet) {
    auto samples = pcm16_bytes_to_samples(packet);
    s.accept_waveform(16000, samples);
    int steps = 0;
    // One packet may complete no step or several, so decoding goes on until the stream wants more
    // audio. The count shows that decoding really took place.
    while (s.is_ready()) {
      s.decode();
      ++steps;
    }
    return steps;
  };
  int steps = 0;
  for (int i = 0; i < 5; ++i) steps += feed(*stream, tone_packet());
  EXPECT_GT(steps, 0);
  std::string spoken = text_of(*stream);
  EXPECT_FALSE(spoken.empty());
  // The tiny model's text for the tone consists of the letter x alone, so finding no other
  // character is the whole check; the number of letters is left open.
  EXPECT_EQ(spoken.find_first_not_of('x'), std::string::npos) << spoken;
  EXPECT_EQ(text_of(*other), "");  // streams are separate

  bool endpoint = false;
  // At most 50 packets, 5 seconds of silence, so a stream that never reports an endpoint fails the
  // test instead of hanging it.
  for (int i = 0; i < 50 && !endpoint; ++i) {
    feed(*stream, silence_packet());
    endpoint = stream->is_endpoint();
  }
  ASSERT_TRUE(endpoint);
  // Frames of the tone still buffered when the silence began may add to it.
  std::string at_endpoint = text_of(*stream);
  // Finding the earlier text at position 0 means the result may have grown but not changed.
  EXPECT_EQ(at_endpoint.rfind(spoken, 0), 0u) << at_endpoint;
  EXPECT_EQ(at_endpoint.find_first_not_of('x'), std::string::npos) << at_endpoint;
  // Has to clear both the text and the endpoint state, or the next utterance would begin with the
  // old words or end at once.
  stream->reset();
  EXPECT_EQ(text_of(*stream), "");
  EXPECT_FALSE(stream->is_endpoint());
}

// The headless program on a data folder holding the tiny model.
class HostOnTinyModel : public ::testing::Test {
 protected:
  HostOnTinyModel() {
    fs::create_directories(model_dir());
    // Copied, not linked, because a test overwrites one of these files. The record is written
    // after the copies and describes them as they are now.
    for (auto name : REQUIRED_MODEL_FILES) fs::copy_file(fs::path(TINY_MODEL_DIR) / name, model_dir() / name);
    EXPECT_TRUE(write_model_record(model_dir()).ok());
    // Started last, so the host finds a complete model folder from the beginning. The first line
    // it prints is taken here, before any call.
    host = std::make_unique<HostProcess>(home.str());
    EXPECT_TRUE(host->read_line()) << host->stderr_text();
  }
  fs::path model_dir() const {
    return home.path() / "com.halvyn.velmarind" / "models" / std::string(kLocalModelName);
  }
  Json feed(const std::string& speaker, const std::string& packet) {
    return host->call("feed_local_audio", Json{{"speaker", speaker}, {"audioBase64", base64_encode(packet)}});
  }
  // Filters everything the host has sent since it started. Nothing is used up, so counts in a test
  // keep growing: one ready event after the first start, two after the restart.
  std::vector<Json> events_named(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : host->events()) {
      if (e["event"] == name) out.push_back(e);
    }
    return out;
  }

  TempDir home;
  // A pointer, because the host may start only after the folder is filled. Declared after home, so
  // the process is gone before its folder is removed.
  std::unique_ptr<HostProcess> host;
};

TEST_F(HostOnTinyModel, StartFeedCaptionsAndStop) {
  EXPECT_EQ(host->call("local_asr_model_installed")["ok"], true);
  EXPECT_EQ(host->call("start_local_transcription"), Json({{"id", 2}, {"ok", nullptr}}));
  // Starting again while running succeeds but announces nothing; the single ready event checked
  // below covers both calls.
  EXPECT_EQ(host->call("start_local_transcription")["ok"], nullptr);
  auto ready = events_named("transcription-engine-status");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(to_json_text(ready[0]),
            R"({"event":"transcription-engine-status","payload":"Local English transcription is ready.","target":"*"})");

  for (int i = 0; i < 5; ++i) EXPECT_EQ(feed("Agent", tone_packet())["ok"], nullptr);
  // 30 packets are 3 seconds of silence, enough for the endpoint that turns the agent's caption
  // into a final one.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(feed("Agent", silence_packet())["ok"], nullptr);
  // The other speaker's silence never produces a caption.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(feed("Customer", silence_packet())["ok"], nullptr);

  auto captions = events_named("streaming-transcript-update");
  ASSERT_GE(captions.size(), 2u);
  const Json& final_caption = captions.back();
  EXPECT_EQ(final_caption["payload"]["isFinal"], true);
  // Taken from the event itself, because the exact length of the model's text isn't fixed; the
  // comparison then pins down the other fields and their order.
  std::string text = final_caption["payload"]["text"];
  EXPECT_EQ(to_json_text(final_caption),
            R"({"event":"streaming-transcript-update","payload":{"engine":"sherpa-onnx","isFinal":true,"speaker":"Agent","text":")" +
                text + R"("},"target":"*"})");
  // Written as i + 1 < size to leave out the last caption, which is the final one.
  for (std::size_t i = 0; i + 1 < captions.size(); ++i) {
    EXPECT_EQ(captions[i]["payload"]["isFinal"], false);
    EXPECT_EQ(captions[i]["payload"]["speaker"], "Agent");
  }
  // The last partial caption already showed the complete text; the final one repeats it and marks
  // it as finished.
  EXPECT_EQ(captions[captions.size() - 2]["payload"]["text"], text);

  // A new utterance after the endpoint starts from empty text.
  feed("Agent", tone_packet());
  feed("Agent", tone_packet());
  auto after = events_named("streaming-transcript-update");
  ASSERT_GT(after.size(), captions.size());
  EXPECT_EQ(after.back()["payload"]["isFinal"], false);
  // Two tone packets give less text than the five before, so a shorter caption shows that the old
  // text was dropped.
  EXPECT_LT(after.back()["payload"]["text"].get<std::string>().size(), text.size());

  EXPECT_EQ(host->call("stop_local_transcription")["ok"], nullptr);
  // The utterance in progress went out as a final at Stop.
  auto at_stop = events_named("streaming-transcript-update");
  // Exactly one more event: the customer's stream was fed as well but has no text, so it gets no
  // final caption.
  ASSERT_EQ(at_stop.size(), after.size() + 1);
  EXPECT_EQ(at_stop.back()["payload"]["isFinal"], true);
  EXPECT_EQ(at_stop.back()["payload"]["speaker"], "Agent");
  std::string partial = after.back()["payload"]["text"];
  // The final text may go on past the last partial caption but must begin with it.
  EXPECT_EQ(at_stop.back()["payload"]["text"].get<std::string>().rfind(partial, 0), 0u);
  EXPECT_EQ(host->call("stop_local_transcription")["ok"], nullptr);
  EXPECT_EQ(feed("Agent", tone_packet())["err"], "Local transcription has not been started.");
  EXPECT_EQ(host->call("start_local_transcription")["ok"], nullptr);
  EXPECT_EQ(events_named("transcription-engine-status").size(), 2u);
  EXPECT_EQ(host->finish(), 0);
}

// A well-formed model that would end the loading process is never loaded:
// it does not match what the install verified.
TEST_F(HostOnTinyModel, AnUnverifiedModelIsRefusedAndTheProgramLives) {
  // Replaces the encoder after the fixture wrote the model record, so the folder no longer matches
  // it. The host is already running by then, so the check has to happen when transcription starts.
  fs::copy_file(BROKEN_ENCODER, model_dir() / REQUIRED_MODEL_FILES[0], fs::copy_options::overwrite_existing);
  EXPECT_EQ(host->call("start_local_transcription")["err"], "The local English transcription model could not start.");
  // The installed query still says true, so it does not notice the exchanged file; the refusal
  // comes from the start command. This reply also shows that the process is still alive.
  EXPECT_EQ(host->call("local_asr_model_installed")["ok"], true);
  EXPECT_TRUE(events_named("transcription-engine-status").empty());
  EXPECT_EQ(host->finish(), 0);
}

}  // namespace
}  // namespace velmarind
