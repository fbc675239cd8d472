/*
 * Drives the fetch_website command from end to end against a loopback HTTP server and checks the
 * text or the error it ends with. A test scripts the server's answer, calls fetch, and compares
 * the reply through resolves_with or rejects_with, which match the whole text. Where the transport
 * supplies the detail of an error, the tests compare its fixed beginning instead. A script set
 * with always stays until it is replaced, so one server can serve the cases of a table in turn,
 * and request counts show whether a refused address was contacted.
 */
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

// Counted in bytes as received, before any conversion to UTF-8, so the returned text can be longer
// than this.
constexpr std::size_t kPageLimit = 3000000;
const std::string kNotUtf8 = "Could not read the page: stream did not contain valid UTF-8";

TEST_F(FetchWebsiteTest, OnlyLowerCaseHttpAndHttpsAreAcceptedAndNothingIsSentOtherwise) {
  // The address itself is valid and points at the running server, so a refusal can only come from
  // how the scheme is written. A leading space or tab counts as part of the address and is not
  // trimmed.
  const std::string rest = "127.0.0.1:" + std::to_string(server.port()) + "/";
  for (const std::string& url : {"HTTP://" + rest, "Https://" + rest, " http://" + rest, "\thttps://" + rest,
                                 "ftp://" + rest, std::string("file:///etc/hostname"), rest, std::string("")}) {
    EXPECT_TRUE(rejects_with(fetch(url), "Website address must start with https://")) << url;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(FetchWebsiteTest, PlainHttpPageIsReturnedAsReceivedWithTheImportHeaders) {
  // The two-byte characters, the &amp; entity and the trailing line break and spaces are all there
  // to show that the page is neither unescaped nor trimmed.
  const std::string page = "<!doctype html><p>caf\xC3\xA9 &amp; cr\xC3\xA8me</p>\r\n  ";
  server.always(ScriptedResponse::with_body(200, page, "text/html; charset=utf-8"));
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
  // If User-Agent were absent, find would return end and this comparison would fail. An absent
  // Accept would slip through here, so the count below is needed as well; it also catches a second
  // Accept, which libcurl sends by default when none is given.
  EXPECT_LT(user_agent, accept) << requests[0].head;
  EXPECT_EQ(std::count(names.begin(), names.end(), "Accept"), 1) << requests[0].head;
}

TEST_F(FetchWebsiteTest, StatusesFromFourHundredUpReject) {
  for (int status : {400, 404, 410, 500, 503}) {
    server.always(ScriptedResponse::with_body(status, "<html>gone</html>"));
    EXPECT_TRUE(rejects_with(fetch(server.url("/")), "The website returned HTTP " + std::to_string(status) + "."));
  }
  // The boundary is the number 400, not the 2xx class: 399 still resolves with its body.
  server.always(ScriptedResponse::with_body(399, "odd but fine"));
  EXPECT_TRUE(resolves_with(fetch(server.url("/")), "odd but fine"));
}

// A character split by the limit is dropped whole. With 2,999,999 letters before a three-byte euro
// sign, the cut leaves one byte of it, and the result is 2,999,999 bytes. With 2,999,996 letters
// before a four-byte emoji, the character ends exactly at 3,000,000 and is kept.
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
  // The limit is no multiple of 7001: 428 blocks make 2,996,428 bytes, so the cut falls inside the
  // next one and has to be found across block boundaries.
  blocks.block_bytes = 7001;
  server.always(blocks);
  EXPECT_TRUE(resolves_with(fetch(server.url("/blocks")), std::string(kPageLimit - 1, 'a')));
}

// Dropping an incomplete character is reserved for pages that were cut. A short page that itself
// ends after two bytes of a three-byte character is refused, and so is a long page whose bad byte
// lies well before the limit.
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

// The page in UTF-16 code units, low byte first unless big_endian.
std::string utf16(std::u16string_view text, bool big_endian = false) {
  std::string bytes;
  for (char16_t unit : text) {
    char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Fixes the order in which declarations count: a byte-order mark, then the Content-Type header,
// then a meta element. The meta text itself stays in the result unchanged, even though the page is
// UTF-8 by then. UTF-16 with no mark and no stated byte order is read low byte first, and
// ISO-8859-1 is read as windows-1252, which is why byte 80 gives a euro sign there.
TEST_F(FetchWebsiteTest, PagesInTheirDeclaredCharacterSetAreConvertedToUtf8) {
  // The literal is split before the 5 because a hex escape takes in every hex digit that follows
  // it; unsplit, it would run on into the 5.
  const std::string cafe = "<p>caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC" "5</p>";
  struct Case {
    std::string name;
    std::string content_type;
    std::string page;
    std::string text;
  } cases[] = {
      {"windows-1252 in the header", "text/html; charset=windows-1252", "<p>caf\xE9 cr\xE8me \x80" "5</p>", cafe},
      {"ISO-8859-1 read as browsers read it", "text/html; charset=ISO-8859-1", "<p>caf\xE9 cr\xE8me \x80" "5</p>", cafe},
      {"quoted label with spaces", "text/html;charset = \"latin1\"", "<p>caf\xE9 cr\xE8me \x80" "5</p>", cafe},
      {"UTF-16 without a byte-order mark", "text/html; charset=utf-16", utf16(u"<p>caf\u00E9 cr\u00E8me \u20AC5</p>"), cafe},
      {"UTF-16BE", "text/html; charset=UTF-16BE", utf16(u"<p>caf\u00E9 cr\u00E8me \u20AC5</p>", true), cafe},
      {"a byte-order mark outweighs the header", "text/html; charset=windows-1252",
       "\xFE\xFF" + utf16(u"<p>caf\u00E9 cr\u00E8me \u20AC5</p>", true), cafe},
      {"meta charset", "text/html",
       "<html><head><meta charset=\"windows-1252\"></head><p>caf\xE9 cr\xE8me \x80" "5</p>",
       "<html><head><meta charset=\"windows-1252\"></head>" + cafe},
      {"meta http-equiv", "text/html",
       "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=iso-8859-15'><p>caf\xE9 cr\xE8me \xA4" "5</p>",
       "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=iso-8859-15'>" + cafe},
      {"the header outweighs meta", "text/html; charset=utf-8", "<meta charset=\"windows-1252\">" + cafe,
       "<meta charset=\"windows-1252\">" + cafe},
      {"meta naming UTF-16 in ASCII bytes means UTF-8", "", "<meta charset=utf-16>" + cafe, "<meta charset=utf-16>" + cafe},
      {"Shift_JIS", "text/html; charset=Shift_JIS", "<p>\x93\xFA\x96\x7B</p>", "<p>\xE6\x97\xA5\xE6\x9C\xAC</p>"},
  };
  for (const auto& c : cases) {
    server.always(ScriptedResponse::with_body(200, c.page, c.content_type));
    EXPECT_TRUE(resolves_with(fetch(server.url("/")), c.text)) << c.name;
  }
}

// The error repeats the character set as the page spelled it. Bytes 00 DC form the code unit DC00,
// the second half of a pair with no first half; their string needs an explicit length because it
// starts with a zero byte. The page with an extra "<" has 17 bytes, so its last code unit is
// incomplete.
TEST_F(FetchWebsiteTest, OnlyWhatCannotBeDecodedIsRefused) {
  struct Case {
    std::string name;
    std::string content_type;
    std::string page;
    std::string error;
  } cases[] = {
      {"a character set iconv does not know", "text/html; charset=x-no-such-set", "<p>hello</p>",
       "Could not read the page: it declares the character set \"x-no-such-set\", which cannot be decoded"},
      {"a lone surrogate in UTF-16", "text/html; charset=utf-16le", utf16(u"<p>") + std::string("\x00\xDC", 2) + utf16(u"</p>"),
       "Could not read the page: the bytes are not valid utf-16le text"},
      {"UTF-16 ending inside a code unit", "text/html; charset=utf-16", utf16(u"<p>x</p>") + "<",
       "Could not read the page: the bytes are not valid utf-16 text"},
      {"declared UTF-8 that is not", "text/html; charset=utf-8", "<p>caf\xE9</p>", kNotUtf8},
  };
  for (const auto& c : cases) {
    server.always(ScriptedResponse::with_body(200, c.page, c.content_type));
    EXPECT_TRUE(rejects_with(fetch(server.url("/")), c.error)) << c.name;
  }
}

TEST_F(FetchWebsiteTest, ADeclaredCharacterSetIsCutAtTheLastWholeCharacter) {
  // A surrogate pair straddles the three-million-byte cut.
  std::u16string text(kPageLimit / 2 - 1, u'a');
  // The 1,499,999 letters fill 2,999,998 bytes, so the limit keeps the first two bytes of the
  // four-byte pair. That half must be dropped rather than reported as invalid UTF-16.
  server.always(ScriptedResponse::with_body(200, utf16(text + u"\U0001F600tail"), "text/html; charset=utf-16le"));
  EXPECT_TRUE(resolves_with(fetch(server.url("/")), std::string(kPageLimit / 2 - 1, 'a')));
  server.always(ScriptedResponse::with_body(200, std::string(kPageLimit + 10, '\xE9'), "text/html; charset=windows-1252"));
  Reply latin = fetch(server.url("/"));
  ASSERT_TRUE(latin.ok()) << latin.error();
  // Each byte E9 becomes the two bytes C3 A9, so 3,000,000 bytes read turn into 6,000,000 bytes of
  // text. A limit applied after conversion would fail here.
  EXPECT_EQ(latin->get<std::string>().size(), 2 * kPageLimit);
}

TEST_F(FetchWebsiteTest, EmptyPageResolvesWithTheEmptyText) {
  server.always(ScriptedResponse::with_body(200, "", "text/html"));
  EXPECT_TRUE(resolves_with(fetch(server.url("/empty")), ""));
  // No body at all is treated like an empty one: the command resolves with empty text instead of
  // rejecting.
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
    // Skips the five characters of "/hop/" to reach the number. Only targets of that form may be
    // requested while this handler is set.
    int left = std::stoi(request.target.substr(5));
    if (left == 0) return ScriptedResponse::redirect(308, other.url("/final"));
    return ScriptedResponse::redirect(left % 2 ? 302 : 301, "/hop/" + std::to_string(left - 1));
  });
  EXPECT_TRUE(resolves_with(fetch(server.url("/hop/9")), "<p>moved here</p>"));  // 10 redirects
  EXPECT_EQ(other.request_count(), 1u);
  // Starting from 9 takes nine hops down to /hop/0 and a tenth to the other server. Starting from
  // 10 needs an eleventh, so the chain is given up before that server is asked again and its count
  // stays at 1.
  Reply too_many = fetch(server.url("/hop/10"));
  ASSERT_FALSE(too_many.ok());
  EXPECT_TRUE(too_many.error().starts_with("Could not reach the website: ")) << too_many.error();
  EXPECT_EQ(other.request_count(), 1u);

  // The first address passes the command's own scheme check, so these cases show that the
  // restriction holds for redirect targets too. The ftp address uses a listening port, which rules
  // out a refused connection as the cause.
  for (const std::string& target : {std::string("file:///etc/hostname"), "ftp://127.0.0.1:" + std::to_string(other.port()) + "/"}) {
    server.always(ScriptedResponse::redirect(302, target));
    Reply refused = fetch(server.url("/"));
    ASSERT_FALSE(refused.ok()) << target;
    EXPECT_TRUE(refused.error().starts_with("Could not reach the website: ")) << refused.error();
  }
  EXPECT_EQ(other.request_count(), 1u);

  // The status that counts is the one at the end of the redirects, not the 301 that led there.
  other.always(ScriptedResponse::with_body(404, "missing"));
  server.always(ScriptedResponse::redirect(301, other.url("/gone")));
  EXPECT_TRUE(rejects_with(fetch(server.url("/")), "The website returned HTTP 404."));
}

TEST_F(FetchWebsiteTest, NetworkFailures) {
  Reply unreachable = fetch("http://127.0.0.1:" + std::to_string(closed_loopback_port()) + "/");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach the website: ")) << unreachable.error();
  // Something must follow the fixed beginning, so that the user learns the cause.
  EXPECT_GT(unreachable.error().size(), std::string("Could not reach the website: ").size());

  auto broken = ScriptedResponse::with_body(200, std::string(1000, 'a'), "text/html");
  // The response has begun when the connection breaks, so the error speaks of reading the page
  // rather than reaching the website. The 100 bytes that did arrive are not returned as a page.
  broken.close_after = 100;
  server.always(broken);
  Reply cut_short = fetch(server.url("/"));
  ASSERT_FALSE(cut_short.ok());
  EXPECT_TRUE(cut_short.error().starts_with("Could not read the page: ")) << cut_short.error();
}

// Shows that a slow fetch does not hold up other commands. The page is held back until get_api_key
// has been answered and noted, which makes the expected order certain instead of a matter of
// timing.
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
  // EXPECT lets the test go on after a failure, so the page is still released and the callback,
  // which refers to local variables here, is still waited for.
  EXPECT_EQ(server.request_count(), 1u);

  Reply quick = core.invoke("get_api_key");
  EXPECT_TRUE(quick.ok()) << quick.error();
  {
    std::lock_guard lock(mutex);
    order.push_back("get_api_key");
  }
  // Must come after the push above; released earlier, the page could be recorded first.
  release.set_value();
  fetched.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"get_api_key", "<p>slow page</p>"}));
}

}  // namespace
}  // namespace velmarind
