// The model download and install: payloads, header and percent rules, the
// transfer against scripted and loopback servers, and unpacking of archives
// built here. The staged model's check is a fake; the real one runs in the
// integration suite.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "local_asr/model_download.hpp"
#include "local_asr/model_folder.hpp"
#include "platform/http_client.hpp"
#include "shell/app_handle.hpp"
#include "support/loopback_http_server.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "unit/local_asr/model_archive.hpp"

namespace velmarind {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;
using testing::TarEntry;

// The keys come out sorted by name, and std::nullopt removes the percent key altogether instead of
// writing it as null, so a reader can tell "no progress known" from 0.
TEST(InstallStatusPayload, IsCompactInNameOrderAndLeavesPercentOut) {
  EXPECT_EQ(to_json_text(install_status_payload("ready", kModelReadyText, std::nullopt)),
            R"({"message":"Local English backup is ready.","state":"ready"})");
  EXPECT_EQ(to_json_text(install_status_payload("ready", kModelReadyText, 100)),
            R"({"message":"Local English backup is ready.","percent":100,"state":"ready"})");
  EXPECT_EQ(to_json_text(install_status_payload("downloading", kModelDownloadingText, 37)),
            "{\"message\":\"Downloading the local English backup model\xE2\x80\xA6\",\"percent\":37,"
            "\"state\":\"downloading\"}");
  // The ellipsis is one character but three bytes in UTF-8: 42 ASCII characters plus 3 bytes make
  // 45, while the character count is 43.
  EXPECT_EQ(kModelDownloadingText.size(), 45u);
  EXPECT_EQ(utf8_char_count(kModelDownloadingText), 43u);
}

TEST(ContentLength, ReadsPlainDigitsWithAnOptionalPlus) {
  // Zero is the answer both for a real "0" and for a value that is absent or unusable. Blanks and
  // tabs around the digits are dropped and one plus is allowed; a sign without digits, an inner
  // blank or a control byte spoils the whole value. The last pair sits on the 64-bit edge: the
  // largest value is kept and one more gives 0 instead of wrapping.
  const std::pair<std::optional<std::string_view>, std::uint64_t> cases[] = {
      {"512", 512}, {"+512", 512}, {" 512 ", 512}, {"\t512\t", 512}, {"0", 0},
      {std::nullopt, 0}, {"", 0}, {"+", 0}, {"-", 0}, {"-512", 0}, {"++512", 0}, {"5 12", 0},
      {"5.12", 0}, {"0x200", 0}, {"512\x01", 0}, {"51\xC3\xA9", 0},
      {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(parse_content_length(value), expected) << (value ? std::string(*value) : "(absent)");
}

TEST(DownloadPercent, DropsTheRemainderAndStopsAtHundred) {
  // The division rounds down, so 999 of 1000 is still 99 and 1 of 3 is 33. More bytes than
  // declared, 1500 of 1000, stay at 100. The pair at the size limit needs 64-bit arithmetic, as
  // 1,000,000,000 times 100 does not fit in 32 bits.
  const std::tuple<std::uint64_t, std::uint64_t, int> cases[] = {
      {0, 1000, 0}, {300, 1000, 30}, {999, 1000, 99}, {1000, 1000, 100}, {1500, 1000, 100},
      {MODEL_DOWNLOAD_SIZE_LIMIT, MODEL_DOWNLOAD_SIZE_LIMIT, 100}, {1, 3, 33},
  };
  for (const auto& [downloaded, expected, percent] : cases)
    EXPECT_EQ(download_percent(downloaded, expected), percent) << downloaded << "/" << expected;
}

// The answer depends on the scheme of the first URL, compared without regard to case. An https
// start pins the whole chain to https, while a plain http start may go to either, which the
// loopback server in these tests depends on.
TEST(ModelRedirects, NeverLeadFromHttpsToAnythingElse) {
  EXPECT_EQ(model_redirect_protocols("https://example.invalid/m.tar.bz2"), "https");
  EXPECT_EQ(model_redirect_protocols("HTTPS://example.invalid/m.tar.bz2"), "https");
  EXPECT_EQ(model_redirect_protocols("http://127.0.0.1:9/m.tar.bz2"), "http,https");
}

TEST(ArchiveEntryNames, OnlyTheLastComponentOfASafePathCounts) {
  // An empty name means the entry is skipped. Empty and "." components are ignored and a trailing
  // slash does no harm, but a leading slash or a ".." anywhere rules out the whole path, even
  // where it would resolve inside the archive, as in a/../tokens.txt. The last component must
  // match a table name exactly, including case.
  const std::pair<const char*, std::string_view> cases[] = {
      {"tokens.txt", "tokens.txt"},
      {"sherpa-onnx-streaming-zipformer-en-2023-06-26/tokens.txt", "tokens.txt"},
      {"./a/./tokens.txt/", "tokens.txt"},
      {"a//tokens.txt/.", "tokens.txt"},
      {"a/decoder-epoch-99-avg-1-chunk-16-left-128.onnx", REQUIRED_MODEL_FILES[1]},
      {"Tokens.txt", ""},
      {"tokens.txt.bak", ""},
      {"../tokens.txt", ""},
      {"a/../tokens.txt", ""},
      {"tokens.txt/..", ""},
      {"/tokens.txt", ""},
      {"/tmp/x/tokens.txt", ""},
      {".", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(required_file_for_entry(path), name) << path;
}

// Answers every request with one scripted response, body in the given blocks.
class ScriptedHttpClient final : public HttpClient {
 public:
  // Calls the handler in the order headers, status, body blocks. When a handler returns false the
  // rest is not delivered, and the outcome looks the same as after a full transfer, so the code
  // under test has to remember for itself why it stopped.
  HttpOutcome send(const HttpRequest& request, const HttpResponseHandler& handler) override {
    requests.push_back(request);
    HttpOutcome outcome;
    outcome.url = request.url;
    outcome.status = status;
    // Only the header callback is optional here; the response and body callbacks are called
    // without a test and must be set.
    if (handler.on_headers) handler.on_headers(headers);
    if (!handler.on_response(status, std::nullopt)) return outcome;
    for (const auto& block : blocks)
      if (!handler.on_body(block)) return outcome;
    return outcome;
  }

  long status = 200;
  std::vector<HttpHeader> headers;
  std::vector<std::string> blocks;
  std::vector<HttpRequest> requests;
};

// Snapshot of every file under a folder: relative path → bytes.
std::map<std::string, std::string> folder_snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder gives the same empty map as an empty one, so a test that needs to tell them
  // apart has to check for the folder separately.
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    auto relative = fs::relative(item.path(), folder).string();
    // Folders get a marker entry, so a stray empty folder also shows up as a difference. The map
    // sorts by path, which makes comparisons independent of the order in which the directory is
    // listed.
    files[relative] = item.is_regular_file() ? testing::read_file(item.path()) : std::string("<folder>");
  }
  return files;
}

// Runs the real download and install code with the real HTTP client against a loopback server,
// inside a temporary data folder; only the model check is replaced. The handle is declared after
// the client it points to, so it is destroyed first.
class ModelInstallTest : public ::testing::Test {
 protected:
  ModelInstallTest() {
    config.data_folder_override = home.path() / "data";
    // The URL comes from the server member, and the handle takes its configuration when it is
    // built, so the address has to be filled in before the handle is made.
    config.model_archive_url = server.url("/model.tar.bz2");
    app = std::make_unique<AppHandle>(config, events, clock);
    app->http = &http;
    // The fake notes which folder it was given and reads verify_result only when called, so a test
    // can choose the outcome after the fixture is built. An empty verified list proves that the
    // install stopped before the check.
    options.verify = [this](const fs::path& folder) -> Status {
      verified.push_back(folder);
      return verify_result;
    };
  }

  fs::path model() const { return *config.data_folder_override / "models" / std::string(kLocalModelName); }
  ModelPaths paths() const { return model_paths(model()); }

  // The server goes on giving this same reply to later requests too, until a test sets another
  // one.
  Status install(const std::string& archive) {
    server.always(ScriptedResponse::with_body(200, archive, "application/x-bzip2"));
    return download_and_install_model(*app, options);
  }

  // Events pile up over the whole test and are not cleared between installs, so a test with
  // several runs has to look at the end of the list or remember its earlier size.
  std::vector<Json> statuses() const {
    std::vector<Json> out;
    for (const auto& e : events.events())
      if (e.event == kInstallStatusEvent) out.push_back(e.payload);
    return out;
  }

  void put_earlier_model() {
    fs::create_directories(model());
    // Each temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the record hashes them.
    for (std::string_view name : REQUIRED_MODEL_FILES) std::ofstream(model() / name) << "earlier " << name;
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(write_model_record(model()).ok());
  }

  testing::TempDir home;
  testing::RecordingEventSink events;
  FakeClock clock;
  LoopbackHttpServer server;
  CurlHttpClient http;
  AppConfig config;
  std::unique_ptr<AppHandle> app;
  ModelInstallOptions options;
  Status verify_result;
  std::vector<fs::path> verified;
};

TEST_F(ModelInstallTest, InstallsTheFourFilesFlatAndCleansUp) {
  auto entries = testing::model_entries(std::string(kLocalModelName) + "/");
  // Type '5' is a folder entry in tar. Real archives start with one, and it must neither count as
  // a file nor create a folder in the flat result.
  entries.insert(entries.begin(), {std::string(kLocalModelName) + "/", "", '5'});
  entries.push_back({std::string(kLocalModelName) + "/README.md", "read me"});
  // This name lacks the ".int8" part of the required encoder, so it must be skipped in spite of
  // the close resemblance.
  entries.push_back({std::string(kLocalModelName) + "/encoder-epoch-99-avg-1-chunk-16-left-128.onnx", "fp32"});
  entries.push_back({std::string(kLocalModelName) + "/test_wavs/0.wav", "RIFF"});
  // Bytes after the end of the stream are never read.
  Status done = install(testing::bzip2(testing::tar_bytes(entries)) + "trailing garbage");
  ASSERT_TRUE(done.ok()) << done.error();

  std::map<std::string, std::string> expected;
  for (std::string_view name : REQUIRED_MODEL_FILES) expected[std::string(name)] = "contents of " + std::string(name);
  auto installed = folder_snapshot(model());
  // The record holds stamps that differ from run to run, so it is taken out of the byte comparison
  // and checked through model_matches_record instead.
  installed.erase(std::string(kModelRecordFileName));
  EXPECT_EQ(installed, expected);
  EXPECT_TRUE(model_matches_record(model()));
  EXPECT_FALSE(fs::exists(paths().archive));
  EXPECT_FALSE(fs::exists(paths().staging));
  // The check must run exactly once and on the staging folder, that is, before the files take the
  // place of the final model folder.
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(verified[0], paths().staging);

  auto seen = statuses();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), install_status_payload("downloading", kModelDownloadingText, 0));
  EXPECT_EQ(seen.back(), install_status_payload("ready", kModelReadyText, 100));
  int last = 0;
  // The loop leaves out the last event, which is "ready". The others must all be "downloading"
  // with percents that never go down, from 0 at the front to 100 at the end.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["state"], "downloading");
    EXPECT_GE(seen[i]["percent"].get<int>(), last);
    last = seen[i]["percent"].get<int>();
  }
  EXPECT_EQ(last, 100);
}

