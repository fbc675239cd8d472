// velmarind-host: the program's core without windows, speaking JSON lines.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "host_request.hpp"
#include "line_writer.hpp"
#include "platform/linux_platform.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"
#include "virtual_windows.hpp"

using namespace velmarind;

namespace {

Json reply_line(const Json& id, const Reply& reply) {
  Json line = Json::object();
  line["id"] = id;
  if (reply.ok()) {
    line["ok"] = reply.value();
  } else {
    line["err"] = reply.error();
  }
  return line;
}

int usage() {
  std::fprintf(stderr, "usage: velmarind-host [--set NAME=VALUE]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  AppConfig config;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--set") != 0 || i + 1 >= argc) return usage();
    std::string assignment = argv[++i];
    auto eq = assignment.find('=');
    if (eq == std::string::npos) return usage();
    if (auto set = set_config_value(config, assignment.substr(0, eq), assignment.substr(eq + 1)); !set) {
      std::fprintf(stderr, "velmarind-host: %s\n", set.error().c_str());
      return 2;
    }
  }

  LineWriter out(stdout);
  SystemClock clock;
  AppHandle app(config, out, clock);
  LinuxPlatform platform;
  platform.install(app);
  VirtualWindowHost windows;
  RecordingLauncher launcher;
  app.windows = &windows;
  app.launcher = &launcher;

  auto started = start_core(app);
  if (!started) {
    out.close();
    std::fprintf(stderr, "velmarind-host: %s\n", started.error().c_str());
    return 1;
  }
  AppState& state = *started->state;
  reapply_capture_hiding(windows, started->hide_from_capture);

  CommandTable table = CommandTable::with_all_commands();
  bind_all_commands(table);
  // Ends before the state it refers to (its shutdown raises the state's closing flag).
  std::optional<Dispatcher> dispatcher(std::in_place, table, app, state);
  out.write(Json{{"ready", true}});

  auto write_reply = [&out](Json id) { return [&out, id = std::move(id)](Reply reply) { out.write(reply_line(id, reply)); }; };
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = parse_host_request(line);
    if (auto* bad = std::get_if<HostRequestError>(&request)) {
      dispatcher->reply_in_order(bad->caller, Error{bad->text}, write_reply(bad->id));
      continue;
    }
    auto& ok = std::get<HostRequest>(request);
    dispatcher->dispatch_or_refuse(std::move(ok.invocation), write_reply(ok.id));
  }

  // End of input: work still queued is answered that the program is closing,
  // transfers, keyring calls and hashing in flight are ended, nothing waits for
  // a server; a capture stuck in the sound server is left to the process's end.
  dispatcher->shutdown([&platform] { platform.cancel_all(); });
  const bool captures_ended = stop_core(state);
  dispatcher.reset();
  started->state.reset();
  out.close();
  if (!captures_ended) end_process_leaving_captures(0);
  return 0;
}
