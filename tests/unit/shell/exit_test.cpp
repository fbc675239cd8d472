// Ending the program while network commands wait on a server that never
// answers: nothing waits for the 20 s time-out, and every request is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "shell/dispatcher.hpp"
#include "support/host_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_dir.hpp"

namespace velmarind {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

TEST(HostExit, EndOfInputDuringStalledPageDownloadsCancelsThemAndAnswersEveryRequest) {
  LoopbackHttpServer server;
  ScriptedResponse stalled;
  stalled.delay = 5min;  // accepted, never answered
  server.always(stalled);
  TempDir home;
  HostProcess host(home.str());
  ASSERT_TRUE(host.read_line()) << host.stderr_text();

  constexpr int kRequests = 10;  // more than the pool's 8 threads: two wait in its queue
  for (int id = 1; id <= kRequests; ++id) {
    host.send_line(Json{{"id", id}, {"cmd", "fetch_website"}, {"args", {{"url", server.url("/page")}}}}.dump());
  }
  for (int i = 0; i < 3000 && server.request_count() < 8; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.request_count(), 8u);

  const auto closing = std::chrono::steady_clock::now();
  EXPECT_EQ(host.finish(), 0) << host.stderr_text();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
  std::printf("[ timing ] end of input to exit during 8 stalled downloads: %lld ms\n",
              static_cast<long long>(took.count()));

  std::map<std::string, int> answers;
  for (auto line = host.read_line(5s); line; line = host.read_line(5s)) {
    if (line->contains("id")) answers[line->contains("err") ? (*line)["err"].get<std::string>() : "ok"]++;
  }
  EXPECT_EQ(answers, (std::map<std::string, int>{{"Could not reach the website: the transfer was cancelled", 8},
                                                 {kClosingText, 2}}));
  server.stop();
}

}  // namespace
}  // namespace velmarind
