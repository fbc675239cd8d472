/*
 * Mirrors the C structs and signatures that the recognizer code fills in and calls through
 * pointers found at run time. A caller zero-fills one top-level configuration, sets the fields it
 * needs and passes its address to the create function; the recognizer that comes back makes
 * streams, and audio, decoding and results go through those. The struct fields are checked by
 * offset at compile time. The function signatures have no such check: a change to one changes how
 * the library is called, and nothing here notices.
 */
#pragma once
// Declarations of the sherpa-onnx C functions we call. The library ships no
// header, so the configuration layout here must match the pinned 2.0.3 binary
// (x86-64); the static_asserts below hold it to the measured offsets.
#include <cstddef>
#include <cstdint>

extern "C" {

// Both types stay incomplete, so code here can hold and pass the pointers but not read what they
// point to. The objects go back to the library's own destroy functions.
struct SherpaOnnxOnlineRecognizer;
struct SherpaOnnxOnlineStream;

// Two 4-byte integers, so the model configuration behind it starts at offset 8, already aligned
// for its pointers.
struct SherpaOnnxFeatureConfig {
  std::int32_t sample_rate;
  std::int32_t feature_dim;
};

struct SherpaOnnxOnlineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};

// Our recognizer code leaves this one null, but its 16 bytes must stay: without them
// zipformer2_ctc would move from 48 to 32 and the later fields with it.
struct SherpaOnnxOnlineParaformerModelConfig {
  const char* encoder;
  const char* decoder;
};

struct SherpaOnnxOnlineSingleModelConfig {
  const char* model;
};

// The field order is the binary layout. The struct takes 136 bytes from offset 8, which puts
// decoding_method at 144.
struct SherpaOnnxOnlineModelConfig {
  SherpaOnnxOnlineTransducerModelConfig transducer;
  SherpaOnnxOnlineParaformerModelConfig paraformer;
  SherpaOnnxOnlineSingleModelConfig zipformer2_ctc;
  const char* tokens;
  // Four bytes of padding follow, because the next pointer needs 8-byte alignment: 64 + 4 = 68,
  // rounded up to 72. The same happens after debug and tokens_buf_size.
  std::int32_t num_threads;
  const char* provider;
  // A flag held in a full integer. A one-byte bool would leave model_type at 88, so the asserts
  // would still pass, yet the library would read three padding bytes as part of the value.
  std::int32_t debug;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* tokens_buf;
  std::int32_t tokens_buf_size;
  SherpaOnnxOnlineSingleModelConfig nemo_ctc;
  SherpaOnnxOnlineSingleModelConfig t_one_ctc;
};

// Padded at the end to 16 bytes, so it covers 192 to 207 and rule_fsts follows at 208.
struct SherpaOnnxOnlineCtcFstDecoderConfig {
  const char* graph;
  std::int32_t max_active;
};

struct SherpaOnnxHomophoneReplacerConfig {
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
};

struct SherpaOnnxOnlineRecognizerConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOnlineModelConfig model_config;
  const char* decoding_method;
  std::int32_t max_active_paths;
  std::int32_t enable_endpoint;
  // This and the two fields below are 4 bytes wide and end at 172; padding brings hotwords_file to
  // 176.
  float rule1_min_trailing_silence;
  float rule2_min_trailing_silence;
  float rule3_min_utterance_length;
  const char* hotwords_file;
  float hotwords_score;
  SherpaOnnxOnlineCtcFstDecoderConfig ctc_fst_decoder_config;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  const char* hotwords_buf;
  std::int32_t hotwords_buf_size;
  SherpaOnnxHomophoneReplacerConfig hr;
};

// Takes no struct, so it can be called before the layout is known to fit the loaded library.
const char* SherpaOnnxGetVersionStr();

// NULL when the configuration or the model is refused.
const SherpaOnnxOnlineRecognizer* SherpaOnnxCreateOnlineRecognizer(const SherpaOnnxOnlineRecognizerConfig* config);
void SherpaOnnxDestroyOnlineRecognizer(const SherpaOnnxOnlineRecognizer* recognizer);

// Most later calls on the stream need this same recognizer pointer again, so whoever holds the
// stream keeps both.
const SherpaOnnxOnlineStream* SherpaOnnxCreateOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer);
void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream* stream);

// n counts floats, not bytes, and is a signed 32-bit value, so the caller has to split longer
// input.
void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream* stream, std::int32_t sample_rate,
                                          const float* samples, std::int32_t n);
