// The model install with the real check program and recognizer library on
// the generated tiny model: a good model installs and starts, a model that
// kills or is refused by its loader leaves the earlier one untouched, and the
// host runs a whole download from the command to the ready event.
#include <gtest/gtest.h>

#include <map>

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
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

// Builds archives from the tiny model folder, serves them over a loopback HTTP server and checks
// what the install leaves on disk. The fixture tests call the install directly and read its result
// from the returned Status, while the host tests send commands to a separate process and follow
// its install events. Both routes compare against the model folder named by kLocalModelName, which
// is also the top folder inside the archives.
const std::string kTopFolder = std::string(kLocalModelName) + "/";

std::string tiny_model_archive() { return testing::bzip2(testing::tar_bytes(testing::folder_entries(TINY_MODEL_DIR, kTopFolder))); }

std::string archive_with_encoder(std::string encoder) {
  auto entries = testing::folder_entries(TINY_MODEL_DIR, kTopFolder);
  // Only the data of entry 0 changes, so this relies on folder_entries listing the encoder file
  // first; the other entries keep their good contents.
  entries[0].data = std::move(encoder);
  return testing::bzip2(testing::tar_bytes(entries));
}

std::map<std::string, std::string> folder_snapshot(const fs::path& folder) {
  // A map keyed by file name makes two snapshots comparable whatever order the directory is listed
  // in, and a missing, added or altered file makes them unequal.
  std::map<std::string, std::string> files;
  for (const auto& item : fs::directory_iterator(folder)) files[item.path().filename()] = testing::read_file(item.path());
  return files;
}

class CheckedInstallTest : public ::testing::Test {
 protected:
  CheckedInstallTest() {
    // The data folder and URL are set before AppHandle is built from the config, so they are in
    // place for its constructor.
    config.data_folder_override = home.path() / "data";
    config.model_archive_url = server.url("/model.tar.bz2");
    app = std::make_unique<AppHandle>(config, events, clock);
    app->http = &http;
    app->recognizers = &recognizers;
    options.model_check_program = MODEL_CHECK_PROGRAM;
  }
  fs::path model() const { return *config.data_folder_override / "models" / std::string(kLocalModelName); }
  Status install(const std::string& archive) {
    // Each call sets the server's standing answer anew, which lets one test install a good archive
    // and then a bad one from the same URL.
    server.always(ScriptedResponse::with_body(200, archive, "application/x-bzip2"));
    return download_and_install_model(*app, options);
  }

  // Members are destroyed in reverse order, so app goes before the sink, clock, HTTP client and
  // recognizer factory it was given. Keep app declared after them.
  testing::TempDir home;
  testing::RecordingEventSink events;
  FakeClock clock;
  LoopbackHttpServer server;
  CurlHttpClient http;
  SherpaRecognizerFactory recognizers;
  AppConfig config;
  std::unique_ptr<AppHandle> app;
  ModelInstallOptions options;
};

TEST_F(CheckedInstallTest, AGoodModelInstallsAndStarts) {
  Status done = install(tiny_model_archive());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(model_matches_record(model()));
  auto engine = create_local_asr_engine(*app);
  ASSERT_TRUE(engine.ok()) << engine.error();
}

TEST_F(CheckedInstallTest, AModelItsLoaderRejectsLeavesTheEarlierOneByteIdentical) {
  ASSERT_TRUE(install(tiny_model_archive()).ok());
  const auto before = folder_snapshot(model());
  // The two cases fail differently: in the first the check process itself dies, in the second it
  // survives and reports a refusal. The first text stops before the part that tells how the
  // process ended.
  const struct {
    std::string encoder;
    std::string text;  // start of the error
  } cases[] = {
      // Well-formed but lacking what the library needs: the library ends the process.
      {testing::read_file(BROKEN_ENCODER), "Could not verify the local model: the model check "},
      {"not a model at all", "Could not verify the local model: the recognizer refused the model files"},
  };
  for (const auto& c : cases) {
    Status done = install(archive_with_encoder(c.encoder));
    ASSERT_FALSE(done.ok());
    // rfind with position 0 can match only at the start, so this is a prefix test that yields npos
    // for any other text.
    EXPECT_EQ(done.error().rfind(c.text, 0), 0u) << done.error();
    EXPECT_EQ(folder_snapshot(model()), before);
    // The failure comes back only in the Status; no final event follows the last progress event
    // here.
    EXPECT_EQ(events.events().back().payload["state"], "downloading");
  }
  auto engine = create_local_asr_engine(*app);
  EXPECT_TRUE(engine.ok());
}

