/*
 * Implements the recognizer seam with function pointers looked up in the shared library at run
 * time. Creating a recognizer loads the library on first use, checks its version, translates the
 * configuration into the C layout and wraps the returned handle. That object makes streams, which
 * call the library through the same pointer table. Each wrapper destroys the handle it owns; a
 * stream also borrows its recognizer's handle, so streams have to be destroyed first.
 */
#include "local_asr/sherpa_recognizer.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <limits>

#include "local_asr/sherpa_api.hpp"

namespace velmarind {
namespace {

// The library (and the runtime it pulls in, tens of megabytes) is loaded on
// first use: most sessions never start the on-device recognizer. Found through
// the program's run path; never unloaded.
struct SherpaLibrary {
  // decltype takes each pointer's type from the declaration without using the function itself, so
  // the program needs no link to the library and the signatures cannot drift apart.
  decltype(&SherpaOnnxGetVersionStr) version;
  decltype(&SherpaOnnxCreateOnlineRecognizer) create_recognizer;
  decltype(&SherpaOnnxDestroyOnlineRecognizer) destroy_recognizer;
  decltype(&SherpaOnnxCreateOnlineStream) create_stream;
  decltype(&SherpaOnnxDestroyOnlineStream) destroy_stream;
  decltype(&SherpaOnnxOnlineStreamAcceptWaveform) accept_waveform;
  decltype(&SherpaOnnxOnlineStreamInputFinished) input_finished;
  decltype(&SherpaOnnxIsOnlineStreamReady) is_ready;
  decltype(&SherpaOnnxDecodeOnlineStream) decode;
  decltype(&SherpaOnnxGetOnlineStreamResultAsJson) result_json;
  decltype(&SherpaOnnxDestroyOnlineStreamResultJson) destroy_result_json;
  decltype(&SherpaOnnxOnlineStreamIsEndpoint) is_endpoint;
  decltype(&SherpaOnnxOnlineStreamReset) reset;
};

// The static initializer runs once, even when threads race to it. Its outcome is kept, failure
// included, so a failed load is not tried again in this process.
Result<const SherpaLibrary*> load_sherpa_library() {
  static const Result<const SherpaLibrary*> loaded = []() -> Result<const SherpaLibrary*> {
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a later call;
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
    // afterwards.
    void* handle = ::dlopen("libsherpa-onnx-c-api.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Error{std::string("could not load the recognizer library: ") + ::dlerror()};
    // Static, because the returned pointer and the references in the wrappers outlive this lambda.
    static SherpaLibrary library;
    std::string missing;
    // Gives the looked-up address the type of the member it fills. The compiler cannot check that
    // name and member belong together, so each pair below must be matched by hand. The first name
    // not found is kept for the error.
    auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      if (!function && missing.empty()) missing = name;
    };
    bind(library.version, "SherpaOnnxGetVersionStr");
    bind(library.create_recognizer, "SherpaOnnxCreateOnlineRecognizer");
    bind(library.destroy_recognizer, "SherpaOnnxDestroyOnlineRecognizer");
    bind(library.create_stream, "SherpaOnnxCreateOnlineStream");
    bind(library.destroy_stream, "SherpaOnnxDestroyOnlineStream");
    bind(library.accept_waveform, "SherpaOnnxOnlineStreamAcceptWaveform");
    bind(library.input_finished, "SherpaOnnxOnlineStreamInputFinished");
    bind(library.is_ready, "SherpaOnnxIsOnlineStreamReady");
    bind(library.decode, "SherpaOnnxDecodeOnlineStream");
    bind(library.result_json, "SherpaOnnxGetOnlineStreamResultAsJson");
    bind(library.destroy_result_json, "SherpaOnnxDestroyOnlineStreamResultJson");
    bind(library.is_endpoint, "SherpaOnnxOnlineStreamIsEndpoint");
    bind(library.reset, "SherpaOnnxOnlineStreamReset");
    // One missing function fails the whole load, so callers may use the members of a returned
    // table without null checks.
    if (!missing.empty()) return Error{"the recognizer library lacks " + missing};
    return &library;
  }();
  return loaded;
}

// Empty texts go to the library as NULL, which it reads as "default".
const char* text_or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Owns the stream handle and borrows the rest. Copying is deleted because two copies would destroy
// the same stream twice.
class SherpaStream final : public RecognizerStream {
 public:
  SherpaStream(const SherpaLibrary& lib, const SherpaOnnxOnlineRecognizer* recognizer,
               const SherpaOnnxOnlineStream* stream)
      : lib_(lib), recognizer_(recognizer), stream_(stream) {}
  ~SherpaStream() override { lib_.destroy_stream(stream_); }
  SherpaStream(const SherpaStream&) = delete;
  SherpaStream& operator=(const SherpaStream&) = delete;

