#include "audio_capture/capture_texts.hpp"
#include "audio_capture/system_audio_capture.hpp"
#include "shell/app_handle.hpp"
#include "shell/app_state.hpp"
#include "shell/command_bindings.hpp"

namespace velmarind {

void bind_capture_commands(CommandTable& table) {
  // The lock is held while the supervisor thread starts, never while a device starts.
  // Replies {"capture": number}: the number the new capture's events carry.
  table.bind("start_system_audio_capture", [](const Args& args, CallContext& call) -> Reply {
    return call.state.capture.with([&](std::unique_ptr<SystemAudioCapture>& slot) -> Reply {
      if (slot) return Error{capture_text::kAlreadyRunning};
      auto capture = spawn_capture_supervisor(call.app, args.u32("chunkSeconds"));
      if (!capture) return std::move(capture).take_error();
      slot = std::move(capture).value();
      return Json{{"capture", slot->number()}};
    });
  });

  // Replies once the capture is taken out; it finishes its own teardown on a
  // thread of its own, so a sound server that hangs holds up nothing here.
  table.bind("stop_system_audio_capture", [](const Args&, CallContext& call) -> Reply {
    std::unique_ptr<SystemAudioCapture> capture;
    auto taken = call.state.capture.with([&](std::unique_ptr<SystemAudioCapture>& slot) -> Reply {
      capture = std::move(slot);
      return Json(nullptr);
    });
    if (!taken) return taken;
    shutdown_system_audio_capture(std::move(capture));
    return Json(nullptr);
  });
}

}  // namespace velmarind