TEST_F(CheckedInstallTest, AMissingCheckProgramFailsTheInstall) {
  options.model_check_program = home.path() / "no-such-program";
  Status done = install(tiny_model_archive());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Could not verify the local model: could not start the model check: "
                          "No such file or directory (os error 2)");
  // No model was installed before, so a failed check must leave nothing under the final name.
  EXPECT_FALSE(fs::exists(model()));
}

// Install events from the host, those that arrived with earlier replies
// first (from index `from` of its collected events), until `wanted_final`
// events that end a request.
std::vector<Json> read_install_events(testing::HostProcess& host, std::size_t from, std::size_t wanted_final) {
  std::vector<Json> seen;
  std::size_t finals = 0;
  auto take = [&](const Json& line) {
    if (!line.contains("event") || line["event"] != kInstallStatusEvent) return;
    EXPECT_EQ(line["target"], "*");
    seen.push_back(line["payload"]);
    // Any state but "downloading" counts as final, so a failed install also ends the wait and
    // shows up in the caller's comparisons.
    if (seen.back()["state"] != "downloading") ++finals;
  };
  for (std::size_t i = from; i < host.events().size(); ++i) take(host.events()[i]);
  // If the collected events already hold enough finals, nothing is read, as no further line may
  // come. When the host sends no line, the list is returned short.
  while (finals < wanted_final) {
    auto line = host.read_line();
    if (!line) break;
    take(*line);
  }
  return seen;
}

TEST(ModelDownloadThroughTheHost, DownloadsInstallsAndStarts) {
  LoopbackHttpServer server;
  server.always(ScriptedResponse::with_body(200, tiny_model_archive(), "application/x-bzip2"));
  testing::TempDir home;
  testing::HostProcess host(home.str(), {"--set", "model_archive_url=" + server.url("/model.tar.bz2")});
  EXPECT_EQ(host.call("download_local_asr_model"), (Json{{"id", 1}, {"ok", nullptr}}));
  auto seen = read_install_events(host, 0, 1);
  // The number of progress events between the first and the last varies, so only the two ends are
  // checked.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), install_status_payload("downloading", kModelDownloadingText, 0));
  EXPECT_EQ(seen.back(), install_status_payload("ready", kModelReadyText, 100));

  fs::path models = home.path() / "com.halvyn.velmarind" / "models";
  EXPECT_TRUE(fs::is_directory(models / std::string(kLocalModelName)));
  EXPECT_FALSE(fs::exists(models / (std::string(kLocalModelName) + ".tar.bz2.part")));
  EXPECT_FALSE(fs::exists(models / (std::string(kLocalModelName) + ".installing")));

  EXPECT_EQ(host.call("start_local_transcription")["ok"], nullptr);
  EXPECT_EQ(host.call("stop_local_transcription")["ok"], nullptr);
  // Taken before the second command so that the first download's final event, if already
  // collected, cannot end the next wait.
  const std::size_t earlier = host.events().size();
  host.call("download_local_asr_model");
  auto again = read_install_events(host, earlier, 1);
  ASSERT_EQ(again.size(), 1u);
  // An installed model is answered with a single ready event that carries no percentage, unlike
  // the 100 after a real download. The request count below confirms that the server was not asked
  // again.
  EXPECT_EQ(again[0], install_status_payload("ready", kModelReadyText, std::nullopt));
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(host.finish(), 0);
}

TEST(ModelDownloadThroughTheHost, EndOfInputStopsARunningDownload) {
  LoopbackHttpServer server;
  auto stalled = ScriptedResponse::with_body(200, std::string(1000, 'a'));
  // 10 of 1000 bytes is 1 percent, the value the loop below waits for; the rest never arrives, so
  // the download cannot finish by itself.
  stalled.stall_after = 10;
  server.always(stalled);
  testing::TempDir home;
  testing::HostProcess host(home.str(), {"--set", "model_archive_url=" + server.url("/model.tar.bz2")});
  host.call("download_local_asr_model");
  bool progressed = false;
  while (!progressed) {
    auto line = host.read_line();
    ASSERT_TRUE(line.has_value());
    // A missing percent reads as 0 and keeps the loop going. Reaching 1 proves that the transfer
    // is under way before the input is closed.
    progressed = line->contains("payload") && (*line)["payload"].value("percent", 0) == 1;
  }
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(host.stderr_text(), "");
}

}  // namespace
}  // namespace velmarind
