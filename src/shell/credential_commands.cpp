/*
 * Gives two service keys the same get, save and clear commands, differing only in command names
 * and credential target. Each body takes the keyring from the handle when called and turns a
 * failure into the error reply.
 */
#include "platform/keyring.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_bindings.hpp"

namespace velmarind {
namespace {

// The get, save and clear commands of one credential target.
void bind_key_commands(CommandTable& table, const std::string& get, const std::string& save,
                       const std::string& clear, const char* target) {
  // The lambda holds the pointer, not a copy of the text, so target must stay valid as long as the
  // body is bound.
  table.bind(get, [target](const Args&, CallContext& call) -> Reply {
    auto key = read_credential(call.app.keyring, target);
    if (!key) return std::move(key).take_error();
    // No stored key is a success with null, which the page can tell apart from a failed read.
    return *key ? Json(**key) : Json(nullptr);
  });
  table.bind(save, [target](const Args& args, CallContext& call) -> Reply {
    // This key must match the one in the table's save rows; Args throws for a key that was not
    // set.
    auto written = write_credential(call.app.keyring, target, args.text("apiKey"));
    if (!written) return std::move(written).take_error();
    return Json(nullptr);
  });
  table.bind(clear, [target](const Args&, CallContext& call) -> Reply {
    auto deleted = delete_credential(call.app.keyring, target);
    if (!deleted) return std::move(deleted).take_error();
    return Json(nullptr);
  });
}

}  // namespace

void bind_credential_commands(CommandTable& table) {
  bind_key_commands(table, "get_api_key", "save_api_key", "clear_api_key", kApiKeyTarget);
  bind_key_commands(table, "get_deepgram_api_key", "save_deepgram_api_key", "clear_deepgram_api_key",
                    kDeepgramKeyTarget);
}

}  // namespace velmarind