void SherpaOnnxOnlineStreamInputFinished(const SherpaOnnxOnlineStream* stream);
std::int32_t SherpaOnnxIsOnlineStreamReady(const SherpaOnnxOnlineRecognizer* recognizer,
                                           const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDecodeOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream);

// The text is the library's; give it back with SherpaOnnxDestroyOnlineStreamResultJson.
const char* SherpaOnnxGetOnlineStreamResultAsJson(const SherpaOnnxOnlineRecognizer* recognizer,
                                                  const SherpaOnnxOnlineStream* stream);
// Expects the pointer the result call returned; copy the text before calling this.
void SherpaOnnxDestroyOnlineStreamResultJson(const char* json);

std::int32_t SherpaOnnxOnlineStreamIsEndpoint(const SherpaOnnxOnlineRecognizer* recognizer,
                                              const SherpaOnnxOnlineStream* stream);
void SherpaOnnxOnlineStreamReset(const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream);

}  // extern "C"

namespace velmarind::sherpa_layout {

using Config = SherpaOnnxOnlineRecognizerConfig;
// Where a nested struct starts in the whole configuration. Adding a field's offset inside that
// struct gives its absolute position: tokens is 8 + 48 = 56.
constexpr std::size_t kModel = offsetof(Config, model_config);
constexpr std::size_t kFstGraph = offsetof(Config, ctc_fst_decoder_config);
constexpr std::size_t kHr = offsetof(Config, hr);

// The total size catches a field added at the end, which the offsets of the earlier fields cannot
// show: one more integer would make it 280.
static_assert(sizeof(Config) == 272);
// These checks compare positions, not types: swapping an integer for a float of the same width
// would still compile.
static_assert(offsetof(Config, feat_config) + offsetof(SherpaOnnxFeatureConfig, sample_rate) == 0);
static_assert(offsetof(Config, feat_config) + offsetof(SherpaOnnxFeatureConfig, feature_dim) == 4);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, transducer) == 8);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, transducer) +
                  offsetof(SherpaOnnxOnlineTransducerModelConfig, decoder) == 16);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, transducer) +
                  offsetof(SherpaOnnxOnlineTransducerModelConfig, joiner) == 24);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, paraformer) == 32);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, paraformer) +
                  offsetof(SherpaOnnxOnlineParaformerModelConfig, decoder) == 40);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, zipformer2_ctc) == 48);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, tokens) == 56);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, num_threads) == 64);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, provider) == 72);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, debug) == 80);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, model_type) == 88);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, modeling_unit) == 96);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, bpe_vocab) == 104);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, tokens_buf) == 112);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, tokens_buf_size) == 120);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, nemo_ctc) == 128);
static_assert(kModel + offsetof(SherpaOnnxOnlineModelConfig, t_one_ctc) == 136);
static_assert(offsetof(Config, decoding_method) == 144);
static_assert(offsetof(Config, max_active_paths) == 152);
static_assert(offsetof(Config, enable_endpoint) == 156);
static_assert(offsetof(Config, rule1_min_trailing_silence) == 160);
static_assert(offsetof(Config, rule2_min_trailing_silence) == 164);
static_assert(offsetof(Config, rule3_min_utterance_length) == 168);
static_assert(offsetof(Config, hotwords_file) == 176);
static_assert(offsetof(Config, hotwords_score) == 184);
static_assert(kFstGraph + offsetof(SherpaOnnxOnlineCtcFstDecoderConfig, graph) == 192);
static_assert(kFstGraph + offsetof(SherpaOnnxOnlineCtcFstDecoderConfig, max_active) == 200);
static_assert(offsetof(Config, rule_fsts) == 208);
static_assert(offsetof(Config, rule_fars) == 216);
static_assert(offsetof(Config, blank_penalty) == 224);
static_assert(offsetof(Config, hotwords_buf) == 232);
static_assert(offsetof(Config, hotwords_buf_size) == 240);
static_assert(kHr + offsetof(SherpaOnnxHomophoneReplacerConfig, dict_dir) == 248);
static_assert(kHr + offsetof(SherpaOnnxHomophoneReplacerConfig, lexicon) == 256);
static_assert(kHr + offsetof(SherpaOnnxHomophoneReplacerConfig, rule_fsts) == 264);

}  // namespace velmarind::sherpa_layout
