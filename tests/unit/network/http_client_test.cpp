/*
 * Checks CurlHttpClient directly against loopback servers: what its handler receives and what
 * outcome send returns. A test scripts a server, passes a request with a handler to send, then
 * compares the outcome with what the handler recorded. Status and failure are separate results: a
 * status of 0 means no response head arrived, while a real status can still come with a failure if
 * the body breaks off. A handler that stops early is not a failure.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "platform/http_client.hpp"
#include "support/loopback_http_server.hpp"

namespace velmarind {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

// Keeps every handler call in order instead of just the latest, so a test can tell that
// on_response ran exactly once and that no redirect came through.
struct Seen {
  std::vector<long> statuses;
  std::vector<std::optional<std::uint64_t>> lengths;
  std::vector<std::string> blocks;
  // Joins the blocks, because how a body is divided among on_body calls depends on the transport
  // and is not something to compare.
  std::string body() const {
    std::string all;
    for (const auto& b : blocks) all += b;
    return all;
  }
};

// The handler refers to seen, which must therefore outlive the send call. With read_body false,
// on_response asks to stop as soon as the head is known, and no block should follow.
HttpResponseHandler recording(Seen& seen, bool read_body = true) {
  HttpResponseHandler handler;
  handler.on_response = [&seen, read_body](long status, std::optional<std::uint64_t> length) {
    seen.statuses.push_back(status);
    seen.lengths.push_back(length);
    return read_body;
  };
  handler.on_body = [&seen](std::string_view block) {
    seen.blocks.emplace_back(block);
    return true;
  };
  return handler;
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpRequest get(const std::string& target) {
    HttpRequest request;
    request.url = server.url(target);
    return request;
  }
  LoopbackHttpServer server;
  CurlHttpClient client;
};

TEST_F(HttpClientTest, StreamsTheFinalResponseWithItsDeclaredLength) {
  std::string body(300000, 'b');
  auto slow = ScriptedResponse::with_body(200, body, "application/octet-stream");
  // At this size the 300,000 bytes go out as four full blocks and a shorter fifth, so the body has
  // to be put together from several pieces.
  slow.block_bytes = 65536;
  server.always(slow);
  Seen seen;
  HttpOutcome outcome = client.send(get("/model.tar.bz2"), recording(seen));
  EXPECT_FALSE(outcome.failed()) << outcome.error;
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(seen.statuses, std::vector<long>{200});
  EXPECT_EQ(seen.lengths, (std::vector<std::optional<std::uint64_t>>{300000u}));
  EXPECT_EQ(seen.body(), body);

  // Without a length the body runs to the end of the connection.
  auto unsized = ScriptedResponse::with_body(200, "no length given");
  // The handler is then given nullopt, not 0, so an unknown length can be told from an empty body.
  unsized.send_content_length = false;
  server.always(unsized);
  Seen unsized_seen;
  outcome = client.send(get("/"), recording(unsized_seen));
  EXPECT_FALSE(outcome.failed()) << outcome.error;
  EXPECT_EQ(unsized_seen.lengths, (std::vector<std::optional<std::uint64_t>>{std::nullopt}));
  EXPECT_EQ(unsized_seen.body(), "no length given");
}

TEST_F(HttpClientTest, OnlyTheFinalResponseReachesTheHandler) {
  LoopbackHttpServer target;
  target.always(ScriptedResponse::with_body(201, "final"));
  server.always(ScriptedResponse::redirect(302, target.url("/there")));
  Seen followed;
  HttpRequest request = get("/here");
  request.max_redirects = 3;
  HttpOutcome outcome = client.send(request, recording(followed));
  EXPECT_EQ(outcome.status, 201);
  EXPECT_EQ(followed.statuses, std::vector<long>{201});
  EXPECT_EQ(followed.body(), "final");

  // Not following, the redirect is the final response.
  Seen kept;
  // This request leaves max_redirects at its default, which follows nothing. The target's count
  // below stays at 1 from the first exchange.
  outcome = client.send(get("/here"), recording(kept));
  EXPECT_EQ(outcome.status, 302);
  EXPECT_EQ(kept.statuses, std::vector<long>{302});
  EXPECT_EQ(target.request_count(), 1u);
}

// The client has to judge a redirect as libcurl does: by a usable Location on a 3xx status, not by
// a list of familiar codes. If the two disagreed about 300 or 399, say, the handler would be told
// of a response that libcurl then leaves behind.
TEST_F(HttpClientTest, EveryRedirectLibcurlFollowsIsPassedOver) {
  LoopbackHttpServer target;
  target.always(ScriptedResponse::with_body(404, "missing"));
  struct Case {
    int status;
    std::string location;  // relative to the target server; blank: not followed
    long final_status;
    std::string body;
  } cases[] = {
      {301, "/there", 404, "missing"}, {303, "/there", 404, "missing"}, {300, "/there", 404, "missing"},
      {304, "/there", 404, "missing"}, {305, "/there", 404, "missing"}, {399, "/there", 404, "missing"},
      // A blank Location is ignored: the redirect itself is the final response.
      {301, "", 301, "moved"},         {302, " ", 302, "moved"},
  };
  for (const auto& c : cases) {
    // A location starting with a slash is turned into a full address on the target server; an
    // empty or blank one is sent as it stands.
    auto redirect = ScriptedResponse::redirect(c.status, c.location.find('/') == 0 ? target.url(c.location) : c.location);
    // Gives the redirect a body of its own, so the comparison below shows whether it leaked into
    // the final one or, where nothing is followed, was delivered.
    redirect.body = "moved";
    server.always(redirect);
    Seen seen;
    HttpRequest request = get("/here");
    request.max_redirects = 3;
    HttpOutcome outcome = client.send(request, recording(seen));
    EXPECT_FALSE(outcome.failed()) << c.status << ": " << outcome.error;
    EXPECT_EQ(outcome.status, c.final_status) << c.status;
    EXPECT_EQ(seen.statuses, std::vector<long>{c.final_status}) << c.status;
    EXPECT_EQ(seen.body(), c.body) << c.status;
  }
}

TEST_F(HttpClientTest, AHandlerThatStopsEndsTheExchangeWithoutAFailure) {
  auto endless = ScriptedResponse::with_body(200, std::string(1000, 'x'));
  // No timeout is set on these requests, so send can return only because the handler's false ends
  // the exchange.
  endless.stall_after = 10;  // the rest would never come
  server.always(endless);
  Seen seen;
  HttpOutcome outcome = client.send(get("/"), recording(seen, /*read_body=*/false));
  EXPECT_FALSE(outcome.failed()) << outcome.error;
  EXPECT_EQ(outcome.status, 200);
  EXPECT_TRUE(seen.blocks.empty());

  // Stops at the other possible point, after the head has been accepted and a first block has
  // arrived.
  HttpResponseHandler first_block_only;
  first_block_only.on_response = [](long, std::optional<std::uint64_t>) { return true; };
  first_block_only.on_body = [](std::string_view) { return false; };
  outcome = client.send(get("/"), first_block_only);
  EXPECT_FALSE(outcome.failed()) << outcome.error;
}

