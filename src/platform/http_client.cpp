/*
 * Performs one blocking HTTP exchange per call on a fresh libcurl handle and streams the final
 * response to the caller's handler. send validates the headers, sets the options and runs the
 * transfer; meanwhile libcurl calls the header, body and progress callbacks, which share one
 * Exchange on send's stack. The callbacks record why they ended a transfer, and send uses that
 * record to tell a deliberate stop, a cancellation, a handler's exception and a real failure
 * apart. read_reply builds on this to collect a reply up to a size limit.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velmarind {
namespace {

constexpr const char* kTransferCancelledText = "the transfer was cancelled";

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// libcurl follows every 3xx response that names a Location, 300 and 304
// included, so only those are passed over as not final.
bool is_redirect_status(long status) { return status >= 300 && status < 400; }

// libcurl ignores a Location whose value is blank and keeps that response.
bool names_location(std::string_view line) {
  if (!starts_with_ignoring_case(line, "location:")) return false;
  // The 9 is the length of "location:". A line holding just blanks after it, such as "Location:
  // \r\n", gives false.
  return line.substr(9).find_first_not_of(" \t\r\n") != std::string_view::npos;
}

// State shared with libcurl's callbacks for one exchange.
struct Exchange {
  CURL* easy = nullptr;
  const HttpResponseHandler* handler = nullptr;
  bool follows_redirects = false;
  bool location_seen = false;  // in the response head being read
  bool final_seen = false;
  // Set when the handler returned false. libcurl sees the same short count as for a failure, so
  // send needs this flag to leave the error empty.
  bool stopped = false;
  long status = 0;
  std::vector<HttpHeader> headers;  // of the response head being read
  const std::function<bool()>* cancelled = nullptr;  // the request's own
  const std::atomic<bool>* client_cancelled = nullptr;
  bool cancelled_here = false;
  // Exceptions must not unwind through libcurl's C frames, so the callbacks park them here and
  // send rethrows after the transfer has returned.
  std::exception_ptr thrown;
};

// Sees the head of every response of the exchange (interim 1xx, redirects
// libcurl follows, the final one); only the final one goes to the handler.
size_t on_header_line(char* data, size_t size, size_t count, void* user) noexcept {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (exchange.final_seen) return length;  // trailers
  std::string_view line(data, length);
  if (starts_with_ignoring_case(line, "HTTP/")) {
    // A status line opens a new head, so whatever the previous one left is dropped: after a
    // followed 302 and then a 200, the handler gets the fields of the 200 alone.
    exchange.location_seen = false;
    exchange.headers.clear();
  } else if (line == "\r\n" || line == "\n") {
    // A blank line ends the head, and here it is decided whether this response is final. With
    // redirects followed, a 302 with a Location is passed over, while a 304 without one is final;
    // with max_redirects at 0, the 302 is final too.
    long status = 0;
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;
    if (exchange.follows_redirects && is_redirect_status(status) && exchange.location_seen) return length;
    exchange.final_seen = true;
    exchange.status = status;
    curl_off_t declared = -1;
    curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    // libcurl reports -1 for an unknown length, which becomes an absent value; a declared length
    // of 0 is kept as 0.
    std::optional<std::uint64_t> content_length;
    if (declared >= 0) content_length = static_cast<std::uint64_t>(declared);
    try {
      if (exchange.handler->on_headers) exchange.handler->on_headers(exchange.headers);
      if (exchange.handler->on_response && !exchange.handler->on_response(status, content_length)) {
        exchange.stopped = true;
        // Accepting fewer bytes than were offered makes libcurl abort the transfer.
        return 0;
      }
    } catch (...) {
      exchange.thrown = std::current_exception();
      return 0;
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    if (names_location(line)) exchange.location_seen = true;
    // Just the line end is removed; a blank after the colon stays, so "ETag: x" gives the value "
    // x".
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    try {
      exchange.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    } catch (...) {
      exchange.thrown = std::current_exception();
      return 0;
    }
  }
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto& exchange = *static_cast<Exchange*>(user);
  try {
    // The client-wide flag is tested first. The request's own function may be empty, and calling
    // an empty std::function would throw, hence the test before the call.
    if (exchange.client_cancelled->load() || (*exchange.cancelled && (*exchange.cancelled)())) {
      exchange.cancelled_here = true;
      // A nonzero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which send
      // checks together with cancelled_here.
      return 1;
    }
    return 0;
  } catch (...) {
    exchange.thrown = std::current_exception();
    return 1;
  }
}

size_t on_body_block(char* data, size_t size, size_t count, void* user) noexcept {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (!exchange.final_seen) return length;  // a body of a response that is not the final one
  try {
    if (exchange.handler->on_body && !exchange.handler->on_body(std::string_view(data, length))) {
      exchange.stopped = true;
      return 0;
    }
  } catch (...) {
    exchange.thrown = std::current_exception();
    return 0;
  }
  return length;
}

// libcurl sends header lines as given: a line break inside one would end it
// and start a header of the value's choosing.
bool breaks_header_line(const HttpHeader& header) {
  // The explicit length of 3 keeps the NUL in the search set; built from the bare literal, the
  // view would stop before it. A NUL matters because the line is later passed on as a C string and
  // would be cut there.
  auto breaks = [](const std::string& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; };
  return breaks(header.name) || breaks(header.value);
}

std::string header_line(const HttpHeader& header) {
  // "Name;" is libcurl's form for a header sent with an empty value.
  if (header.value.empty()) return header.name + ";";
  return header.name + ": " + header.value;
}

}  // namespace

CurlHttpClient::CurlHttpClient() {
  static std::once_flag initialised;
  // If the initialisation throws, call_once does not count it as done, and the next construction
  // tries again.
  std::call_once(initialised, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
  });
}

// Running exchanges notice the flag in on_progress, later ones at the top of send. Nothing here
// clears it, so the client stays cancelled.
void CurlHttpClient::cancel_all() { cancelled_.store(true); }

HttpOutcome CurlHttpClient::send(const HttpRequest& request, const HttpResponseHandler& handler) {
  HttpOutcome outcome;
  if (cancelled_.load()) {
    outcome.error = kTransferCancelledText;
    return outcome;
  }
  // Checked before a handle exists, so a rejected header means nothing is sent.
  for (const HttpHeader& header : request.headers) {
    if (breaks_header_line(header)) {
      // The value is left out of the text: it may be a key.
      outcome.error = "the header " + header.name + " holds a line break or a NUL character";
      return outcome;
    }
  }
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) {
    outcome.error = "the HTTP client could not be created";
    return outcome;
  }
  CURL* e = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListFree> headers;
  auto add_header = [&headers](const std::string& line) {
    // curl_slist_append copies the line and returns the head of the list. On failure the old list
    // is untouched and still owned by headers.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    // For a list that is not empty, the returned head is the node already owned. Without the
    // release, reset would free the list just extended.
    headers.release();
    headers.reset(grown);
  };
  for (const HttpHeader& header : request.headers) add_header(header_line(header));

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
  // Signals are process-wide; libcurl must not use them on worker threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.connect_timeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.low_speed_bytes > 0 && request.low_speed_time.count() > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
  }
  if (request.body_block_bytes > 0)
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(request.body_block_bytes));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.max_redirects > 0) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }
  if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.method == "POST" || !request.body.empty()) {
    // libcurl does not copy this data, so the request's body has to stay unchanged until the
    // transfer returns. The size is given separately because the body may contain NUL bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // No "Expect: 100-continue" round trip before the body.
    add_header("Expect:");
  }
  // Set after the last add_header call: the first header added turns a null list into a real one,
  // and a pointer taken earlier would miss it.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  // The callbacks reach this object through raw pointers, and it points in turn at the request,
  // the handler and the client's flag. They all have to last until curl_easy_perform returns.
  Exchange exchange;
  exchange.easy = e;
  exchange.handler = &handler;
  exchange.follows_redirects = request.max_redirects > 0;
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body_block);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
  exchange.cancelled = &request.cancelled;
  exchange.client_cancelled = &cancelled_;
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);
  // libcurl skips the progress function unless this option is 0, and cancellation during a
  // transfer depends on that function.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl_easy_perform(e);
  // Comes before the outcome is filled in: a handler's exception takes the place of the error
  // libcurl reports for the aborted transfer. The handle and header list are freed as the stack
  // unwinds.
  if (exchange.thrown) std::rethrow_exception(exchange.thrown);
  outcome.status = exchange.final_seen ? exchange.status : 0;
  if (code != CURLE_OK && !exchange.stopped) {
    // libcurl may leave the buffer empty for some failures, so the general text for the code
    // stands in.
    outcome.error = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    outcome.cut_short = code == CURLE_PARTIAL_FILE;
  }
  // Has to follow the block above, since it replaces libcurl's wording with the same text that a
  // request refused at the top of send gets.
  if (code == CURLE_ABORTED_BY_CALLBACK && exchange.cancelled_here && !exchange.stopped)
    outcome.error = kTransferCancelledText;
  char* effective = nullptr;
  // The address belongs to the handle, so it is copied into the outcome before the handle is
  // freed.
  if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) outcome.url = effective;
  curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &outcome.redirects);
  return outcome;
}

// The handlers capture local variables by reference, which works because send blocks until the
// exchange is over. If wants_body refuses the status, the reply keeps its status and headers with
// an empty body and no error.
HttpReply read_reply(HttpClient& client, const HttpRequest& request, std::size_t body_limit,
                     const std::function<bool(long status)>& wants_body) {
  HttpReply reply;
  HttpResponseHandler handler;
  handler.on_headers = [&](const std::vector<HttpHeader>& headers) { reply.headers = headers; };
  handler.on_response = [&](long status, std::optional<std::uint64_t>) { return wants_body(status); };
  handler.on_body = [&](std::string_view block) {
    // The body never exceeds the limit, so this cannot wrap. With a limit of 10, 8 bytes held and
    // a block of 5, the room is 2: two bytes are added, cut is set and the exchange stops. A body
    // of exactly 10 bytes leaves cut false.
    std::size_t room = body_limit - reply.body.size();
    if (block.size() > room) {
      reply.body.append(block.substr(0, room));
      reply.cut = true;
      return false;
    }
    reply.body.append(block);
    return true;
  };
  HttpOutcome outcome = client.send(request, handler);
  reply.status = outcome.status;
  reply.error = std::move(outcome.error);
  return reply;
}

}  // namespace velmarind
