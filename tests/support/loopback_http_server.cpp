/*
 * Serves scripted HTTP responses on the loopback address and records what clients sent. An accept
 * thread starts one thread per connection, which reads a single request, records it, asks the
 * handler for a response, sends it and closes the socket. One mutex guards the handler, the
 * recorded requests, the open sockets, the connection threads and the stopping flag. Stopping sets
 * that flag, wakes every blocked or pausing thread and joins them all.
 */
#include "support/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace velmarind::testing {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from the
  // second range as the first one has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast is needed because std::tolower is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Parses the head (without its closing blank line) into the request.
bool parse_head(const std::string& head, RecordedRequest& request) {
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = std::string_view(head).substr(0, line_end);
  std::size_t first = request_line.find(' ');
  std::size_t last = request_line.rfind(' ');
  // At least two spaces are required, so a line such as "GET /" is rejected. In "GET /a HTTP/1.1"
  // they are at 3 and 6, which makes the target the 2 characters from position 4.
  if (first == std::string_view::npos || last == first) return false;
  request.method = std::string(request_line.substr(0, first));
  request.target = std::string(request_line.substr(first + 1, last - first - 1));
  request.version = std::string(request_line.substr(last + 1));
  while (line_end != std::string::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = std::string_view(head).substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    // Names keep their case, order and repeats, so a test can check exactly what was sent.
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  // When a header is repeated the first value is returned.
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

ScriptedResponse ScriptedResponse::with_body(int status, std::string body, std::string content_type) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = {{"Content-Type", std::move(content_type)}};
  return response;
}

ScriptedResponse ScriptedResponse::redirect(int status, std::string location) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Location", std::move(location)}};
  return response;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into the address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listen_fd_);
    throw std::runtime_error("could not listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started once listening has succeeded, so a constructor that throws leaves no thread behind.
  // Clients that connect before the first accept wait in the backlog.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::set_handler(Handler handler) {
  // Applies to requests recorded from now on. A connection that has already copied the old handler
  // still answers with it.
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void LoopbackHttpServer::always(ScriptedResponse response) {
  set_handler([response](const RecordedRequest&) { return response; });
}

std::string LoopbackHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHttpServer::url(const std::string& target) const { return base_url() + target; }

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void LoopbackHttpServer::stop() {
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // A later call, such as the one from the destructor, returns at once. The first must not come
    // from a handler, because that thread would then have to join itself.
    if (stopping_) return;
    // Set under the mutex that accept_loop holds while it registers a connection. Each accepted
    // socket is therefore either in the set shut down here or closed by accept_loop itself.
    stopping_ = true;
    // Wakes blocked accept and recv calls.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  // On Linux this makes the blocked accept return. The descriptor is closed only after the join,
  // so its number cannot be reused while the accept thread still needs it.
  shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  close(listen_fd_);
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out and joined without the mutex, since each one needs it to remove
    // its socket before it can end. With the accept thread gone no more are added.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    if (fd < 0) {
      // An interrupted call, or a client that gave up before being accepted, does not end the
      // loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // The socket is registered under the same lock that starts its thread, so serve cannot remove
    // it before it is in the set.
    open_fds_.insert(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  RecordedRequest request;
  if (read_request(fd, request)) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the response is sent, so a client that has its answer finds the request in
      // requests(). The handler is copied and then called without the mutex, which lets it use the
      // server's own methods.
      requests_.push_back(request);
      handler = handler_;
    }
    ScriptedResponse response = handler ? handler(request) : ScriptedResponse{};
    respond(fd, response);
  }
  {
    std::lock_guard lock(mutex_);
    // Removed before the close. Once closed, the number may be given to another socket, which stop
    // would then shut down by mistake.
    open_fds_.erase(fd);
  }
  close(fd);
}

bool LoopbackHttpServer::read_request(int fd, RecordedRequest& request) {
  std::string received;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  // The kept head includes the line break of its last header. For "GET / HTTP/1.1", "Host: x" and
  // a blank line the match is at 23, so the head is 25 characters and the body starts at 27.
  request.head = received.substr(0, head_end + 2);
  if (!parse_head(received.substr(0, head_end), request)) return false;
  std::size_t body_length = 0;
  if (auto length = request.header("Content-Length")) body_length = std::stoul(*length);
  // The reads for the head may already have brought part of the body. Without a Content-Length the
  // body is just what came with the head.
  std::string body = received.substr(head_end + 4);
  while (body.size() < body_length) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  request.body = std::move(body);
  return true;
}

bool LoopbackHttpServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate ends the wait at once if the server is already stopping, and false tells the
  // caller to abandon its response.
  stopped_.wait_for(lock, duration, [this] { return stopping_; });
  return !stopping_;
}

bool LoopbackHttpServer::send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a client that hung up must not end the test process.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // The kernel may take only part of the bytes, so the rest goes into the next send.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void LoopbackHttpServer::respond(int fd, const ScriptedResponse& response) {
  if (response.before_send) response.before_send();
  if (response.delay.count() > 0 && !pause(response.delay)) return;

  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     (response.reason.empty() ? reason_phrase(response.status) : response.reason) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
    // A scripted Content-Length is kept as given, so a test can announce a length that differs
    // from the body.
    if (equal_ignoring_case(name, "Content-Length")) has_length = true;
  }
  if (response.send_content_length && !has_length) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!send_all(fd, head)) return;

  std::string_view body = response.body;
  // A stall takes precedence over an early close. The announced length is still that of the full
  // body: with 10 bytes and close_after 4 the client is told 10 and receives 4.
  std::optional<std::size_t> end_at = response.stall_after ? response.stall_after : response.close_after;
  if (end_at && *end_at < body.size()) body = body.substr(0, *end_at);
  // Without a block size the body goes out in one piece. Ten bytes in blocks of 4 are sent as 4, 4
  // and 2, with the block delay before the second and third.
  std::size_t block = response.block_bytes ? response.block_bytes : std::max<std::size_t>(body.size(), 1);
  for (std::size_t at = 0; at < body.size(); at += block) {
    if (at > 0 && response.block_delay.count() > 0 && !pause(response.block_delay)) return;
    if (!send_all(fd, body.substr(at, block))) return;
  }
  if (response.stall_after) {
    // Holds the connection open and silent until the server stops, so the client has to run into
    // its own time-out.
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_; });
    return;
  }
  // Ends the sending side after the queued bytes, so the client reads end of stream; serve then
  // closes the socket.
  shutdown(fd, SHUT_WR);
}

// Binding with port 0 makes the kernel choose the port. It is not reserved after the return, so
// the refusal lasts until some socket listens on it.
std::uint16_t closed_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);  // bound but never listening, now released: connections are refused
  return ntohs(address.sin_port);
}

}  // namespace velmarind::testing