// Since files are installed flat under their last component, first/tokens.txt and
// second/tokens.txt land on the same name, and the second one must replace the first completely.
TEST_F(ModelInstallTest, TheLaterOfTwoSameNamedEntriesWins) {
  auto entries = testing::model_entries("first/");
  entries.push_back({"second/tokens.txt", "later tokens"});
  ASSERT_TRUE(install(testing::bzip2(testing::tar_bytes(entries))).ok());
  EXPECT_EQ(testing::read_file(model() / "tokens.txt"), "later tokens");
}

TEST_F(ModelInstallTest, ReportsMissingFilesInTableOrder) {
  const std::string all = "The model download is incomplete (missing encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx, "
                          "decoder-epoch-99-avg-1-chunk-16-left-128.onnx, joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx, "
                          "tokens.txt).";
  auto without_tokens = testing::model_entries();
  // A name that differs only in case does not stand in for the required file.
  without_tokens.back().path = "Tokens.txt";
  auto tokens_folder = testing::model_entries();
  // A folder entry with the right name is not a file, so tokens.txt still counts as missing.
  tokens_folder.back() = {"tokens.txt", "", '5'};
  const std::pair<std::string, std::string> cases[] = {
      {testing::tar_bytes(without_tokens), "The model download is incomplete (missing tokens.txt)."},
      {testing::tar_bytes(tokens_folder), "The model download is incomplete (missing tokens.txt)."},
      {testing::tar_bytes({}), all},
      {std::string(), all},
  };
  // An empty tar and even a stream of zero bytes decompress without error, so they are reported as
  // missing all four files and not as unreadable. In each case the model check is not reached and
  // no model folder appears.
  for (const auto& [tar, text] : cases) {
    Status done = install(testing::bzip2(tar));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), text);
    EXPECT_TRUE(verified.empty());
    EXPECT_FALSE(fs::exists(model()));
  }
}

