#include <gtest/gtest.h>

#include <fstream>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/sha256.hpp"
#include "local_asr/model_folder.hpp"
#include "shell/app_handle.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace velmarind {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kEncoder = REQUIRED_MODEL_FILES[0];
constexpr std::string_view kDecoder = REQUIRED_MODEL_FILES[1];
constexpr std::string_view kJoiner = REQUIRED_MODEL_FILES[2];
constexpr std::string_view kTokens = REQUIRED_MODEL_FILES[3];

class ModelFolderTest : public ::testing::Test {
 protected:
  ModelFolderTest() : app(config(), events, clock) {}
  AppConfig config() {
    AppConfig c;
    c.data_folder_override = home.path();
    return c;
  }
  fs::path dir() const { return home.path() / "models" / "sherpa-onnx-streaming-zipformer-en-2023-06-26"; }
  void write(std::string_view name, const std::string& content = "x") {
    fs::create_directories(dir());
    std::ofstream(dir() / name) << content;
  }
  void write_all() {
    for (auto name : REQUIRED_MODEL_FILES) write(name);
  }
  bool installed() {
    auto answer = local_asr_model_installed(app);
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() && *answer;
  }

  TempDir home;
  testing::RecordingEventSink events;
  FakeClock clock;
  AppHandle app;
};

TEST_F(ModelFolderTest, FolderLiesUnderTheDataFolder) {
  auto folder = local_model_dir(app);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder, dir());
}

TEST_F(ModelFolderTest, NoModelsFolderIsNotInstalledAndCreatesNothing) {
  EXPECT_FALSE(installed());
  EXPECT_FALSE(fs::exists(home.path() / "models"));
  EXPECT_EQ(missing_model_files(dir()), (std::vector<std::string_view>(REQUIRED_MODEL_FILES.begin(),
                                                                     REQUIRED_MODEL_FILES.end())));
}

TEST_F(ModelFolderTest, PresenceRules) {
  write_all();
  write("other.txt");
  fs::create_directory(dir() / "sub");
  EXPECT_TRUE(installed());
  EXPECT_TRUE(missing_model_files(dir()).empty());

  write(kEncoder, "");  // size is not looked at
  EXPECT_TRUE(installed());

  fs::remove(dir() / kTokens);
  EXPECT_FALSE(installed());
  EXPECT_EQ(missing_model_files(dir()), std::vector<std::string_view>{kTokens});

  fs::create_directory(dir() / kTokens);
  EXPECT_FALSE(installed());

  fs::remove(dir() / kTokens);
  write(kTokens);
  fs::remove(dir() / kDecoder);
  fs::remove(dir() / kTokens);
  EXPECT_EQ(missing_model_files(dir()), (std::vector<std::string_view>{kDecoder, kTokens}));

  write(kDecoder);
  std::ofstream(home.path() / "real-tokens") << "x";
  fs::create_symlink(home.path() / "real-tokens", dir() / kTokens);
  EXPECT_TRUE(installed());
  fs::remove(home.path() / "real-tokens");
  EXPECT_FALSE(installed());
  EXPECT_EQ(missing_model_files(dir()), std::vector<std::string_view>{kTokens});
}

TEST_F(ModelFolderTest, NextMissingWalksTheTableInOrder) {
  write(kDecoder);
  ModelFileCursor cursor = REQUIRED_MODEL_FILES.begin();
  EXPECT_EQ(next_missing_model_file(cursor, dir()), kEncoder);
  EXPECT_EQ(next_missing_model_file(cursor, dir()), kJoiner);
  EXPECT_EQ(next_missing_model_file(cursor, dir()), kTokens);
  EXPECT_EQ(next_missing_model_file(cursor, dir()), "");
  EXPECT_EQ(cursor, REQUIRED_MODEL_FILES.end());
}

TEST_F(ModelFolderTest, RecordMatchesOnlyTheVerifiedFiles) {
  write_all();
  EXPECT_FALSE(model_matches_record(dir()));  // no record yet
  write(kJoiner, "joiner bytes");
  ASSERT_TRUE(write_model_record(dir()).ok());
  EXPECT_TRUE(model_matches_record(dir()));

  auto record = parse_json([&] {
    std::ifstream in(dir() / kModelRecordFileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_TRUE(record.ok);
  ASSERT_EQ(record.value["files"].size(), 4u);
  EXPECT_EQ(record.value["files"][2],
            Json({{"name", kJoiner}, {"size", 12}, {"sha256", sha256_hex("joiner bytes")}}));

  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"same size, other bytes", [&] { write(kJoiner, "joiner bytez"); }},
      {"longer", [&] { write(kJoiner, "joiner bytes!"); }},
      {"file removed", [&] { fs::remove(dir() / kTokens); }},
      {"record removed", [&] { fs::remove(dir() / kModelRecordFileName); }},
      {"record not JSON", [&] { write(kModelRecordFileName, "{"); }},
      {"record without an entry", [&] { write(kModelRecordFileName, R"({"files":[]})"); }},
      {"record with a negative size", [&] {
         auto files = record.value["files"];
         files[0]["size"] = -1;
         write(kModelRecordFileName, to_json_text(Json{{"files", files}}));
       }},
  };
  for (const auto& change : changes) {
    write_all();
    write(kJoiner, "joiner bytes");
    ASSERT_TRUE(write_model_record(dir()).ok());
    change.apply();
    EXPECT_FALSE(model_matches_record(dir())) << change.name;
  }
}

TEST_F(ModelFolderTest, RecordNamesTheFileItCannotRead) {
  write(kEncoder);
  auto written = write_model_record(dir());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Could not read " + std::string(kDecoder) + ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir() / kModelRecordFileName));
}

}  // namespace
}  // namespace velmarind
