/*
 * Holds the list of commands and answers lookups on it. with_all_commands takes the rows from
 * all_rows with empty bodies, bind then sets bodies by name, and find gives access to a row.
 * describe turns the same rows into JSON, so the page's view follows a change to the rows.
 */
#include "shell/command_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace velmarind {
namespace {

using K = ArgKind;

std::vector<CommandSpec> all_rows() {
  // These shell-supplied arguments are shared by many rows; json_kind returns null for their
  // kinds, so describe leaves them out.
  const ArgSpec state{"state", K::kAppState};
  const ArgSpec app{"app", K::kAppHandle};
  const ArgSpec window{"window", K::kCallingWindow};
  // A row that names no thread runs on the event loop. A body that blocked there would hold up the
  // loop, which is why the keyring and network rows name another thread. The empty braces leave
  // the body unset until bind.
  auto row = [](std::string name, std::vector<ArgSpec> args, CommandThread thread = CommandThread::kEventLoop) {
    return CommandSpec{std::move(name), std::move(args), thread, {}};
  };
  // The order of the rows is the order of commands() and describe(). Argument keys such as
  // companyId are what the page sends, so renaming one changes the contract with the page. Names
  // must stay unique, because find and bind stop at the first match.
  return {
      // Companies
      row("list_companies", {state}),
      row("create_company", {{"name", K::kText}, {"description", K::kText}, state}),
      row("update_company", {{"id", K::kInteger}, {"name", K::kText}, {"description", K::kText}, state}),
      row("delete_company", {{"id", K::kInteger}, state}),
      // Calls and transcript segments
      row("list_calls", {{"companyId", K::kInteger}, state}),
      row("list_all_calls", {state}),
      row("create_call", {{"companyId", K::kInteger}, {"mode", K::kText}, state}),
      row("create_random_call", {{"mode", K::kText}, state}),
      row("finish_call", {{"callId", K::kInteger}, {"outcome", K::kText}, state}),
      row("update_call_details",
          {{"callId", K::kInteger}, {"subject", K::kText}, {"contactName", K::kText}, {"phoneNumber", K::kText},
           {"location", K::kText}, {"sourceApp", K::kText}, state}),
      row("delete_completed_call", {{"callId", K::kInteger}, state}),
      row("clear_call_history", {state}),
      row("save_transcript_segment",
          {{"callId", K::kInteger}, {"speaker", K::kText}, {"timestampMs", K::kInteger}, {"text", K::kText},
           {"captureLatencyMs", K::kOptionalInteger}, {"processingLatencyMs", K::kOptionalInteger}, state}),
      row("list_transcript_segments", {{"callId", K::kInteger}, state}),
      // Settings
      row("get_settings", {state}),
      row("save_settings", {{"settings", K::kSettings}, state}),
      // Windows, capture hiding and links
      row("get_capture_hidden", {state}),
      row("set_capture_hidden", {{"hidden", K::kBoolean}, app, state}),
      row("close_window", {window}),
      row("minimize_window", {window}),
      row("toggle_maximize", {window}),
      row("set_always_on_top", {{"enabled", K::kBoolean}, window}),
      row("restore_main_window", {app}),
      row("show_coach_window", {app}),
      row("hide_coach_window", {app}),
      row("open_external_url", {{"url", K::kText}}),
      row("open_portfolio_website", {}),
      // Service keys
      row("get_api_key", {}, CommandThread::kInOrderWorker),
      row("save_api_key", {{"apiKey", K::kText}}, CommandThread::kInOrderWorker),
      row("clear_api_key", {}, CommandThread::kInOrderWorker),
      row("get_deepgram_api_key", {}, CommandThread::kInOrderWorker),
      row("save_deepgram_api_key", {{"apiKey", K::kText}}, CommandThread::kInOrderWorker),
      row("clear_deepgram_api_key", {}, CommandThread::kInOrderWorker),
      // Network
      row("fetch_website", {{"url", K::kText}}, CommandThread::kWorkerPool),
      row("diagnose_deepgram", {{"query", K::kText}}, CommandThread::kWorkerPool),
      // System audio capture
      row("start_system_audio_capture", {{"chunkSeconds", K::kU32}, app, state}),
      row("stop_system_audio_capture", {state}),
      // On-device recognition
      row("feed_local_audio", {{"speaker", K::kText}, {"audioBase64", K::kText}, state},
          CommandThread::kRecognizerWorker),
      row("start_local_transcription", {app, state}, CommandThread::kRecognizerWorker),
      row("stop_local_transcription", {state}, CommandThread::kRecognizerWorker),
      row("download_local_asr_model", {app}),
      row("local_asr_model_installed", {app}),
  };
}

// The JSON kind of a payload argument; null for those the shell supplies.
const char* json_kind(ArgKind kind) {
  switch (kind) {
    case K::kInteger:
    // An optional integer has the same kind as a required one; describe tells them apart by the
    // required flag, which is false only for kOptionalInteger.
    case K::kOptionalInteger: return "i64";
    case K::kU32: return "u32";
    case K::kText: return "string";
    case K::kBoolean: return "boolean";
    case K::kSettings: return "AppSettings";
    // A payload kind added to ArgKind without a case here would land in this branch and drop out
    // of describe without an error.
    default: return nullptr;
  }
}

}  // namespace

Json CommandTable::describe() const {
  Json commands = Json::array();
  for (const CommandSpec& spec : commands_) {
    Json args = Json::array();
    for (const ArgSpec& arg : spec.args) {
      const char* kind = json_kind(arg.kind);
      // For set_capture_hidden, with the arguments hidden, app and state, only hidden is listed.
      if (!kind) continue;
      // The argument captureLatencyMs, for example, gives kind "i64" and required false.
      Json entry = {{"key", arg.key}, {"kind", kind}, {"required", arg.kind != K::kOptionalInteger}};
      // Settings may also come as an array, so the order of these names tells the page each
      // field's position.
      if (arg.kind == K::kSettings) entry["fields"] = app_settings_fields();
      args.push_back(std::move(entry));
    }
    // A command without payload arguments, such as list_companies, still appears, with an empty
    // args array.
    commands.push_back({{"name", spec.name}, {"args", std::move(args)}});
  }
  return Json{{"commands", std::move(commands)}};
}

std::string not_built_text(const std::string& command) {
  return "Command " + command + " is not built yet.";
}

CommandTable CommandTable::with_all_commands() {
  CommandTable table;
  table.commands_ = all_rows();
  return table;
}

const CommandSpec* CommandTable::find(const std::string& name) const {
  auto it = std::find_if(commands_.begin(), commands_.end(), [&](const CommandSpec& c) { return c.name == name; });
  // The pointer leads into the table's own vector, so it must not outlive the table. bind changes
  // rows in place and leaves it valid.
  return it == commands_.end() ? nullptr : &*it;
}

void CommandTable::bind(const std::string& name, CommandBody body) {
  auto it = std::find_if(commands_.begin(), commands_.end(), [&](const CommandSpec& c) { return c.name == name; });
  // Throwing makes a misspelt name in a binder fail at once instead of leaving a command without
  // its body.
  if (it == commands_.end()) throw std::logic_error("no command named " + name);
  // Binding the same name again replaces the earlier body.
  it->body = std::move(body);
}

}  // namespace velmarind