// Every required name is present, but each one comes through a forbidden path or as something
// other than a regular file, so all four must be reported missing and nothing may be written
// outside or inside the staging folder.
TEST_F(ModelInstallTest, UnsafeEntriesWriteNothing) {
  fs::path sentinel = home.path() / "s";
  fs::create_directories(sentinel);
  std::ofstream(sentinel / "keep") << "keep";
  const auto before = folder_snapshot(sentinel);
  // The first path is built to hit the sentinel: from data/models/<name>.installing, three steps
  // up lead to the home folder, and then into s. The third names the same file absolutely. In tar,
  // type '2' is a symbolic link, '1' a hard link and '3' a character device.
  const std::vector<TarEntry> entries = {
      {"../../../s/tokens.txt", "dot-dot"},
      {"a/../encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx", "dot-dot"},
      {(sentinel / "tokens.txt").string(), "absolute"},
      {"decoder-epoch-99-avg-1-chunk-16-left-128.onnx", "", '2', (sentinel / "keep").string()},
      {"joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx", "", '1', (sentinel / "keep").string()},
      {"tokens.txt", "", '3'},
  };
  Status done = install(testing::bzip2(testing::tar_bytes(entries)));
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("(missing encoder-"), std::string::npos) << done.error();
  EXPECT_NE(done.error().find(", tokens.txt)."), std::string::npos) << done.error();
  EXPECT_EQ(folder_snapshot(sentinel), before);
  // An empty snapshot would also come from a missing folder, so the next line confirms that the
  // staging folder is there. It also shows that a run that fails while unpacking leaves that
  // folder behind.
  EXPECT_TRUE(folder_snapshot(paths().staging).empty());
  EXPECT_TRUE(folder_snapshot(home.path() / "data" / "models").count(std::string(kLocalModelName) + ".installing"));
}

