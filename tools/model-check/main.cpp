// velmarind-model-check FOLDER: loads the model in FOLDER once through the
// recognizer library and decodes a moment of silence. Exit 0 when that
// works, 3 when the library refuses; a model that makes the library end the
// process ends only this one.
#include <cstdio>
#include <vector>

#include "local_asr/local_asr_engine.hpp"
#include "local_asr/model_check.hpp"
#include "local_asr/sherpa_recognizer.hpp"

using namespace velmarind;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODEL_FOLDER\n", kModelCheckProgramName);
    return kModelCheckUsage;
  }
  SherpaRecognizerFactory factory;
  auto recognizer = factory.create(local_asr_recognizer_config(argv[1], 1));
  if (!recognizer) return kModelCheckRefused;
  auto stream = (*recognizer)->create_stream();
  if (!stream) return kModelCheckRefused;
  std::vector<float> silence(kLocalAsrSampleRate / 2, 0.0f);
  stream->accept_waveform(kLocalAsrSampleRate, silence);
  while (stream->is_ready()) stream->decode();
  if (!stream->result_json()) return kModelCheckRefused;
  return kModelCheckPassed;
}
