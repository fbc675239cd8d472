#pragma once
// Runs velmarind-host as a child and talks to it in JSON lines.
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace velmarind::testing {

class HostProcess {
 public:
  // Starts the host with XDG_DATA_HOME set to data_home and the given extra
  // environment and arguments.
  explicit HostProcess(const std::string& data_home, std::vector<std::string> args = {},
                       std::map<std::string, std::string> env = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  void send_line(const std::string& line);
  // The next line, or nullopt at end of output or after the time-out.
  std::optional<Json> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends a request and returns the reply with that id, collecting events seen meanwhile.
  Json call(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "main");
  // Closes stdin and waits; returns the exit status (or -1, also when the
  // host has not exited within `limit`; the destructor then kills it).
  int finish(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // The child's process id (-1 once finished), e.g. to kill it from another thread.
  pid_t pid() const { return pid_; }

  const std::vector<Json>& events() const { return events_; }
  std::string stderr_text();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string buffer_;
  std::string stderr_buffer_;  // read by finish() while waiting
  std::vector<Json> events_;
  int next_id_ = 1;
};

}  // namespace velmarind::testing