std::string random_bytes(std::size_t n) {
  // The fixed seed gives the same bytes on every run. Random bytes hardly compress, which keeps
  // the archive large, so cutting or changing it in the middle hits the compressed data and not a
  // header.
  std::mt19937 generator(7);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

TEST_F(ModelInstallTest, DamagedArchivesFailWithTheReadersText) {
  auto entries = testing::model_entries();
  entries.push_back({"padding.bin", random_bytes(200000)});
  const std::string tar = testing::tar_bytes(entries);
  const std::string compressed = testing::bzip2(tar);
  std::string flipped = compressed;
  // Where the decoder notices this depends on the data, so for this case only the fixed beginning
  // of the message is expected.
  flipped[compressed.size() / 2] ^= 0x55;
  std::string bad_crc = compressed;
  bad_crc[compressed.size() - 3] ^= 0x55;  // the stream's closing checksum
  std::string bad_checksum = tar;
  // Tar works in 512-byte blocks: the first header is at 0, its short content fills the block at
  // 512, and the second header starts at 1024. Changing a letter of the name there breaks the
  // header's own checksum while the bzip2 stream stays valid.
  bad_checksum[512 * 2 + 3] ^= 1;  // the name of the second entry's header
  const std::pair<std::string, std::string> cases[] = {
      {compressed.substr(0, compressed.size() * 9 / 10),
       "Could not read the model archive: decompression not finished but EOF reached"},
      {bad_crc, "Could not read the model archive: bzip2: invalid data"},
      {flipped, "Could not read the model archive: "},
      {tar, "Could not read the model archive: bzip2: bz2 header missing"},
      {testing::bzip2(bad_checksum), "Could not read the model archive: "},
  };
  for (const auto& [archive, text] : cases) {
    Status done = install(archive);
    ASSERT_FALSE(done.ok()) << text;
    // Only as many characters as the expected text has are compared, so a case may list a full
    // message or just its start.
    EXPECT_EQ(done.error().substr(0, text.size()), text) << done.error();
    EXPECT_TRUE(verified.empty());
  }
}

TEST_F(ModelInstallTest, CapsEachFileAndTheWholeUnpackedStream) {
  auto entries = testing::model_entries();
  const std::string archive = testing::bzip2(testing::tar_bytes(entries));
  // The encoder's content is "contents of " plus its 50-character name, 62 bytes. The joiner is
  // one byte shorter, so a limit of 62 lets every file pass and 61 stops the encoder alone.
  const std::uint64_t encoder_size = entries[0].data.size();

  options.file_limit = encoder_size;
  EXPECT_TRUE(install(archive).ok());

  options.file_limit = encoder_size - 1;
  Status over = install(archive);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "Could not install model file encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx: "
                          "the file exceeds the size limit of " + std::to_string(encoder_size - 1) + " bytes");

  // The file limit goes back to its normal value so that only the total can trigger. Each of the
  // four small files takes a header block and a data block, 4096 bytes together, so 2048 is passed
  // in the middle of the archive.
  options.file_limit = kModelFileSizeLimit;
  options.unpacked_limit = 2048;
  Status bomb = install(archive);
  ASSERT_FALSE(bomb.ok());
  EXPECT_EQ(bomb.error(), "Could not read the model archive: the unpacked archive exceeds the size limit of 2048 bytes");
}

