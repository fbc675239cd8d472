#pragma once
// What a command body sees: its decoded arguments and the context of the call.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/app_settings.hpp"

namespace velmarind {

class AppHandle;
struct AppState;

enum class WindowLabel { kMain, kCoach };
const char* window_label_name(WindowLabel label);
std::optional<WindowLabel> parse_window_label(const std::string& text);

enum class ArgKind {
  kInteger,          // i64 from the payload
  kU32,              // u32 from the payload
  kText,             // string from the payload
  kBoolean,          // bool from the payload
  kOptionalInteger,  // absent/null or i64
  kSettings,         // AppSettings, object or array form
  kCallingWindow,    // supplied by the shell: key "window"
  kAppHandle,        // supplied by the shell: key "app"
  kAppState,         // supplied by the shell: key "state"
};

struct ArgSpec {
  std::string key;
  ArgKind kind;
};

using ArgValue = std::variant<std::monostate, std::int64_t, std::uint32_t, std::string, bool,
                              std::optional<std::int64_t>, AppSettings, WindowLabel>;

// Decoded arguments by their key. Shell-supplied arguments are in CallContext.
class Args {
 public:
  void set(const std::string& key, ArgValue value) { values_[key] = std::move(value); }
  std::int64_t integer(const std::string& key) const { return std::get<std::int64_t>(values_.at(key)); }
  std::uint32_t u32(const std::string& key) const { return std::get<std::uint32_t>(values_.at(key)); }
  const std::string& text(const std::string& key) const { return std::get<std::string>(values_.at(key)); }
  bool boolean(const std::string& key) const { return std::get<bool>(values_.at(key)); }
  std::optional<std::int64_t> optional_integer(const std::string& key) const {
    return std::get<std::optional<std::int64_t>>(values_.at(key));
  }
  const AppSettings& settings(const std::string& key) const { return std::get<AppSettings>(values_.at(key)); }

 private:
  std::map<std::string, ArgValue> values_;
};

struct CallContext {
  AppHandle& app;
  AppState& state;
  // The window whose page sent the command; known for every command that
  // takes the calling window (the decoder refuses otherwise).
  std::optional<WindowLabel> caller;

  WindowLabel calling_window() const { return *caller; }
};

// A success value (null for commands without one) or the error text.
using Reply = Result<Json>;
using CommandBody = std::function<Reply(const Args&, CallContext&)>;

// Where the body runs. kWorkerPool: beside everything else, and its reply may
// come after later ones (the network commands). kInOrderWorker: one at a time
// on a background thread in the order sent, its reply in its place (the key
// commands: the keyring may stall or wait for the user to unlock it).
enum class CommandThread { kEventLoop, kWorkerPool, kInOrderWorker };

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  CommandThread thread = CommandThread::kEventLoop;
  CommandBody body;  // empty until the subsystem that owns it binds it
};

}  // namespace velmarind
