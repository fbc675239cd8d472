/*
 * Runs the host as a child process behind three pipes. A call writes one request line and reads
 * lines until the reply with its id arrives, storing events on the way. Output that has been read
 * but not yet returned stays in the buffers, which finish also fills while it waits for the exit,
 * so read_line and stderr_text can still deliver it afterwards.
 */
#include "support/host_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace velmarind::testing {

HostProcess::HostProcess(const std::string& data_home, std::vector<std::string> args,
                         std::map<std::string, std::string> env) {
  int in[2], out[2], err[2];
  // The flag closes these descriptors in the child at exec. The copies that dup2 makes on 0, 1 and
  // 2 do not carry it and stay open.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    std::string binary = VELMARIND_HOST_BINARY;
    argv.push_back(binary.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only if execv fails. It skips the exit handlers and stdio buffers copied from the
    // parent, and finish then reports 127.
    _exit(127);
  }
  // The parent must give up the child's ends. While it held the write end of an output pipe,
  // reading would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // Writing to a host that has exited now returns an error, which send_line throws, instead of
  // killing the test process. The setting applies to the whole process.
  signal(SIGPIPE, SIG_IGN);
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void HostProcess::send_line(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(in_, p, left);
    if (n <= 0) throw std::runtime_error("host stdin closed");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::optional<Json> HostProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // One read may bring several lines or part of one. The first complete line is returned and the
    // rest waits in the buffer for the next call.
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return Json::parse(line);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{out_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

Json HostProcess::call(const std::string& cmd, const Json& args, const std::string& window) {
  int id = next_id_++;
  Json request = {{"id", id}, {"cmd", cmd}, {"args", args}, {"window", window}};
  send_line(to_json_text(request));
  for (;;) {
    // Each line gets a fresh default time-out, so a steady flow of events can make the whole call
    // last longer than that.
    auto line = read_line();
    if (!line) throw std::runtime_error("no reply from host to " + cmd);
    if (line->contains("event")) {
      events_.push_back(*line);
      continue;
    }
    if (line->value("id", Json()) == Json(id)) return *line;
  }
}

int HostProcess::finish(std::optional<std::chrono::milliseconds> limit) {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  // The host may still be writing events when its input ends; keep reading
  // both pipes so a full one never holds up its exit.
  const auto deadline = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
  int status = 0;
  pid_t waited = 0;
  pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* sinks[] = {&buffer_, &stderr_buffer_};
  while ((waited = waitpid(pid_, &status, WNOHANG)) == 0) {
    // The process id is kept here, which lets the destructor kill and reap the host.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    // Once both pipes are closed this is just a 10 ms pause between checks for the exit.
    if (poll(fds, 2, 10) <= 0) continue;
    char chunk[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) sinks[i]->append(chunk, static_cast<std::size_t>(n));
      else fds[i].fd = -1;  // closed: poll skips it
    }
  }
  if (waited != pid_) return -1;
  // The child has been reaped and its id may be reused, so the destructor must not signal it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string HostProcess::stderr_text() {
  std::string text = std::move(stderr_buffer_);
  stderr_buffer_.clear();
  char chunk[4096];
  int flags = fcntl(err_, F_GETFL);
  // Without this the read would block on an empty pipe while the host is still running.
  fcntl(err_, F_SETFL, flags | O_NONBLOCK);
  ssize_t n;
  while ((n = read(err_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

}  // namespace velmarind::testing