// The three runs fail at later and later stages: at the HTTP status, at the unpacked file list,
// and at the model check. The installed folder must not change before all of them have passed.
TEST_F(ModelInstallTest, AFailedRunLeavesAnEarlierModelByteIdentical) {
  put_earlier_model();
  const auto before = folder_snapshot(model());
  const std::string good = testing::bzip2(testing::tar_bytes(testing::model_entries()));

  server.always(ScriptedResponse::with_body(404, "gone"));
  EXPECT_FALSE(download_and_install_model(*app, options).ok());
  EXPECT_EQ(folder_snapshot(model()), before);

  auto three = testing::model_entries();
  three.pop_back();
  EXPECT_FALSE(install(testing::bzip2(testing::tar_bytes(three))).ok());
  EXPECT_EQ(folder_snapshot(model()), before);

  verify_result = Error{"the recognizer refused the model files"};
  Status refused = install(good);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Could not verify the local model: the recognizer refused the model files");
  EXPECT_EQ(folder_snapshot(model()), before);
  EXPECT_TRUE(model_matches_record(model()));
  // The record vouches for a checked model, so a refused one must not have it, not even in the
  // staging folder.
  EXPECT_FALSE(fs::exists(paths().staging / kModelRecordFileName));
}

TEST_F(ModelInstallTest, ACancelOnceTheStagedModelIsCheckedLeavesTheEarlierModel) {
  put_earlier_model();
  const auto before = folder_snapshot(model());
  // Exit comes while the staged model is checked: what follows (hashing,
  // flushing, the exchange) is not started.
  std::atomic<bool> closing{false};
  // The flag turns true only inside the check, so download and unpacking run to their end, and the
  // first question after the check is the one that stops the install. The check itself reports
  // success, which leaves the cancel as the sole reason for the failure.
  options.cancelled = [&] { return closing.load(); };
  options.verify = [&](const fs::path&) -> Status {
    closing = true;
    return {};
  };
  Status cancelled = install(testing::bzip2(testing::tar_bytes(testing::model_entries())));
  ASSERT_FALSE(cancelled.ok());
  // The wording is the same as for a cancel during the transfer, although here all bytes had
  // already arrived.
  EXPECT_EQ(cancelled.error(), "Model download was interrupted: the download was cancelled");
  EXPECT_EQ(folder_snapshot(model()), before);
  EXPECT_TRUE(model_matches_record(model()));
  EXPECT_FALSE(fs::exists(paths().staging / kModelRecordFileName));
}

