// The download command and its worker: at most one worker, an immediate
// reply, the installed answer, and shutdown stopping a running download.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "local_asr/model_download.hpp"
#include "local_asr/model_folder.hpp"
#include "platform/http_client.hpp"
#include "support/core_fixture.hpp"
#include "support/loopback_http_server.hpp"

namespace velmarind {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

// Polls every 5 ms and gives up after 30 seconds, so a hung worker fails the test instead of
// blocking it. The condition is tested before the deadline, so one that already holds returns true
// without a sleep.
template <class Predicate>
bool wait_until(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Linux keeps at most 15 characters of a thread name, so callers must pass the shortened form:
// "parlivo-model-d" is exactly 15 long, and a longer string would match nothing. A thread that
// exits during the scan leaves the name empty and is passed over.
bool thread_running(const std::string& comm) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    if (name == comm) return true;
  }
  return false;
}

AppConfig config_for(const LoopbackHttpServer& server) {
  AppConfig config;
  config.model_archive_url = server.url("/model.tar.bz2");
  return config;
}

class DownloadCommandTest : public ::testing::Test {
 protected:
  DownloadCommandTest() : core(config_for(server)) { core.app->http = &http; }

  fs::path model() const {
    return core.data_home.path() / "com.halvyn.velmarind" / "models" / std::string(kLocalModelName);
  }
  std::vector<Json> statuses() const {
    std::vector<Json> out;
    for (const auto& e : core.events.events())
      if (e.event == kInstallStatusEvent) out.push_back(e.payload);
    return out;
  }
  // The newest status decides, and an empty list counts as not ended, so a wait cannot finish
  // before the worker has reported. After an earlier run's error this stays true until the next
  // run emits something.
  bool ended() const {
    auto seen = statuses();
    return !seen.empty() && seen.back()["state"] != "downloading";
  }
  // Writes the files without a model record, so they count as present but unverified until
  // write_model_record is called.
  void put_model_files() {
    fs::create_directories(model());
    for (std::string_view name : REQUIRED_MODEL_FILES) std::ofstream(model() / name) << name;
  }
  static void expect_null(const Reply& reply) {
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), nullptr);
  }

  // The order matters: core's configuration needs the server's URL, and core is destroyed first,
  // while the client and server it uses still exist.
  LoopbackHttpServer server;
  CurlHttpClient http;
  testing::CoreFixture core;
};

TEST_F(DownloadCommandTest, RepliesAtOnceAndASecondRequestStartsNothing) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto answer = ScriptedResponse::with_body(404, "not here");
  // Holds the reply back, so the worker is still busy when the second request comes. The lambda
  // has to be copyable, which a shared_future allows and a plain future does not.
  answer.before_send = [released] { released.wait(); };
  server.always(answer);

  expect_null(core.invoke("download_local_asr_model"));
  ASSERT_TRUE(wait_until([&] { return server.request_count() == 1; }));
  EXPECT_TRUE(thread_running("parlivo-model-d"));
  expect_null(core.invoke("download_local_asr_model", Json{{"ignored", 1}}));
  release.set_value();

  ASSERT_TRUE(wait_until([&] { return ended(); }));
  stop_model_download();  // waits for the worker to let go
  EXPECT_EQ(server.request_count(), 1u);
  auto seen = statuses();
  // Two statuses in total show that the second request neither fetched nor emitted anything.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], install_status_payload("downloading", kModelDownloadingText, 0));
  EXPECT_EQ(seen[1], install_status_payload("error",
                                            "Could not download the local English model: " +
                                                server.url("/model.tar.bz2") + ": status code 404",
                                            std::nullopt));

  // Once it has ended, the next request downloads again.
  expect_null(core.invoke("download_local_asr_model"));
  // Each run emits two statuses, so the second is over at four. ended() would be true at once here
  // because of the first run's error.
  ASSERT_TRUE(wait_until([&] { return statuses().size() == 4; }));
  stop_model_download();
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(DownloadCommandTest, AVerifiedModelIsAnsweredReadyWithoutAWorker) {
  put_model_files();
  ASSERT_TRUE(write_model_record(model()).ok());
  expect_null(core.invoke("download_local_asr_model"));
  auto seen = statuses();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(to_json_text(seen[0]), R"({"message":"Local English backup is ready.","state":"ready"})");
  EXPECT_FALSE(thread_running("parlivo-model-d"));
  EXPECT_EQ(server.request_count(), 0u);

  // A refused emission changes nothing about the reply.
  core.events.set_refuse(true);
  expect_null(core.invoke("download_local_asr_model"));
}

TEST_F(DownloadCommandTest, FilesTheInstallNeverVerifiedCanBeReplaced) {
  put_model_files();
  server.always(ScriptedResponse::with_body(404, "not here"));
  // The installed answer is true without a record, yet the command below still downloads.
  EXPECT_EQ(core.invoke("local_asr_model_installed").value(), true);
  expect_null(core.invoke("download_local_asr_model"));
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  stop_model_download();
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(statuses().back()["state"], "error");
}

// A callable whose copies fail while armed, as an allocation would.
struct CopyFails {
  // Shared by every copy, so the test can arm the copies already stored inside the options.
  std::shared_ptr<bool> armed;
  explicit CopyFails(std::shared_ptr<bool> flag) : armed(std::move(flag)) {}
  CopyFails(const CopyFails& other) : armed(other.armed) {
    if (*armed) throw std::bad_alloc();
  }
  bool operator()() const { return false; }
};

TEST_F(DownloadCommandTest, AFailedStartLeavesTheWayOpenForTheNextRequest) {
  server.always(ScriptedResponse::with_body(404, "not here"));
  auto armed = std::make_shared<bool>(false);
  ModelInstallOptions options;
  // Stored while disarmed: the declared copy constructor suppresses the implicit move, so even
  // moving the callable into place copies it and would throw.
  options.cancelled = CopyFails(armed);
  *armed = true;
  EXPECT_THROW((void)download_local_asr_model(*core.app, options), std::bad_alloc);
  *armed = false;
  // If the failed start had left the worker slot taken, this call would start nothing and the wait
  // below would time out.
  ASSERT_TRUE(download_local_asr_model(*core.app, options).ok());
  EXPECT_TRUE(wait_until([&] { return ended(); }));
  stop_model_download();
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(DownloadCommandTest, ShutdownStopsAStalledDownload) {
  auto stalled = ScriptedResponse::with_body(200, std::string(1000, 'a'));
  // Ten of 1,000 bytes is the 1 percent expected below. The body never completes, so the download
  // cannot end in success.
  stalled.stall_after = 10;
  server.always(stalled);
  expect_null(core.invoke("download_local_asr_model"));
  // Waits for the second status, since stopping earlier could cancel before any progress was
  // reported.
  ASSERT_TRUE(wait_until([&] { return statuses().size() >= 2; }));
  stop_core(*core.state);
  // Polled, so the test does not rely on the thread having left /proc the moment stop_core
  // returns.
  EXPECT_TRUE(wait_until([] { return !thread_running("parlivo-model-d"); }));
  auto seen = statuses();
  EXPECT_EQ(seen[1], install_status_payload("downloading", kModelDownloadingText, 1));
  EXPECT_EQ(seen.back(),
            install_status_payload("error", "Model download was interrupted: the transfer was cancelled", std::nullopt));
}

}  // namespace
}  // namespace velmarind
