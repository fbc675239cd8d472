// Ending the program while work is in flight: network commands waiting on a
// server that never answers, a model being hashed. Nothing waits for it, and
// every request is answered.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "local_asr/model_download.hpp"
#include "local_asr/model_folder.hpp"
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

// Bytes the process has read so far, or -1.
long long bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    long long value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return -1;
}

// An installed model whose encoder changed since it was verified (the record
// keeps no stamp of it), so only hashing all of its 64 GiB can tell; the file
// is sparse and takes no room on disk.
void put_model_needing_a_long_hash(const std::filesystem::path& data_home) {
  const auto model = data_home / "com.halvyn.velmarind" / "models" / std::string(kLocalModelName);
  std::filesystem::create_directories(model);
  Json files = Json::array();
  for (std::string_view name : REQUIRED_MODEL_FILES) {
    std::ofstream(model / name) << "x";
    files.push_back(Json{{"name", name}, {"size", 1u}, {"sha256", std::string(64, '0')}});
  }
  constexpr std::uint64_t kEncoderSize = std::uint64_t{64} << 30;
  std::filesystem::resize_file(model / REQUIRED_MODEL_FILES[0], kEncoderSize);
  files[0]["size"] = kEncoderSize;
  std::ofstream(model / kModelRecordFileName) << Json{{"files", files}}.dump();
}

TEST(HostExit, EndOfInputDuringAModelHashGivesTheHashingUp) {
  struct Case {
    const char* command;
    const char* what;
  } cases[] = {
      {"start_local_transcription", "the recognizer's start"},
      {"download_local_asr_model", "the download's check of the installed model"},
  };
  for (const auto& c : cases) {
    TempDir home;
    put_model_needing_a_long_hash(home.path());
    HostProcess host(home.str(), {"--set", "model_archive_url=http://127.0.0.1:1/model.tar.bz2"});
    ASSERT_TRUE(host.read_line()) << host.stderr_text();
    host.send_line(Json{{"id", 1}, {"cmd", c.command}, {"args", Json::object()}}.dump());
    constexpr long long kHashing = 256ll << 20;  // read by the hashing alone
    for (int i = 0; i < 6000 && bytes_read(host.pid()) < kHashing; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(bytes_read(host.pid()), kHashing) << c.what;

    // A host still there after 30 s is ended, so that the test ends too.
    std::promise<void> left;
    std::thread watchdog([pid = host.pid(), ended = left.get_future()] {
      if (ended.wait_for(30s) == std::future_status::timeout) kill(pid, SIGKILL);
    });
    const auto closing = std::chrono::steady_clock::now();
    const int status = host.finish();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
    left.set_value();
    watchdog.join();
    std::printf("[ timing ] end of input to exit during %s's hashing: %lld ms\n", c.what,
                static_cast<long long>(took.count()));
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_LT(took, 10s) << c.what;

    std::vector<Json> lines;
    for (auto line = host.read_line(5s); line; line = host.read_line(5s)) lines.push_back(*line);
    if (lines.empty()) {
      ADD_FAILURE() << c.what << ": no reply";
      continue;
    }
    if (std::string(c.command) == "start_local_transcription") {
      EXPECT_EQ(lines[0], Json({{"id", 1}, {"err", kClosingText}}));
    } else {
      EXPECT_EQ(lines[0], Json({{"id", 1}, {"ok", nullptr}}));
    }
    // The install was never begun: no status at all.
    EXPECT_EQ(lines.size(), 1u) << lines.back().dump();
  }
}

}  // namespace
}  // namespace velmarind
