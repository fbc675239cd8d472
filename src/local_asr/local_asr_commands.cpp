#include "common/base64.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "local_asr/model_download.hpp"
#include "local_asr/model_folder.hpp"
#include "shell/app_handle.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bindings.hpp"
#include "shell/dispatcher.hpp"

namespace velmarind {

void bind_local_asr_commands(CommandTable& table) {
  table.bind("feed_local_audio", [](const Args& args, CallContext& call) -> Reply {
    // Decoded before the lock: a bad packet never touches the engine.
    auto packet = base64_decode(args.text("audioBase64"));
    if (!packet) return Error{"Invalid audio packet: " + packet.error()};
    return call.state.local_asr.with([&](std::unique_ptr<LocalAsrEngine>& engine) -> Reply {
      if (!engine) return Error{"Local transcription has not been started."};
      auto fed = engine->feed_speaker_audio(args.text("speaker"), *packet);
      if (!fed) return std::move(fed).take_error();
      return Json(nullptr);
    });
  });

  table.bind("start_local_transcription", [](const Args&, CallContext& call) -> Reply {
    // Runs on the recognizer's own thread (the model check hashes files that changed
    // since they were verified, and the load takes a while). The whole load runs
    // under the lock, so a second start waits and then finds the engine.
    return call.state.local_asr.with([&](std::unique_ptr<LocalAsrEngine>& engine) -> Reply {
      if (engine) return Json(nullptr);
      // Exit gives the hashing up between chunks rather than wait for it.
      auto created = create_local_asr_engine(call.app, [&call] { return call.state.closing.load(); });
      if (!created) return call.state.closing.load() ? Error{kClosingText} : std::move(created).take_error();
      engine = std::move(created).value();
      return Json(nullptr);
    });
  });

  table.bind("stop_local_transcription", [](const Args&, CallContext& call) -> Reply {
    // The front end sends this after its last feed: the utterances in progress
    // become finals before the engine goes.
    return call.state.local_asr.with([&](std::unique_ptr<LocalAsrEngine>& engine) -> Reply {
      if (engine) engine->finish_streams();
      engine.reset();
      return Json(nullptr);
    });
  });

  table.bind("local_asr_model_installed", [](const Args&, CallContext& call) -> Reply {
    auto installed = local_asr_model_installed(call.app);
    if (!installed) return std::move(installed).take_error();
    return Json(*installed);
  });

  table.bind("download_local_asr_model", [](const Args&, CallContext& call) -> Reply {
    auto started = download_local_asr_model(call.app);
    if (!started) return std::move(started).take_error();
    return Json(nullptr);
  });
}

}  // namespace velmarind
