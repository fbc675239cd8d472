// A hard crash in the middle of a call: velmarind-host is killed with SIGKILL
// at random moments while it saves transcript segments, and while it installs
// a model. What was acknowledged must be on disk, the database must open
// cleanly, the next start must close the call left open, and an earlier
// model must stay intact and usable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/clock.hpp"
#include "local_asr/local_asr_engine.hpp"
#include "local_asr/model_download.hpp"
#include "local_asr/model_folder.hpp"
#include "local_asr/sherpa_recognizer.hpp"
#include "platform/http_client.hpp"
#include "shell/app_handle.hpp"
#include "support/host_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "unit/local_asr/model_archive.hpp"

namespace velmarind {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HostProcess;

std::mt19937 seeded_random(const char* what) {
  const unsigned seed = std::random_device{}();
  std::cout << what << ": random seed " << seed << "\n";
  return std::mt19937(seed);
}

// Kills the host after `delay` unless cancelled first.
class KillTimer {
 public:
  KillTimer(pid_t pid, std::chrono::milliseconds delay)
      : thread_([this, pid, delay] {
          const auto until = std::chrono::steady_clock::now() + delay;
          while (!cancelled_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
          if (!cancelled_) ::kill(pid, SIGKILL);
        }) {}
  ~KillTimer() {
    cancelled_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

std::string integrity_check(const fs::path& database) {
  sqlite3* db = nullptr;
  std::string result = "could not open";
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

Json find_call(HostProcess& host, std::int64_t id) {
  Json calls = host.call("list_all_calls")["ok"];
  for (const Json& call : calls)
    if (call["id"] == id) return call;
  return Json();
}

TEST(HardKill, AcknowledgedSegmentsSurviveAndTheOpenCallIsClosed) {
  constexpr int kRuns = 30;
  // Two speakers at a segment every 20 ms each: far above the live rate, so a
  // kill lands inside a save as often as between saves.
  constexpr auto kPace = 10ms;
  auto random = seeded_random("segments");
  std::uniform_int_distribution<int> kill_after_ms(20, 700);

  testing::TempDir home;
  const fs::path database = home.path() / "com.halvyn.velmarind" / "velmarind.sqlite";
  std::size_t acknowledged_total = 0, found_total = 0, extra_total = 0;
  std::optional<std::int64_t> open_call;
  std::set<std::string> acknowledged;

  auto check_previous_run = [&](HostProcess& host) {
    if (!open_call) return;
    Json call = find_call(host, *open_call);
    ASSERT_TRUE(call.is_object()) << "call " << *open_call << " is gone";
    EXPECT_FALSE(call["ended_at"].is_null()) << "the start did not close call " << *open_call;
    std::set<std::string> stored;
    const Json segments = host.call("list_transcript_segments", {{"callId", *open_call}})["ok"];
    for (const Json& segment : segments) stored.insert(segment["text"].get<std::string>());
    for (const std::string& text : acknowledged) {
      EXPECT_TRUE(stored.count(text)) << "acknowledged segment lost: " << text;
      found_total += stored.count(text);
    }
    extra_total += stored.size() - std::min(stored.size(), acknowledged.size());
  };

  for (int run = 0; run < kRuns; ++run) {
    HostProcess host(home.str());
    check_previous_run(host);
    if (::testing::Test::HasFailure()) return;
    Json created = host.call("create_random_call", {{"mode", "sales"}});
    ASSERT_TRUE(created.contains("ok")) << created.dump();
    open_call = created["ok"]["id"].get<std::int64_t>();
    acknowledged.clear();

    KillTimer timer(host.pid(), std::chrono::milliseconds(kill_after_ms(random)));
    try {
      for (int n = 0;; ++n) {
        const std::string text = "run " + std::to_string(run) + " segment " + std::to_string(n);
        Json reply = host.call("save_transcript_segment", {{"callId", *open_call},
                                                           {"speaker", n % 2 ? "Agent" : "Customer"},
                                                           {"timestampMs", n * 10},
                                                           {"text", text}});
        ASSERT_TRUE(reply.contains("ok")) << reply.dump();
        acknowledged.insert(text);
        std::this_thread::sleep_for(kPace);
      }
    } catch (const std::runtime_error&) {
      // The host is gone: its pipe closed or went silent.
    }
    acknowledged_total += acknowledged.size();
    // Between runs, with nothing holding the file.
    ASSERT_EQ(integrity_check(database), "ok") << "after run " << run;
  }
  HostProcess last(home.str());
  check_previous_run(last);
  EXPECT_EQ(last.finish(), 0);
  EXPECT_EQ(found_total, acknowledged_total);
  std::cout << "segments: " << kRuns << " runs killed, " << acknowledged_total << " acknowledged, " << found_total
            << " of them found, " << extra_total << " more saved whose reply the kill cut off\n";
}

// The tiny model, plus a large entry the unpacking reads through, so that
// there is time to be killed in the middle of it.
std::string slow_model_archive(const std::string& marker) {
  auto entries = testing::folder_entries(TINY_MODEL_DIR, std::string(kLocalModelName) + "/");
  entries.back().data += "\n" + marker;  // tokens.txt differs between the two models
  entries.insert(entries.begin(), testing::TarEntry{std::string(kLocalModelName) + "/padding.bin",
                                                    std::string(150u << 20, '\0')});
  return testing::bzip2(testing::tar_bytes(entries));
}

std::map<std::string, std::string> folder_snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::directory_iterator(folder)) files[item.path().filename()] = testing::read_file(item.path());
  return files;
}

// The install runs in a forked child of the test (the command itself never
// replaces a verified model, so no host run reaches this): it downloads from a
// loopback server and unpacks over an installed model, and is killed at a
// random moment once the unpacking has begun.
TEST(HardKill, AnInstallKilledWhileUnpackingLeavesTheEarlierModelUsable) {
  constexpr int kRuns = 10, kMaxRuns = 40;
  auto random = seeded_random("model install");
  testing::LoopbackHttpServer server;
  testing::TempDir home;
  testing::RecordingEventSink events;
  FakeClock clock;
  CurlHttpClient http;
  AppConfig config;
  config.data_folder_override = home.path() / "data";
  config.model_archive_url = server.url("/model.tar.bz2");
  AppHandle app(config, events, clock);
  app.http = &http;
  ModelInstallOptions options;
  options.model_check_program = MODEL_CHECK_PROGRAM;
  const fs::path model = home.path() / "data" / "models" / std::string(kLocalModelName);
  const fs::path staging = model.string() + ".installing";

  server.always(testing::ScriptedResponse::with_body(200, slow_model_archive("first"), "application/x-bzip2"));
  const auto began = std::chrono::steady_clock::now();
  Status first_install = download_and_install_model(app, options);
  ASSERT_TRUE(first_install.ok()) << first_install.error();
  // Kills land anywhere within the time a whole install took.
  const auto install_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::uniform_int_distribution<int> kill_after_ms(0, static_cast<int>(install_ms.count()));
  auto installed = folder_snapshot(model);
  server.always(testing::ScriptedResponse::with_body(200, slow_model_archive("second"), "application/x-bzip2"));

  int killed_unpacking = 0, runs = 0;
  // Runs go on past kRuns until one kill has landed while unpacking.
  for (int run = 0; run < kMaxRuns && (run < kRuns || killed_unpacking == 0); ++run) {
    ++runs;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)download_and_install_model(app, options);
      ::_exit(0);
    }
    // The staging folder of the run before may still be there until the child clears it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(staging) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms(random)));
    // Unpacked and checked files get their record last; before it, the unpacking runs.
    const bool during_unpack = fs::exists(staging) && !fs::exists(staging / kModelRecordFileName);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    killed_unpacking += during_unpack;

    const auto after = folder_snapshot(model);
    ASSERT_TRUE(model_matches_record(model)) << "run " << run;
    if (after != installed) {
      // The kill came after the swap: the second model, whole, now the one to keep.
      EXPECT_NE(after.at("tokens.txt").find("second"), std::string::npos);
      installed = after;
    }
    SherpaRecognizerFactory recognizers;
    app.recognizers = &recognizers;
    {
      auto engine = create_local_asr_engine(app);
      EXPECT_TRUE(engine.ok()) << "run " << run << ": " << engine.error();
    }
    app.recognizers = nullptr;
  }
  EXPECT_GT(killed_unpacking, 0);
  std::cout << "model install: " << runs << " runs (a whole install " << install_ms.count() << " ms), " << killed_unpacking
            << " killed while unpacking; the earlier model intact and starting after each\n";
}

}  // namespace
}  // namespace velmarind
