/*
 * Turns each speaker's audio packets into caption events. feed_speaker_audio converts a packet to
 * samples, notes whether it held speech, feeds that speaker's stream and lets emit_captions send
 * partials and, at an endpoint, the final; finish_streams sends what is left when transcription
 * stops. last_partial_ and speech_seen_ carry an utterance's state from packet to packet.
 * create_local_asr_engine checks the model files before a recognizer is built from them. The class
 * takes no lock itself, so callers must hold one.
 */
#include "local_asr/local_asr_engine.hpp"

#include <cmath>
#include <thread>

#include "common/system.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "local_asr/model_folder.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {

LocalAsrEngine::LocalAsrEngine(AppHandle& app, std::unique_ptr<Recognizer> recognizer)
    : app_(app), recognizer_(std::move(recognizer)) {
  for (std::string_view speaker : {kAgentSpeaker, kCustomerSpeaker}) {
    // A stream that cannot be created is left out; the constructor does not fail, and that
    // speaker's feed reports it.
    if (auto stream = recognizer_->create_stream()) streams_.emplace(std::string(speaker), std::move(stream));
  }
}

LocalAsrEngine::~LocalAsrEngine() {
  streams_.clear();
  recognizer_.reset();
}

std::vector<std::string> LocalAsrEngine::stream_speakers() const {
  std::vector<std::string> out;
  for (const auto& [speaker, stream] : streams_) out.push_back(speaker);
  return out;
}

Status LocalAsrEngine::feed_speaker_audio(std::string_view speaker_text, std::string_view packet) {
  if (speaker_text != kAgentSpeaker && speaker_text != kCustomerSpeaker) return Error{"Unknown transcription speaker."};
  // An empty packet, or one that ends in half a sample, is dropped as a success before any state
  // changes.
  if (packet.size() < 2 || packet.size() % 2 != 0) return {};
  const std::string speaker(speaker_text);
  std::vector<float> samples = pcm16_bytes_to_samples(packet);
  // The flag is only raised here, so quiet packets later in the utterance still get captions; the
  // endpoint erases it. Setting it before decoding makes this packet's own text count.
  if (passes_speech_gate(samples)) speech_seen_[speaker] = true;
  auto found = streams_.find(speaker);
  if (found == streams_.end()) return Error{"Local speech stream is not ready."};
  RecognizerStream& stream = *found->second;
  stream.accept_waveform(kLocalAsrSampleRate, samples);
  while (stream.is_ready()) stream.decode();
  return emit_captions(speaker, stream);
}

void LocalAsrEngine::finish_streams() {
  for (auto& [speaker, stream] : streams_) {
    // Ending the input lets the recognizer decode audio it was holding back for more context. The
    // stream is not reset afterwards: the stop command drops the engine next.
    stream->input_finished();
    while (stream->is_ready()) stream->decode();
    auto json = stream->result_json();
    auto result_text = json ? recognition_result_text(*json) : std::nullopt;
    const std::string text = result_text ? trim_white_space(*result_text) : std::string();
    auto flag = speech_seen_.find(speaker);
    if (!text.empty() && flag != speech_seen_.end() && flag->second) emit_caption(speaker, text, true);
  }
  last_partial_.clear();
  speech_seen_.clear();
}

Status LocalAsrEngine::emit_captions(const std::string& speaker, RecognizerStream& stream) {
  auto json = stream.result_json();
  if (!json) return Error{kInvalidResultText};
  auto result_text = recognition_result_text(*json);
  if (!result_text) return Error{kInvalidResultText};
  const std::string text = trim_white_space(*result_text);

  auto partial = last_partial_.find(speaker);
  // This view points into last_partial_, so it must not be read after the assignment below
  // replaces that string.
  std::string_view previous = partial == last_partial_.end() ? std::string_view{} : partial->second;
  auto flag = speech_seen_.find(speaker);
  const bool seen = flag != speech_seen_.end() && flag->second;
  if (!text.empty() && seen && text != previous) {
    last_partial_[speaker] = text;
    emit_caption(speaker, text, false);
  }
  if (!stream.is_endpoint()) return {};
  // The clean-up below runs even when no final was sent, so text from noise does not carry over
  // into the next utterance.
  if (!text.empty() && seen) emit_caption(speaker, text, true);
  last_partial_.erase(speaker);
  speech_seen_.erase(speaker);
  stream.reset();
  return {};
}

void LocalAsrEngine::emit_caption(const std::string& speaker, const std::string& text, bool is_final) {
  // A window that cannot take the event does not change what the engine does.
  (void)app_.events().emit(kCaptionEvent, caption_payload(speaker, text, is_final), EventTarget::kAll);
}

