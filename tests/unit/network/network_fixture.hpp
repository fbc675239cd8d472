/*
 * Connects a test core to a loopback HTTP server, a keyring held in memory and the real curl
 * client, so that commands run through their normal dispatch without leaving the machine. Tests
 * script the server, call a command through a helper, and judge the Reply with the two assertion
 * functions at the end.
 */
#pragma once
// A core whose network commands reach a loopback server, with keys in memory.
#include <gtest/gtest.h>

#include "platform/http_client.hpp"
#include "platform/keyring.hpp"
#include "support/core_fixture.hpp"
#include "support/loopback_http_server.hpp"

namespace velmarind::testing {

inline AppConfig speech_service_at(const std::string& base) {
  AppConfig config;
  config.speech_api_base = base;
  return config;
}

class NetworkCommandsTest : public ::testing::Test {
 protected:
  // With no address given, the speech service is the fixture's own server. Reading base_url here
  // relies on server being declared, and so constructed, before core.
  explicit NetworkCommandsTest(std::string speech_base = {})
      : core(speech_service_at(speech_base.empty() ? server.base_url() : speech_base)) {
    // The app only borrows these pointers; the fixture owns both objects, which have to outlive
    // the core.
    core.app->keyring = &keyring;
    core.app->http = &http;
  }

  Reply diagnose(const std::string& query) { return core.invoke("diagnose_deepgram", Json{{"query", query}}); }
  Reply fetch(const std::string& url) { return core.invoke("fetch_website", Json{{"url", url}}); }
  // A failed ASSERT leaves just this helper, and the calling test carries on.
  void save_speech_key(const std::string& key) { ASSERT_TRUE(keyring.write(kDeepgramKeyTarget, key).ok()); }

  // Declared before the core: its worker pool is joined first.
  LoopbackHttpServer server;
  MemoryKeyring keyring;
  CurlHttpClient http;
  CoreFixture core;
};

// The text a command resolved with, or a failure naming what it rejected with.
inline ::testing::AssertionResult resolves_with(const Reply& reply, const std::string& expected) {
  if (!reply.ok()) return ::testing::AssertionFailure() << "rejected with \"" << reply.error() << "\"";
  if (!reply->is_string()) return ::testing::AssertionFailure() << "resolved with " << reply->dump();
  const auto& text = reply->get_ref<const std::string&>();
  if (text == expected) return ::testing::AssertionSuccess();
  // Pages can run to megabytes, so the message shows 300 bytes of each text; the sizes reveal a
  // difference further along.
  return ::testing::AssertionFailure() << "resolved with \"" << text.substr(0, 300) << "\" (" << text.size()
                                       << " bytes), expected \"" << expected.substr(0, 300) << "\" ("
                                       << expected.size() << " bytes)";
}

inline ::testing::AssertionResult rejects_with(const Reply& reply, const std::string& expected) {
  if (reply.ok()) return ::testing::AssertionFailure() << "resolved with " << reply->dump().substr(0, 300);
  if (reply.error() == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rejected with \"" << reply.error() << "\", expected \"" << expected << "\"";
}

}  // namespace velmarind::testing
