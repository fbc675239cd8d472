#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks) whose
// replies a test scripts per request. Every request is recorded as received.
// One request per connection; each connection is served on its own thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmarind::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // the request target exactly as sent: path and raw query
  std::string version;
  HeaderList headers;  // in the order sent, names as sent
  std::string body;
  std::string head;  // request line and header lines, raw

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(const std::string& name) const;
  // Names of the headers in order, e.g. to check that one comes before another.
  std::vector<std::string> header_names() const;
};

struct ScriptedResponse {
  int status = 200;
  std::string reason;  // empty: a standard phrase for the status
  HeaderList headers;
  std::string body;
  // Adds Content-Length unless the headers carry one; without it the end of
  // the body is the end of the connection.
  bool send_content_length = true;
  // Runs before anything is sent (a test's gate, for instance).
  std::function<void()> before_send;
  // Waits before anything is sent.
  std::chrono::milliseconds delay{0};
  // The body is sent in blocks of this size (0: at once), with block_delay between them.
  std::size_t block_bytes = 0;
  std::chrono::milliseconds block_delay{0};
  // After this many body bytes: keep the connection open, silent, until the server stops.
  std::optional<std::size_t> stall_after;
  // After this many body bytes: close the connection.
  std::optional<std::size_t> close_after;

  static ScriptedResponse with_body(int status, std::string body, std::string content_type = "text/plain");
  static ScriptedResponse redirect(int status, std::string location);
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  // Without a handler every request gets 200 with an empty body.
  explicit LoopbackHttpServer(Handler handler = {});
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void set_handler(Handler handler);
  // Every request gets a copy of this response.
  void always(ScriptedResponse response);

  std::uint16_t port() const { return port_; }
  std::string base_url() const;                  // http://127.0.0.1:PORT
  std::string url(const std::string& target) const;  // base_url() + target

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;

  // Ends stalled replies and closes every connection. A before_send that is
  // still waiting must be released by the test first.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  bool read_request(int fd, RecordedRequest& request);
  void respond(int fd, const ScriptedResponse& response);
  bool send_all(int fd, std::string_view bytes);
  // Sleeps up to the duration; false once the server stops.
  bool pause(std::chrono::milliseconds duration);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::set<int> open_fds_;
  std::vector<std::thread> connections_;
};

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t closed_loopback_port();

}  // namespace velmarind::testing
