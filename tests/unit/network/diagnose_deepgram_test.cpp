/*
 * Runs the speech key diagnosis against a loopback server and checks both the request it sends and
 * the text it returns. A stored key is read from the keyring, trimmed and sent with a short silent
 * recording; the HTTP status then decides between "OK" and a line with the status and a detail
 * taken from the body. Problems with the key reject the command before anything is sent, while a
 * failed connection still resolves, with a "Network error: " text. Each test sets the server's
 * reply first, since it holds for all requests until replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/network/network_fixture.hpp"

namespace velmarind {
namespace {

using testing::closed_loopback_port;
using testing::LoopbackHttpServer;
using testing::resolves_with;
using testing::rejects_with;
using testing::ScriptedResponse;

class DiagnoseDeepgramTest : public testing::NetworkCommandsTest {};

std::ptrdiff_t position_of(const std::vector<std::string>& names, const std::string& name) {
  // A name that is not in the list gives the list's size, so a missing Authorization header would
  // fail the order check below instead of passing it.
  return std::find(names.begin(), names.end(), name) - names.begin();
}

TEST_F(DiagnoseDeepgramTest, PostsOneSecondOfSilenceWithTheTrimmedKeyAndTheRawQuery) {
  // Blanks of every kind around the key, including U+3000, are trimmed; the middle is kept.
  save_speech_key(" \t\xE3\x80\x80key 123\n");
  server.always(ScriptedResponse::with_body(200, "{\"metadata\":{}}", "application/json"));
  // The percent escapes must arrive exactly as given; encoding them again would turn %C3 into
  // %25C3. The empty query still leaves the question mark in the target.
  const std::string queries[] = {
      "model=nova-3&language=en&encoding=linear16&sample_rate=16000&keyterm=caf%C3%A9&keyterm=A%2BB",
      "",
  };
  for (const std::string& query : queries) {
    EXPECT_TRUE(resolves_with(diagnose(query), "OK")) << query;
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/listen?" + queries[i]);
    EXPECT_EQ(request.header("Authorization"), "Token key 123");
    EXPECT_EQ(request.header("Content-Type"), "audio/l16;rate=16000;channels=1");
    auto names = request.header_names();
    EXPECT_LT(position_of(names, "Authorization"), position_of(names, "Content-Type")) << request.head;
    // libcurl can add an Expect header to larger POST bodies and then wait for an interim reply,
    // so its absence is checked.
    EXPECT_FALSE(request.header("Expect")) << request.head;
    // One second at 16,000 samples of 2 bytes each on one channel is 32,000 zero bytes.
    EXPECT_EQ(request.body, std::string(32000, '\0'));
  }
}

TEST_F(DiagnoseDeepgramTest, EveryFinalStatusBelow400IsOkAndNoRedirectIsFollowed) {
  save_speech_key("k");
  LoopbackHttpServer elsewhere;
  for (int status : {200, 201, 204, 299, 301, 302, 307, 308, 399}) {
    // The target is a second server that only counts requests, so a followed redirect would show
    // up there even if the reply were still "OK".
    auto response = ScriptedResponse::redirect(status, elsewhere.url("/v1/listen?stolen"));
    response.body = "{\"err_msg\":\"ignored\"}";
    server.always(response);
    EXPECT_TRUE(resolves_with(diagnose("q=1"), "OK")) << status;
  }
  // The key never leaves the service's host.
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(DiagnoseDeepgramTest, FailureDetailTable) {
  save_speech_key("k");
  const std::string html = "<html>" + std::string(4987, 'x') + "</html>";  // 5,000 characters
  std::string e_acute_300;
  // Each of these characters takes two bytes, so a cut after 200 bytes would keep only 100 of
  // them; the expected text keeps 200.
  for (int i = 0; i < 300; ++i) e_acute_300 += "\xC3\xA9";
  std::string e_acute_200;
  for (int i = 0; i < 200; ++i) e_acute_200 += "\xC3\xA9";
  const std::string long_message(300, 'm');
  // The detail is err_msg if present, else message, and is used whole if it is a string. In all
  // other cases it is the body's first 200 characters. Replacing an invalid byte counts as one of
  // them, which leaves room for 199 letters in that case.
  struct Case {
    int status;
    std::string body;
    std::string diagnosis;
  } cases[] = {
      {401, R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials.","request_id":"r1"})",
       "HTTP 401: Invalid credentials."},
      {401, R"({"message":"from message","err_msg":"from err_msg"})", "HTTP 401: from err_msg"},
      {403, R"({"message":"Insufficient permissions."})", "HTTP 403: Insufficient permissions."},
      // A candidate that is not a string: the body itself, even with a string "message".
      {400, R"({"err_msg":7,"message":"text"})", R"(HTTP 400: {"err_msg":7,"message":"text"})"},
      {400, R"({"err_msg":null})", R"(HTTP 400: {"err_msg":null})"},
      // A string candidate is used whole, however long.
      {400, "{\"err_msg\":\"" + long_message + "\"}", "HTTP 400: " + long_message},
      // Not an object, or not JSON at all.
      {400, R"([{"err_msg":"inside an array"}])", R"(HTTP 400: [{"err_msg":"inside an array"}])"},
      {400, R"({"err_msg":"a"} and more)", R"(HTTP 400: {"err_msg":"a"} and more)"},
      {502, html, "HTTP 502: " + html.substr(0, 200)},
      // Characters, not bytes; invalid bytes become U+FFFD first.
      {500, e_acute_300, "HTTP 500: " + e_acute_200},
      {500, "\xFF" + std::string(300, 'a'), "HTTP 500: \xEF\xBF\xBD" + std::string(199, 'a')},
      {500, "", "HTTP 500: "},
      {404, "Not Found", "HTTP 404: Not Found"},
  };
  for (const auto& c : cases) {
    server.always(ScriptedResponse::with_body(c.status, c.body));
    EXPECT_TRUE(resolves_with(diagnose("model=nova-3"), c.diagnosis)) << c.status << " " << c.body.substr(0, 80);
  }
}

TEST_F(DiagnoseDeepgramTest, ErrorBodyOverTenMebibytesGivesAnEmptyDetail) {
  save_speech_key("k");
  // A body of exactly this size is still read and cut to 200 characters. One byte more drops the
  // whole detail, not just the excess, while the status is still reported.
  const std::size_t limit = 10485760;
  server.always(ScriptedResponse::with_body(400, std::string(limit, 'x')));
  EXPECT_TRUE(resolves_with(diagnose(""), "HTTP 400: " + std::string(200, 'x')));
  server.always(ScriptedResponse::with_body(400, std::string(limit + 1, 'x')));
  EXPECT_TRUE(resolves_with(diagnose(""), "HTTP 400: "));
  // A body that breaks off counts as empty as well.
  auto broken = ScriptedResponse::with_body(401, R"({"err_msg":"Invalid credentials."})");
  broken.close_after = 5;
  server.always(broken);
  EXPECT_TRUE(resolves_with(diagnose(""), "HTTP 401: "));
}

TEST_F(DiagnoseDeepgramTest, KeyProblemsRejectBeforeAnyRequest) {
  struct Case {
    std::optional<std::string> stored;  // nullopt: nothing stored
    std::optional<std::string> keyring_failure;
    std::string rejection;
  } cases[] = {
      {std::nullopt, std::nullopt, "No Deepgram key is saved."},
      {std::string(" \t\r\n\xE2\x80\x83"), std::nullopt, "No Deepgram key is saved."},
      {std::string(""), std::nullopt, "No Deepgram key is saved."},
      {std::string("caf\xE9"), std::nullopt, "The saved API key is not valid UTF-8."},
      {std::nullopt, std::string("The system keyring is locked."), "The system keyring is locked."},
  };
  for (const auto& c : cases) {
    // Removing the key first keeps one case's key from reaching the next, so nullopt really means
    // that nothing is stored.
    ASSERT_TRUE(keyring.remove(kDeepgramKeyTarget).ok());
    if (c.stored) save_speech_key(*c.stored);
    // Armed last, after the removal and the saving, so that the failure hits the read made by the
    // diagnosis and not the test's own preparation.
    if (c.keyring_failure) keyring.fail_next(*c.keyring_failure);
    EXPECT_TRUE(rejects_with(diagnose("model=nova-3"), c.rejection));
  }
  // Only the speech key counts.
  ASSERT_TRUE(keyring.remove(kDeepgramKeyTarget).ok());
  ASSERT_TRUE(keyring.write(kApiKeyTarget, "chat-key").ok());
  EXPECT_TRUE(rejects_with(diagnose(""), "No Deepgram key is saved."));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(DiagnoseDeepgramTest, AKeyWithALineBreakInsideIsNeverSent) {
  // Sent as it is, the line break would end the Authorization header and start a second one. The
  // break is inside the key, so trimming does not remove it.
  save_speech_key("dg-key\r\nX-Injected: 1");
  Reply reply = diagnose("model=nova-3");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->get<std::string>().starts_with("Network error: ")) << reply->dump();
  // The reply text may be shown or logged, so it must not repeat any part of the key.
  EXPECT_EQ(reply->get<std::string>().find("dg-key"), std::string::npos) << reply->dump();
  EXPECT_EQ(server.request_count(), 0u);
}

// Points the service address at a loopback port where nothing listens, so connecting fails at once
// without leaving the machine.
class UnreachableSpeechServiceTest : public testing::NetworkCommandsTest {
 protected:
  UnreachableSpeechServiceTest()
      : NetworkCommandsTest("http://127.0.0.1:" + std::to_string(closed_loopback_port())) {}
};

TEST_F(UnreachableSpeechServiceTest, NoReplyResolvesWithTheClientsText) {
  save_speech_key("k");
  Reply reply = diagnose("model=nova-3");
  ASSERT_TRUE(reply.ok()) << reply.error();
  const std::string text = reply->get<std::string>();
  EXPECT_TRUE(text.starts_with("Network error: ")) << text;
  // The client's own wording varies, so it is only required that some text follows the prefix.
  EXPECT_GT(text.size(), std::string("Network error: ").size());
}

}  // namespace
}  // namespace velmarind