TEST_F(HttpClientTest, TimeOutBeforeAndAfterTheResponseHead) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto silent = ScriptedResponse::with_body(200, "late");
  silent.before_send = [released] { released.wait(); };
  server.always(silent);
  HttpRequest request = get("/");
  // The same request, and so the same 200 ms limit, serves both halves of the test.
  request.timeout = std::chrono::milliseconds(200);
  Seen none;
  HttpOutcome no_reply = client.send(request, recording(none));
  // Lets the server's held callback return before the next response is scripted.
  release.set_value();
  EXPECT_EQ(no_reply.status, 0);
  EXPECT_TRUE(no_reply.failed());
  EXPECT_TRUE(none.statuses.empty());

  auto stalled = ScriptedResponse::with_body(200, std::string(100, 'x'));
  stalled.stall_after = 10;
  server.always(stalled);
  Seen partial;
  HttpOutcome broken = client.send(request, recording(partial));
  EXPECT_EQ(broken.status, 200);
  EXPECT_TRUE(broken.failed());
  // Blocks delivered before the time ran out stay with the handler, so a caller must check
  // failed() before treating what it has as complete.
  EXPECT_EQ(partial.body(), std::string(10, 'x'));
}

// The last entry has no scheme at all and must fail the same way, with status 0 and no body.
TEST_F(HttpClientTest, RefusesSchemesOtherThanHttpWithoutARequest) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "not an address"}) {
    HttpRequest request;
    request.url = url;
    Seen seen;
    HttpOutcome outcome = client.send(request, recording(seen));
    EXPECT_EQ(outcome.status, 0) << url;
    EXPECT_TRUE(outcome.failed()) << url;
    EXPECT_TRUE(seen.blocks.empty()) << url;
  }
}

// A line break inside a name or value would turn one header into two on the wire. A carriage
// return or a line feed is enough by itself, and a zero byte is refused as well. Its case passes
// the length 9 because the string would otherwise end at the zero and become the valid value
// "Token a".
TEST_F(HttpClientTest, RefusesHeaderLinesThatWouldSplitWithoutARequest) {
  const HttpHeader cases[] = {
      {"Authorization", "Token a\r\nX-Injected: 1"},
      {"Authorization", "Token a\nb"},
      {"Authorization", "Token a\rb"},
      {"Authorization", std::string("Token a\0b", 9)},
      {"X-Bad\r\nName", "v"},
  };
  for (const auto& header : cases) {
    HttpRequest request = get("/");
    request.method = "POST";
    request.headers = {header};
    Seen seen;
    HttpOutcome outcome = client.send(request, recording(seen));
    EXPECT_EQ(outcome.status, 0) << header.value;
    EXPECT_TRUE(outcome.failed()) << header.value;
    // The error must not quote the value, since an Authorization header carries a credential and
    // errors may be shown or logged.
    EXPECT_EQ(outcome.error.find("Token"), std::string::npos) << outcome.error;
  }
  EXPECT_EQ(server.request_count(), 0u);
  // A tab is allowed inside a value.
  HttpRequest tabbed = get("/");
  tabbed.headers = {{"X-Tabbed", "a\tb"}};
  Seen seen;
  EXPECT_FALSE(client.send(tabbed, recording(seen)).failed());
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("X-Tabbed"), "a\tb");
}

TEST_F(HttpClientTest, HandlerExceptionsPassThrough) {
  server.always(ScriptedResponse::with_body(200, "body"));
  HttpResponseHandler throwing;
  // The exception must leave send with its own type, not be turned into a failed outcome.
  throwing.on_response = [](long, std::optional<std::uint64_t>) -> bool { throw std::runtime_error("handler broke"); };
  EXPECT_THROW(client.send(get("/"), throwing), std::runtime_error);
}

}  // namespace
}  // namespace velmarind