TEST_F(ModelInstallTest, RefusedRequestsAndTransportFailures) {
  const std::string first = server.url("/model.tar.bz2");
  // One target redirects once to a page that answers 404, one redirects to itself until the
  // redirect limit ends it, and one points to a file URL, which the allowed protocols exclude.
  server.set_handler([this](const testing::RecordedRequest& request) {
    if (request.target == "/model.tar.bz2") return ScriptedResponse::redirect(302, "/moved");
    if (request.target == "/loop") return ScriptedResponse::redirect(302, "/loop");
    if (request.target == "/to-file") return ScriptedResponse::redirect(302, "file:///etc/passwd");
    return ScriptedResponse::with_body(404, "no");
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/m.tar.bz2";
  struct Case {
    std::string url;
    std::string text;
    // Messages built by the install code are compared in full. Those ending in the HTTP client's
    // own words are compared only up to that point.
    bool whole;  // else a prefix
  } cases[] = {
      {server.url("/plain-404"), server.url("/plain-404") + ": status code 404", true},
      {first, server.url("/moved") + ": status code 404 (redirected from " + first + ")", true},
      {server.url("/to-file"), "file:///etc/passwd: Protocol \"file\" not supported", false},
      {server.url("/loop"), server.url("/loop") + ": ", false},
      {refused, refused + ": ", false},
  };
  for (const auto& c : cases) {
    // Leftovers of an earlier run go before the request, whatever it brings.
    fs::create_directories(paths().staging);
    std::ofstream(paths().archive) << "old";
    AppConfig changed = config;
    changed.model_archive_url = c.url;
    // The archive URL is part of the configuration given at construction, so each case needs a new
    // handle, and the client has to be attached to it again.
    app = std::make_unique<AppHandle>(changed, events, clock);
    app->http = &http;
    Status done = download_and_install_model(*app, options);
    ASSERT_FALSE(done.ok()) << c.url;
    const std::string expected = "Could not download the local English model: " + c.text;
    if (c.whole) {
      EXPECT_EQ(done.error(), expected);
    } else {
      EXPECT_EQ(done.error().substr(0, expected.size()), expected) << done.error();
    }
    EXPECT_FALSE(fs::exists(paths().archive));
    EXPECT_FALSE(fs::exists(paths().staging));
    // A failed run sends no event of its own: the last one is still the opening "downloading" at
    // 0, and the error travels only in the returned Status.
    EXPECT_EQ(statuses().back(), install_status_payload("downloading", kModelDownloadingText, 0));
  }
}

TEST_F(ModelInstallTest, ShortAndStalledBodiesAreInterruptedDownloads) {
  auto short_body = ScriptedResponse::with_body(200, std::string(5000, 'a'));
  // The reply announces 5000 bytes and closes after 1000, so the end of the connection cannot be
  // taken for the end of the body.
  short_body.close_after = 1000;
  server.always(short_body);
  Status cut = download_and_install_model(*app, options);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "Model download was interrupted: response body closed before all bytes were read");
  // The partial archive stays on disk after an interruption; the next run removes it before it
  // sends its request.
  EXPECT_EQ(testing::read_file(paths().archive), std::string(1000, 'a'));

  auto stalled = ScriptedResponse::with_body(200, std::string(5000, 'a'));
  // One byte arrives and then nothing, while the connection stays open. The stall time is cut to
  // one second so that the test does not wait for the normal one.
  stalled.stall_after = 1;
  server.always(stalled);
  options.stall_time = std::chrono::seconds(1);
  Status stall = download_and_install_model(*app, options);
  ASSERT_FALSE(stall.ok());
  EXPECT_EQ(stall.error().rfind("Model download was interrupted: ", 0), 0u) << stall.error();
  server.stop();
}

TEST_F(ModelInstallTest, ProgressFollowsTheDeclaredLengthOnly) {
  const std::string archive = testing::bzip2(testing::tar_bytes(testing::model_entries()));
  auto unannounced = ScriptedResponse::with_body(200, archive);
  unannounced.send_content_length = false;
  server.always(unannounced);
  ASSERT_TRUE(download_and_install_model(*app, options).ok());
  auto seen = statuses();
  // Without a declared length there is nothing to compute a percent from, so no progress is sent
  // between the opening 0 and the final "ready".
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], install_status_payload("downloading", kModelDownloadingText, 0));
  EXPECT_EQ(seen[1], install_status_payload("ready", kModelReadyText, 100));

  for (const std::string& value : {"+" + std::to_string(archive.size()), " " + std::to_string(archive.size()) + " "}) {
    auto announced = ScriptedResponse::with_body(200, archive);
    // The server's own length header is switched off so that the hand-written value is the only
    // one the client sees.
    announced.send_content_length = false;
    announced.headers.push_back({"content-length", value});
    server.always(announced);
    const std::size_t earlier = statuses().size();
    ASSERT_TRUE(download_and_install_model(*app, options).ok()) << value;
    seen = statuses();
    // At least three new events are needed: 0, 100 and "ready". The one before last must be 100,
    // which shows that the unusual spelling of the length was understood.
    ASSERT_GE(seen.size(), earlier + 3) << value;
    EXPECT_EQ(seen[seen.size() - 2], install_status_payload("downloading", kModelDownloadingText, 100)) << value;
  }
}

