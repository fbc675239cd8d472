#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "unit/network/network_fixture.hpp"

namespace velmarind {
namespace {

using testing::closed_loopback_port;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::rejects_with;
using testing::resolves_with;
using testing::ScriptedResponse;

class FetchWebsiteTest : public testing::NetworkCommandsTest {};

constexpr std::size_t kPageLimit = 3000000;
const std::string kNotUtf8 = "Could not read the page: stream did not contain valid UTF-8";

TEST_F(FetchWebsiteTest, OnlyLowerCaseHttpAndHttpsAreAcceptedAndNothingIsSentOtherwise) {
  const std::string rest = "127.0.0.1:" + std::to_string(server.port()) + "/";
  for (const std::string& url : {"HTTP://" + rest, "Https://" + rest, " http://" + rest, "\thttps://" + rest,
                                 "ftp://" + rest, std::string("file:///etc/hostname"), rest, std::string("")}) {
    EXPECT_TRUE(rejects_with(fetch(url), "Website address must start with https://")) << url;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(FetchWebsiteTest, PlainHttpPageIsReturnedAsReceivedWithTheImportHeaders) {
  const std::string page = "<!doctype html><p>caf\xC3\xA9 &amp; cr\xC3\xA8me</p>\r\n  ";
  server.always(ScriptedResponse::with_body(200, page, "text/html; charset=iso-8859-1"));
  EXPECT_TRUE(resolves_with(fetch(server.url("/docs/page?id=7&x=%20")), page));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/docs/page?id=7&x=%20");
  EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ParlivoAI-KnowledgeImport");
  EXPECT_EQ(requests[0].header("Accept"), "text/html,application/xhtml+xml");
  auto names = requests[0].header_names();
  auto user_agent = std::find(names.begin(), names.end(), "User-Agent");
  auto accept = std::find(names.begin(), names.end(), "Accept");
  EXPECT_LT(user_agent, accept) << requests[0].head;
  EXPECT_EQ(std::count(names.begin(), names.end(), "Accept"), 1) << requests[0].head;
}

TEST_F(FetchWebsiteTest, StatusesFromFourHundredUpReject) {
  for (int status : {400, 404, 410, 500, 503}) {
    server.always(ScriptedResponse::with_body(status, "<html>gone</html>"));
    EXPECT_TRUE(rejects_with(fetch(server.url("/")), "The website returned HTTP " + std::to_string(status) + "."));
  }
  server.always(ScriptedResponse::with_body(399, "odd but fine"));
  EXPECT_TRUE(resolves_with(fetch(server.url("/")), "odd but fine"));
}

TEST_F(FetchWebsiteTest, PagesAreCutAtThreeMillionBytesOnACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::string name;
    std::string page;
    std::string text;
  } cases[] = {
      {"ascii over the cap", std::string(5000000, 'a'), std::string(kPageLimit, 'a')},
      {"exactly the cap", std::string(kPageLimit - 3, 'a') + euro, std::string(kPageLimit - 3, 'a') + euro},
      {"cut after the first byte of three", std::string(kPageLimit - 1, 'a') + euro + "tail",
       std::string(kPageLimit - 1, 'a')},
      {"cut after the second byte of three", std::string(kPageLimit - 2, 'a') + euro + "tail",
       std::string(kPageLimit - 2, 'a')},
      {"cut after the third byte of four", std::string(kPageLimit - 3, 'a') + emoji + "tail",
       std::string(kPageLimit - 3, 'a')},
      {"character ends at the cut", std::string(kPageLimit - 4, 'a') + emoji + "tail",
       std::string(kPageLimit - 4, 'a') + emoji},
  };
  for (const auto& c : cases) {
    server.always(ScriptedResponse::with_body(200, c.page, "text/html"));
    EXPECT_TRUE(resolves_with(fetch(server.url("/big")), c.text)) << c.name;
  }
  // Sent in small blocks, the cut is the same.
  auto blocks = ScriptedResponse::with_body(200, std::string(kPageLimit - 1, 'a') + euro, "text/html");
  blocks.block_bytes = 7001;
  server.always(blocks);
  EXPECT_TRUE(resolves_with(fetch(server.url("/blocks")), std::string(kPageLimit - 1, 'a')));
}

TEST_F(FetchWebsiteTest, BytesThatAreNotUtf8Reject) {
  struct Case {
    std::string name;
    std::string page;
  } cases[] = {
      {"latin-1 page", "<p>caf\xE9 cr\xE8me br\xFB" "l\xE9" "e</p>"},
      {"page ending inside a character", "<p>price 5 \xE2\x82"},
      {"overlong form", "<p>\xC0\xAF</p>"},
      {"invalid byte before the cut of a long page", "\xFF" + std::string(kPageLimit + 10, 'a')},
  };
  for (const auto& c : cases) {
    server.always(ScriptedResponse::with_body(200, c.page, "text/html"));
    EXPECT_TRUE(rejects_with(fetch(server.url("/")), kNotUtf8)) << c.name;
  }
}

TEST_F(FetchWebsiteTest, EmptyPageResolvesWithTheEmptyText) {
  server.always(ScriptedResponse::with_body(200, "", "text/html"));
  EXPECT_TRUE(resolves_with(fetch(server.url("/empty")), ""));
  ScriptedResponse no_content;
  no_content.status = 204;
  server.always(no_content);
  EXPECT_TRUE(resolves_with(fetch(server.url("/none")), ""));
}

TEST_F(FetchWebsiteTest, FollowsUpToTenRedirectsOverHttpOnly) {
  LoopbackHttpServer other;
  other.always(ScriptedResponse::with_body(200, "<p>moved here</p>", "text/html"));
  // /hop/N redirects N more times, then to the other server.
  server.set_handler([&](const RecordedRequest& request) {
    int left = std::stoi(request.target.substr(5));
    if (left == 0) return ScriptedResponse::redirect(308, other.url("/final"));
    return ScriptedResponse::redirect(left % 2 ? 302 : 301, "/hop/" + std::to_string(left - 1));
  });
  EXPECT_TRUE(resolves_with(fetch(server.url("/hop/9")), "<p>moved here</p>"));  // 10 redirects
  EXPECT_EQ(other.request_count(), 1u);
  Reply too_many = fetch(server.url("/hop/10"));
  ASSERT_FALSE(too_many.ok());
  EXPECT_TRUE(too_many.error().starts_with("Could not reach the website: ")) << too_many.error();
  EXPECT_EQ(other.request_count(), 1u);

  for (const std::string& target : {std::string("file:///etc/hostname"), "ftp://127.0.0.1:" + std::to_string(other.port()) + "/"}) {
    server.always(ScriptedResponse::redirect(302, target));
    Reply refused = fetch(server.url("/"));
    ASSERT_FALSE(refused.ok()) << target;
    EXPECT_TRUE(refused.error().starts_with("Could not reach the website: ")) << refused.error();
  }
  EXPECT_EQ(other.request_count(), 1u);

  other.always(ScriptedResponse::with_body(404, "missing"));
  server.always(ScriptedResponse::redirect(301, other.url("/gone")));
  EXPECT_TRUE(rejects_with(fetch(server.url("/")), "The website returned HTTP 404."));
}

TEST_F(FetchWebsiteTest, NetworkFailures) {
  Reply unreachable = fetch("http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach the website: ")) << unreachable.error();
  EXPECT_GT(unreachable.error().size(), std::string("Could not reach the website: ").size());

  auto broken = ScriptedResponse::with_body(200, std::string(1000, 'a'), "text/html");
  broken.close_after = 100;
  server.always(broken);
  Reply cut_short = fetch(server.url("/"));
  ASSERT_FALSE(cut_short.ok());
  EXPECT_TRUE(cut_short.error().starts_with("Could not read the page: ")) << cut_short.error();
}

TEST_F(FetchWebsiteTest, ReplyArrivesAfterALaterQuickCommand) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = ScriptedResponse::with_body(200, "<p>slow page</p>", "text/html");
  held.before_send = [released] { released.wait(); };
  server.always(held);

  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> fetched;
  core.dispatcher->dispatch_or_refuse(
      Invocation{"fetch_website", Json{{"url", server.url("/slow")}}, WindowLabel::kMain}, [&](Reply reply) {
        std::lock_guard lock(mutex);
        order.push_back(reply.ok() ? reply->get<std::string>() : reply.error());
        fetched.set_value();
      });
  // The request is on the wire and held by the server.
  for (int i = 0; i < 3000 && server.request_count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(server.request_count(), 1u);

  Reply quick = core.invoke("get_api_key");
  EXPECT_TRUE(quick.ok()) << quick.error();
  {
    std::lock_guard lock(mutex);
    order.push_back("get_api_key");
  }
  release.set_value();
  fetched.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"get_api_key", "<p>slow page</p>"}));
}

}  // namespace
}  // namespace velmarind
