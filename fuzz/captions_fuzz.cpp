// The caption logic on any result text the recognizer library may give: a
// scripted recognizer returns the input's results and endpoints; every caption
// the windows get has a known speaker and trimmed, non-empty UTF-8 text, and a
// partial caption never repeats the one before it.
#include <cstdint>
#include <map>
#include <string>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "fuzz_check.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "shell/app_handle.hpp"

using namespace velmarind;

namespace {

// Drives the caption engine with a recognizer whose answers come from the fuzz input. Each round
// rewrites one shared Script, feeds a packet for one of two speakers, and checks the events the
// sink collected. Streams hold a reference to that Script, so they see each change without being
// recreated, and it must outlive the engine.
struct Script {
  std::optional<std::string> result;
  bool endpoint = false;
};

class ScriptedStream final : public RecognizerStream {
 public:
  explicit ScriptedStream(const Script& script) : script_(script) {}
  // Each packet makes the stream ready for one decode, so a loop that decodes while ready comes to
  // an end.
  void accept_waveform(std::int32_t, std::span<const float>) override { ready_ = true; }
  void input_finished() override {}
  bool is_ready() override { return ready_; }
  void decode() override { ready_ = false; }
  std::optional<std::string> result_json() override { return script_.result; }
  bool is_endpoint() override { return script_.endpoint; }
  void reset() override {}

 private:
  const Script& script_;
  bool ready_ = false;
};

class ScriptedRecognizer final : public Recognizer {
 public:
  explicit ScriptedRecognizer(const Script& script) : script_(script) {}
  std::unique_ptr<RecognizerStream> create_stream() override { return std::make_unique<ScriptedStream>(script_); }

 private:
  const Script& script_;
};

std::string result_with_text(const std::string& text) {
  // Malformed bytes are replaced first, so this path gives well-formed JSON for any input. Text
  // that is not JSON at all comes from the raw path in the caller.
  Json result{{"text", decode_utf8_lossy(text)}, {"tokens", Json::array()}, {"is_final", false}};
  return to_json_text(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TextEventSink sink;
  FakeClock clock;
  AppHandle app(AppConfig{}, sink, clock);
  Script script;
  LocalAsrEngine engine(app, std::make_unique<ScriptedRecognizer>(script));

  // Both hold 160 samples of 16 bits: 0x4040 (16448) in the loud packet, zero in the quiet one.
  const std::string loud(320, '\x40'), quiet(320, '\0');
  std::map<std::string, std::string> last_partial;
  fuzz::InputReader input(data, size);
  while (!input.empty()) {
    const unsigned flags = input.byte();
    // The length is one byte, so a text has at most 255 bytes, fewer if the input runs out. Each
    // round consumes at least the flags byte, so the loop ends.
    const std::string text = input.text(input.byte());
    script.endpoint = flags & 4;
    // Bit 8 wins over bit 16. Flags 21 (16 + 4 + 1) give the raw text as result, an endpoint,
    // speaker Customer and quiet audio.
    script.result = flags & 8 ? std::nullopt : std::optional<std::string>(flags & 16 ? text : result_with_text(text));
    const std::string speaker = flags & 1 ? "Customer" : "Agent";
    // Cleared before feeding, so the checks below see this packet's events alone.
    sink.events.clear();
    auto fed = engine.feed_speaker_audio(speaker, flags & 2 ? loud : quiet);
    FUZZ_CHECK(fed || fed.error() == kInvalidResultText, "an unreadable result is the only failure");

    for (const auto& event : sink.events) {
      FUZZ_CHECK(event.name == kCaptionEvent, "only captions are emitted");
      auto payload = parse_json(event.payload_text);
      FUZZ_CHECK(payload.ok && payload.value.at("speaker") == speaker, "a caption names the speaker fed");
      const std::string caption = payload.value.at("text").get<std::string>();
      FUZZ_CHECK(!caption.empty() && is_valid_utf8(caption), "caption text is non-empty UTF-8");
      FUZZ_CHECK(trim_white_space(caption) == caption, "caption text is trimmed");
      if (!payload.value.at("isFinal").get<bool>()) {
        // A speaker with no earlier partial gets an empty string here, which cannot equal a
        // caption already checked as non-empty.
        FUZZ_CHECK(last_partial[speaker] != caption, "a partial caption never repeats the one before");
        last_partial[speaker] = caption;
      }
    }
    // After an endpoint the next utterance may start with the same words, so the remembered
    // partial is dropped. A failed feed keeps it.
    if (fed && script.endpoint) last_partial.erase(speaker);
  }
  return 0;
}
