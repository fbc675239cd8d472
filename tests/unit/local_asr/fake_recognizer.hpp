#pragma once
// A scripted recognizer: the test sets what each stream's next result is and
// whether it is at an endpoint, then reads what the engine did to it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "local_asr/model_folder.hpp"
#include "local_asr/recognizer.hpp"

namespace velmarind::testing {

struct FakeStreamState {
  std::optional<std::string> result_json = result_for("");
  bool endpoint = false;
  // Decoding steps that each accepted waveform makes ready.
  int steps_per_waveform = 1;
  // A decode that throws, as a failing library call would.
  bool throw_on_decode = false;
  int ready_steps = 0;
  int decodes = 0;
  int resets = 0;
  bool input_finished = false;
  // The result once the input has finished and the tail was decoded.
  std::optional<std::string> finished_text;
  std::vector<float> samples;
  bool destroyed = false;
  bool destroyed_after_recognizer = false;

  static std::string result_for(const std::string& text) {
    return to_json_text(Json{{"text", text}, {"tokens", Json::array()}, {"timestamps", Json::array()},
                             {"ys_probs", Json::array()}, {"segment", 0}, {"start_time", 0.0}, {"is_final", false}});
  }
  void set_text(const std::string& text) { result_json = result_for(text); }
};

struct FakeRecognizerState {
  bool destroyed = false;
  std::vector<std::shared_ptr<FakeStreamState>> streams;
};

class FakeStream final : public RecognizerStream {
 public:
  FakeStream(std::shared_ptr<FakeStreamState> state, std::shared_ptr<FakeRecognizerState> owner)
      : state_(std::move(state)), owner_(std::move(owner)) {}
  ~FakeStream() override {
    state_->destroyed = true;
    state_->destroyed_after_recognizer = owner_->destroyed;
  }
  void accept_waveform(std::int32_t sample_rate, std::span<const float> samples) override {
    if (sample_rate != 16000) throw std::logic_error("unexpected sample rate");
    state_->samples.insert(state_->samples.end(), samples.begin(), samples.end());
    state_->ready_steps += state_->steps_per_waveform;
  }
  void input_finished() override {
    state_->input_finished = true;
    state_->ready_steps += 1;  // the held tail
  }
  bool is_ready() override { return state_->ready_steps > 0; }
  void decode() override {
    if (state_->throw_on_decode) throw std::runtime_error("decoding failed");
    --state_->ready_steps;
    ++state_->decodes;
    if (state_->input_finished && state_->finished_text) state_->set_text(*state_->finished_text);
  }
  std::optional<std::string> result_json() override { return state_->result_json; }
  bool is_endpoint() override { return state_->endpoint; }
  void reset() override { ++state_->resets; }

 private:
  std::shared_ptr<FakeStreamState> state_;
  std::shared_ptr<FakeRecognizerState> owner_;
};

class FakeRecognizer final : public Recognizer {
 public:
  FakeRecognizer(std::shared_ptr<FakeRecognizerState> state, int streams_to_refuse)
      : state_(std::move(state)), streams_to_refuse_(streams_to_refuse) {}
  ~FakeRecognizer() override { state_->destroyed = true; }
  std::unique_ptr<RecognizerStream> create_stream() override {
    auto stream = std::make_shared<FakeStreamState>();
    state_->streams.push_back(stream);
    // Refusing the last streams leaves a speaker without one.
    if (static_cast<int>(state_->streams.size()) > 2 - streams_to_refuse_) return nullptr;
    return std::make_unique<FakeStream>(stream, state_);
  }

 private:
  std::shared_ptr<FakeRecognizerState> state_;
  int streams_to_refuse_;
};

class FakeRecognizerFactory final : public RecognizerFactory {
 public:
  Result<std::unique_ptr<Recognizer>> create(const RecognizerConfig& config) override {
    if (before_create) before_create();
    configs.push_back(config);
    if (refuse) return Error{"refused"};
    last = std::make_shared<FakeRecognizerState>();
    return std::unique_ptr<Recognizer>(std::make_unique<FakeRecognizer>(last, streams_to_refuse));
  }

  // Runs first in create: a model load that takes its time.
  std::function<void()> before_create;
  bool refuse = false;
  int streams_to_refuse = 0;
  std::vector<RecognizerConfig> configs;
  std::shared_ptr<FakeRecognizerState> last;
  // Streams in creation order: "Agent", then "Customer".
  FakeStreamState& agent() { return *last->streams.at(0); }
  FakeStreamState& customer() { return *last->streams.at(1); }
};

// Four small files named like the model's, recorded as verified.
inline void install_test_model(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (auto name : REQUIRED_MODEL_FILES) std::ofstream(folder / name) << "stand-in for " << name;
  if (auto written = write_model_record(folder); !written) throw std::runtime_error(written.error());
}

}  // namespace velmarind::testing
