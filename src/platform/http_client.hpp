#pragma once
// Blocking HTTP(S) requests, made on worker threads.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarind {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  // Absolute http:// or https:// address; other schemes fail without a request.
  std::string url;
  // Sent in this order, after the client's own (Host and the like).
  std::vector<HttpHeader> headers;
  // Sent as is for POST (and for other methods when not empty).
  std::string body;
  // The whole exchange: name resolution, connection, sending and reading;
  // 0 sets no limit.
  std::chrono::milliseconds timeout{20000};
  // Name resolution and connection only; 0 keeps libcurl's default.
  std::chrono::milliseconds connect_timeout{0};
  // Redirects followed; 0 follows none and the redirect itself is the final
  // response.
  int max_redirects = 0;
  // Schemes a redirect may lead to, comma-separated (libcurl's form).
  std::string redirect_protocols = "http,https";
  // A transfer slower than low_speed_bytes per second for low_speed_time
  // fails; a zero in either turns the check off.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // Largest body block handed to on_body; 0 keeps libcurl's default.
  std::size_t body_block_bytes = 0;
  // Asked about once a second and with every block, also while the exchange
  // waits; true ends it as a failure.
  std::function<bool()> cancelled;
};

// What the caller does with the final response. Returning false stops the
// exchange at once (the rest is never read); that is not a failure.
struct HttpResponseHandler {
  // Once, just before on_response: the final response's header fields in
  // order, names as sent, values as sent minus the line end.
  std::function<void(const std::vector<HttpHeader>& headers)> on_headers;
  // Once, when the final response's head is in. content_length is absent
  // when the server did not give one.
  std::function<bool(long status, std::optional<std::uint64_t> content_length)> on_response;
  // For every block of the body, in order.
  std::function<bool(std::string_view block)> on_body;
};

struct HttpOutcome {
  // Status of the final response; 0 when none arrived.
  long status = 0;
  // The client's description of a failure; empty when the exchange ended or
  // the handler stopped it. A failure with a status happened while reading.
  std::string error;
  // The body ended before its declared length.
  bool cut_short = false;
  // The address that gave the final response (or was last tried) and the
  // number of redirects followed to reach it.
  std::string url;
  long redirects = 0;

  bool failed() const { return !error.empty(); }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Exceptions thrown by the handler pass through after the exchange is torn down.
  virtual HttpOutcome send(const HttpRequest& request, const HttpResponseHandler& handler) = 0;
};

// libcurl with its defaults for proxies, TLS roots and connection handling.
class CurlHttpClient final : public HttpClient {
 public:
  // Initialises libcurl once per process; construct before starting threads.
  CurlHttpClient();
  HttpOutcome send(const HttpRequest& request, const HttpResponseHandler& handler) override;

  // Ends every exchange in flight within about a second and fails every later
  // one at once (the program is closing).
  void cancel_all();

 private:
  std::atomic<bool> cancelled_{false};
};

// A final response read whole.
struct HttpReply {
  long status = 0;
  // The final response's header fields, in order.
  std::vector<HttpHeader> headers;
  std::string body;
  // The body went on past the limit; body holds its first limit bytes.
  bool cut = false;
  std::string error;
};

// Sends the request and reads at most body_limit bytes of the body when
// wants_body(status) says so; otherwise the body is never read.
HttpReply read_reply(HttpClient& client, const HttpRequest& request, std::size_t body_limit,
                     const std::function<bool(long status)>& wants_body);

}  // namespace velmarind
