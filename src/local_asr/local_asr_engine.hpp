#pragma once
// The running on-device recognizer: one recognizer, one stream per speaker and
// the caption state of each speaker. Every use happens under the `local_asr`
// lock of AppState.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "local_asr/recognizer.hpp"

namespace velmarind {

class AppHandle;

inline constexpr std::string_view kAgentSpeaker = "Agent";
inline constexpr std::string_view kCustomerSpeaker = "Customer";
inline constexpr std::int32_t kLocalAsrSampleRate = 16000;
inline constexpr float SPEECH_PEAK_THRESHOLD = 0.02f;
inline constexpr float SPEECH_RMS_THRESHOLD = 0.003f;

inline constexpr const char* kEngineReadyEvent = "transcription-engine-status";
inline constexpr const char* kEngineReadyText = "Local English transcription is ready.";
inline constexpr const char* kCaptionEvent = "streaming-transcript-update";
inline constexpr const char* kModelMissingText =
    "Download the local English backup model in Settings before using offline transcription.";
inline constexpr const char* kModelCouldNotStartText = "The local English transcription model could not start.";
inline constexpr const char* kInvalidResultText = "The local transcription model returned an invalid result.";

class LocalAsrEngine {
 public:
  // Creates the "Agent" and "Customer" streams of the recognizer.
  LocalAsrEngine(AppHandle& app, std::unique_ptr<Recognizer> recognizer);
  ~LocalAsrEngine();
  LocalAsrEngine(const LocalAsrEngine&) = delete;
  LocalAsrEngine& operator=(const LocalAsrEngine&) = delete;

  // One packet of 16-bit little-endian mono PCM at 16 kHz: checks, speech
  // gate, decoding, then zero, one or two caption events.
  Status feed_speaker_audio(std::string_view speaker, std::string_view packet);

  // At stop: each speaker's input ends, what is left is decoded, and an
  // utterance in progress goes out as that speaker's final.
  void finish_streams();

  // Caption state, for tests.
  const std::map<std::string, std::string, std::less<>>& last_partial() const { return last_partial_; }
  const std::map<std::string, bool, std::less<>>& speech_seen() const { return speech_seen_; }
  std::vector<std::string> stream_speakers() const;

 private:
  Status emit_captions(const std::string& speaker, RecognizerStream& stream);
  void emit_caption(const std::string& speaker, const std::string& text, bool is_final);

  AppHandle& app_;
  // Declared before the streams so they are destroyed first: a stream never
  // outlives the recognizer that made it.
  std::unique_ptr<Recognizer> recognizer_;
  std::map<std::string, std::unique_ptr<RecognizerStream>, std::less<>> streams_;
  std::map<std::string, std::string, std::less<>> last_partial_;
  std::map<std::string, bool, std::less<>> speech_seen_;
};

// Checks the installed model (presence, then the verified record), configures
// and creates the recognizer through app.recognizers, creates both streams and
// announces the engine with `transcription-engine-status`. `cancelled` is asked
// while files are hashed; true gives the start up.
Result<std::unique_ptr<LocalAsrEngine>> create_local_asr_engine(AppHandle& app,
                                                                const std::function<bool()>& cancelled = {});

// The configuration of the model in folder, with num_threads given.
RecognizerConfig local_asr_recognizer_config(const std::filesystem::path& folder, std::int32_t num_threads);

// min(reported, 4); 2 when the system reports none (0).
std::int32_t recognizer_thread_count(unsigned reported_hardware_threads);

// Pairs of little-endian signed 16-bit samples scaled by 1/32768; an odd last byte is left out.
std::vector<float> pcm16_bytes_to_samples(std::string_view bytes);

// Peak at least SPEECH_PEAK_THRESHOLD, or RMS (single precision) at least SPEECH_RMS_THRESHOLD.
bool passes_speech_gate(std::span<const float> samples);

// The `text` member of a readable recognition result (an object with string
// `text`, array-of-strings `tokens`, boolean `is_final`), after invalid UTF-8
// became U+FFFD; nullopt when the result is unreadable.
std::optional<std::string> recognition_result_text(std::string_view json);

// The caption payload with its members in name order.
Json caption_payload(std::string_view speaker, const std::string& text, bool is_final);

}  // namespace velmarind
