/*
 * Runs a separate program on a model folder and reports how it ended. run_model_check starts the
 * child with its standard streams on /dev/null, then polls it until it exits, the caller cancels
 * or the time limit passes; the last two kill it and wait once more to collect it. status_text
 * puts an end other than a pass into words.
 */
#include "local_asr/model_check.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/system.hpp"

extern char** environ;

namespace velmarind {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Frees the spawn actions on each return from run_model_check, early errors included.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

std::string status_text(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == kModelCheckRefused) return "the recognizer refused the model files";
    return "the model check ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    int signal_number = WTERMSIG(status);
    return "the model check was ended by signal " + std::to_string(signal_number) + " (" +
           std::string(strsignal(signal_number)) + ")";
  }
  return "the model check ended abnormally";
}

}  // namespace

std::filesystem::path default_model_check_program() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kModelCheckProgramName;
  return self.parent_path() / kModelCheckProgramName;
}

Status run_model_check(const std::filesystem::path& folder, const ModelCheckOptions& options) {
  FileActions files;
  // The host speaks JSON lines on stdout: the check must never write there.
  for (int fd : {0, 1, 2}) {
    // The posix_spawn functions return the error number instead of setting errno, hence rc in the
    // messages.
    if (int rc = posix_spawn_file_actions_addopen(&files.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        rc != 0)
      return Error{"could not start the model check: " + os_error_text(rc)};
  }
  std::string program = options.program.string();
  std::string argument = folder.string();
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (int rc = posix_spawn(&pid, program.c_str(), &files.actions, nullptr, argv.data(), environ); rc != 0)
    return Error{"could not start the model check: " + os_error_text(rc)};

  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  bool killed = false;
  std::string kill_reason;
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the child runs, which leads to the checks below; after a kill the wait
    // blocks, so no zombie is left.
    pid_t done = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return Error{"could not wait for the model check: " + os_error_text(errno)};
    if (done == pid) {
      // The kill reason wins even if the child had passed just before the signal. Until waitpid
      // collects the child its pid stays reserved, so the signal cannot reach another process.
      if (killed) return Error{kill_reason};
      if (WIFEXITED(status) && WEXITSTATUS(status) == kModelCheckPassed) return {};
      return Error{status_text(status)};
    }
    if (options.cancelled && options.cancelled()) {
      kill_reason = "the installation was cancelled";
    } else if (std::chrono::steady_clock::now() >= deadline) {
      kill_reason = "the model check did not finish in time";
    } else {
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    ::kill(pid, SIGKILL);
    killed = true;
  }
}

}  // namespace velmarind