// Swaps the client after the base fixture has built the handle, so block sizes and headers are
// exactly those the test lists. The configured URL still names the loopback server, but no request
// reaches it.
class ScriptedTransferTest : public ModelInstallTest {
 protected:
  ScriptedTransferTest() { app->http = &scripted; }
  ScriptedHttpClient scripted;
};

TEST_F(ScriptedTransferTest, OneProgressEventPerRead) {
  // With 1000 declared, the running sums 300, 600, 900, 999 and 1000 give 30, 60, 90, 99 and 100,
  // after the 0 sent at the start.
  scripted.headers = {{"Content-Length", "1000"}};
  scripted.blocks = {std::string(300, 'a'), std::string(300, 'b'), std::string(300, 'c'), std::string(99, 'd'),
                     std::string(1, 'e')};
  Status done = download_and_install_model(*app, options);
  ASSERT_FALSE(done.ok());  // the bytes are no archive
  std::vector<int> percents;
  for (const auto& s : statuses())
    if (s.contains("percent")) percents.push_back(s["percent"].get<int>());
  EXPECT_EQ(percents, (std::vector<int>{0, 30, 60, 90, 99, 100}));
  EXPECT_EQ(testing::read_file(paths().archive).size(), 1000u);
  EXPECT_FALSE(statuses().back().contains("error"));

  const HttpRequest& request = scripted.requests.at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, server.url("/model.tar.bz2"));
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0].name, "User-Agent");
  EXPECT_EQ(request.max_redirects, 4);
  // There is no total time on the request, since a slow but steady download may take long; the
  // connect time and the low-speed time are what bound it.
  EXPECT_EQ(request.timeout.count(), 0);
  EXPECT_EQ(request.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(request.low_speed_time, kModelDownloadStallTime);
  EXPECT_EQ(request.body_block_bytes, MODEL_DOWNLOAD_CHUNK_SIZE);
}

TEST_F(ScriptedTransferTest, TheSizeCapPassesItsOwnSizeAndStopsOneByteOver) {
  EXPECT_EQ(MODEL_DOWNLOAD_SIZE_LIMIT, 1000000000u);
  options.download_limit = 1000;
  // No length is declared here, so the cap has to work on the bytes received. 600 plus 400 is
  // exactly 1000 and passes, and the run fails only later because the bytes are no archive.
  scripted.blocks = {std::string(600, 'a'), std::string(400, 'b')};
  Status exact = download_and_install_model(*app, options);
  ASSERT_FALSE(exact.ok());
  EXPECT_EQ(exact.error().rfind("Could not read the model archive: ", 0), 0u) << exact.error();
  EXPECT_EQ(testing::read_file(paths().archive).size(), 1000u);

  scripted.blocks = {std::string(600, 'a'), std::string(401, 'b')};
  Status over = download_and_install_model(*app, options);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "The model download exceeded the expected size and was stopped.");
  // The block that would bring the total to 1001 is refused before it is written, so just the
  // first 600 bytes are on disk.
  EXPECT_EQ(testing::read_file(paths().archive), std::string(600, 'a'));
}

}  // namespace
}  // namespace velmarind