  void accept_waveform(std::int32_t sample_rate, std::span<const float> samples) override {
    // The library counts samples in 32 bits.
    constexpr std::size_t kMaxBatch = std::numeric_limits<std::int32_t>::max();
    // An empty span makes no call. 3,000,000,000 samples would go as 2,147,483,647 and then
    // 852,516,353, in order.
    while (!samples.empty()) {
      std::size_t n = std::min(samples.size(), kMaxBatch);
      lib_.accept_waveform(stream_, sample_rate, samples.data(), static_cast<std::int32_t>(n));
      samples = samples.subspan(n);
    }
  }
  void input_finished() override { lib_.input_finished(stream_); }
  bool is_ready() override { return lib_.is_ready(recognizer_, stream_) != 0; }
  void decode() override { lib_.decode(recognizer_, stream_); }
  std::optional<std::string> result_json() override {
    const char* json = lib_.result_json(recognizer_, stream_);
    if (!json) return std::nullopt;
    // Copied first, because the library's text must not be read once it has been given back.
    std::string copy(json);
    lib_.destroy_result_json(json);
    return copy;
  }
  bool is_endpoint() override { return lib_.is_endpoint(recognizer_, stream_) != 0; }
  void reset() override { lib_.reset(recognizer_, stream_); }

 private:
  const SherpaLibrary& lib_;
  // Borrowed: the SherpaRecognizer that made this stream destroys it.
  const SherpaOnnxOnlineRecognizer* recognizer_;
  const SherpaOnnxOnlineStream* stream_;
};

// Owns the recognizer handle but keeps no list of its streams, so the caller has to see that they
// are gone before this object is.
class SherpaRecognizer final : public Recognizer {
 public:
  SherpaRecognizer(const SherpaLibrary& lib, const SherpaOnnxOnlineRecognizer* recognizer)
      : lib_(lib), recognizer_(recognizer) {}
  ~SherpaRecognizer() override { lib_.destroy_recognizer(recognizer_); }
  SherpaRecognizer(const SherpaRecognizer&) = delete;
  SherpaRecognizer& operator=(const SherpaRecognizer&) = delete;

  std::unique_ptr<RecognizerStream> create_stream() override {
    return std::make_unique<SherpaStream>(lib_, recognizer_, lib_.create_stream(recognizer_));
  }

 private:
  const SherpaLibrary& lib_;
  const SherpaOnnxOnlineRecognizer* recognizer_;
};

}  // namespace

// Loads the library if nothing has yet. A failed load and a null version both give an empty text.
std::string sherpa_onnx_version() {
  auto library = load_sherpa_library();
  const char* version = library ? (*library)->version() : nullptr;
  return version ? version : "";
}

Result<std::unique_ptr<Recognizer>> SherpaRecognizerFactory::create(const RecognizerConfig& config) {
  auto library = load_sherpa_library();
  // library is this call's own copy of the cached result, so moving the error out leaves the cache
  // whole for the next call.
  if (!library) return std::move(library).take_error();
  // The texts must be equal, so a library that reports a newer release or no version is refused
  // before it sees the struct.
  if (std::string version = sherpa_onnx_version(); version != kSherpaOnnxVersion) {
    return Error{"sherpa-onnx " + version + " is loaded, " + kSherpaOnnxVersion + " is required"};
  }
  // Zeroed first, so the fields not set below, such as the paraformer and hotwords ones, arrive as
  // null or zero.
  SherpaOnnxOnlineRecognizerConfig c{};
  c.feat_config.sample_rate = config.sample_rate;
  c.feat_config.feature_dim = config.feature_dim;
  // The text pointers lead into config's own strings, so config must stay unchanged until
  // create_recognizer returns.
  c.model_config.transducer.encoder = text_or_null(config.encoder);
  c.model_config.transducer.decoder = text_or_null(config.decoder);
  c.model_config.transducer.joiner = text_or_null(config.joiner);
  c.model_config.tokens = text_or_null(config.tokens);
  c.model_config.num_threads = config.num_threads;
  c.model_config.provider = text_or_null(config.provider);
  c.model_config.debug = config.debug ? 1 : 0;
  c.model_config.model_type = text_or_null(config.model_type);
  c.decoding_method = text_or_null(config.decoding_method);
  c.enable_endpoint = config.enable_endpoint ? 1 : 0;
  c.rule1_min_trailing_silence = config.rule1_min_trailing_silence;
  c.rule2_min_trailing_silence = config.rule2_min_trailing_silence;
  c.rule3_min_utterance_length = config.rule3_min_utterance_length;
  const SherpaOnnxOnlineRecognizer* recognizer = (*library)->create_recognizer(&c);
  if (!recognizer) return Error{"the library refused the configuration or the model"};
  // The second dereference reaches the static table, so the reference the recognizer keeps stays
  // valid after the local result is gone.
  return std::unique_ptr<Recognizer>(std::make_unique<SherpaRecognizer>(**library, recognizer));
}

}  // namespace velmarind