Result<std::unique_ptr<LocalAsrEngine>> create_local_asr_engine(AppHandle& app,
                                                                const std::function<bool()>& cancelled) {
  auto folder = local_model_dir(app);
  if (!folder) return std::move(folder).take_error();
  ModelFileCursor cursor = REQUIRED_MODEL_FILES.begin();
  // Presence comes first so that an absent model gets the advice to download it, while a present
  // but unverified one gets the general start error.
  if (!next_missing_model_file(cursor, *folder).empty()) return Error{kModelMissingText};
  // A model the library cannot parse can end the whole process, so only the
  // files the install verified are ever loaded.
  if (!model_matches_record(*folder, cancelled)) return Error{kModelCouldNotStartText};
  if (!app.recognizers) return Error{kModelCouldNotStartText};
  RecognizerConfig config =
      local_asr_recognizer_config(*folder, recognizer_thread_count(available_processor_count()));
  auto recognizer = app.recognizers->create(config);
  if (!recognizer) return Error{kModelCouldNotStartText};
  // The ready event below goes out before the caller has stored the engine; the start command
  // holds the lock throughout, so a feed sent in answer waits.
  auto engine = std::make_unique<LocalAsrEngine>(app, std::move(recognizer).value());
  (void)app.events().emit(kEngineReadyEvent, Json(kEngineReadyText), EventTarget::kAll);
  return engine;
}

RecognizerConfig local_asr_recognizer_config(const std::filesystem::path& folder, std::int32_t num_threads) {
  // Paths go to the library as UTF-8; bytes that are not become U+FFFD.
  auto model_path = [&](std::size_t index) {
    return decode_utf8_lossy((folder / REQUIRED_MODEL_FILES[index]).string());
  };
  RecognizerConfig config;
  config.sample_rate = kLocalAsrSampleRate;
  config.feature_dim = 80;
  // These indexes rely on the order of REQUIRED_MODEL_FILES: encoder, decoder, joiner, tokens.
  config.encoder = model_path(0);
  config.decoder = model_path(1);
  config.joiner = model_path(2);
  config.tokens = model_path(3);
  config.num_threads = num_threads;
  config.provider = "cpu";
  config.debug = false;
  config.decoding_method = "greedy_search";
  config.enable_endpoint = true;
  // Seconds of silence with no text yet, of silence after text, and of utterance length. Whichever
  // is met first makes the endpoint at which emit_captions sends a final.
  config.rule1_min_trailing_silence = 2.4f;
  config.rule2_min_trailing_silence = 1.2f;
  config.rule3_min_utterance_length = 20.0f;
  return config;
}

std::int32_t recognizer_thread_count(unsigned reported_hardware_threads) {
  if (reported_hardware_threads == 0) return 2;
  return static_cast<std::int32_t>(std::min(reported_hardware_threads, 4u));
}

std::vector<float> pcm16_bytes_to_samples(std::string_view bytes) {
  std::vector<float> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]));
    auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1]));
    // Joined unsigned, then read as signed: bytes 00 80 give 0x8000, which is -32768 and becomes
    // -1.0.
    auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    samples[i] = static_cast<float>(value) / 32768.0f;
  }
  return samples;
}

bool passes_speech_gate(std::span<const float> samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  float sum_of_squares = 0.0f;
  for (float s : samples) sum_of_squares += s * s;
  if (peak >= SPEECH_PEAK_THRESHOLD) return true;
  if (samples.empty()) return false;
  float rms = std::sqrt(sum_of_squares / static_cast<float>(samples.size()));
  // A steady sample value of 100 is far below the peak limit but passes here at about 0.00305; 98,
  // about 0.00299, does not.
  return rms >= SPEECH_RMS_THRESHOLD;
}

std::optional<std::string> recognition_result_text(std::string_view json) {
  auto parsed = parse_json(decode_utf8_lossy(json));
  if (!parsed.ok || !parsed.value.is_object()) return std::nullopt;
  const Json& result = parsed.value;
  auto text = result.find("text");
  auto tokens = result.find("tokens");
  auto is_final = result.find("is_final");
  if (text == result.end() || !text->is_string()) return std::nullopt;
  if (tokens == result.end() || !tokens->is_array()) return std::nullopt;
  for (const auto& token : *tokens) {
    if (!token.is_string()) return std::nullopt;
  }
  // is_final is only checked for its type; whether a caption is final depends on is_endpoint or
  // the stop.
  if (is_final == result.end() || !is_final->is_boolean()) return std::nullopt;
  return text->get<std::string>();
}

Json caption_payload(std::string_view speaker, const std::string& text, bool is_final) {
  Json payload = Json::object();
  payload["engine"] = "sherpa-onnx";
  payload["isFinal"] = is_final;
  payload["speaker"] = speaker;
  payload["text"] = text;
  return payload;
}

}  // namespace velmarind
