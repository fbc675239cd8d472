/*
 * Checks how the model folder is located, when it counts as installed, and how the record written
 * beside the files vouches for their bytes. Presence looks only at whether each required name
 * leads to a regular file. The record goes further: writing it hashes every file and keeps size,
 * digest and file stamp, and a later check compares size and stamp first and hashes only when the
 * stamp has changed. The tests work on a temporary data folder, alter files or the record between
 * writing and checking, and also cancel the hashing at chosen moments.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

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

// These follow the table's order, which is also the order of missing-file lists, of hashing and of
// the entries in the record.
constexpr std::string_view kEncoder = REQUIRED_MODEL_FILES[0];
constexpr std::string_view kDecoder = REQUIRED_MODEL_FILES[1];
constexpr std::string_view kJoiner = REQUIRED_MODEL_FILES[2];
constexpr std::string_view kTokens = REQUIRED_MODEL_FILES[3];

class ModelFolderTest : public ::testing::Test {
 protected:
  // config() reads home while app is being built, so home, events and clock have to stay declared
  // before app.
  ModelFolderTest() : app(config(), events, clock) {}
  AppConfig config() {
    AppConfig c;
    c.data_folder_override = home.path();
    return c;
  }
  fs::path dir() const { return home.path() / "models" / "sherpa-onnx-streaming-zipformer-en-2023-06-26"; }
  // Replaces any earlier content and closes the file at the end of the statement, so the next call
  // in the test sees the finished bytes.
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
    // A failed lookup is noted as a test failure and then counts as not installed, so the answer
    // is not read when there is none.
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
  // Asking must not have side effects: a mere query may not leave an empty models folder behind.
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

  // Something with the right name exists again, but a folder does not count as the file.
  fs::create_directory(dir() / kTokens);
  EXPECT_FALSE(installed());

  fs::remove(dir() / kTokens);
  write(kTokens);
  fs::remove(dir() / kDecoder);
  fs::remove(dir() / kTokens);
  EXPECT_EQ(missing_model_files(dir()), (std::vector<std::string_view>{kDecoder, kTokens}));

  write(kDecoder);
  std::ofstream(home.path() / "real-tokens") << "x";
  // Links are followed: one to a regular file counts as present, and once its target is gone the
  // same link counts as missing.
  fs::create_symlink(home.path() / "real-tokens", dir() / kTokens);
  EXPECT_TRUE(installed());
  fs::remove(home.path() / "real-tokens");
  EXPECT_FALSE(installed());
  EXPECT_EQ(missing_model_files(dir()), std::vector<std::string_view>{kTokens});
}

// Each call returns the next absent name and moves the cursor past it, so repeated calls give each
// missing file once. The decoder is present and is passed over; an empty name together with the
// end position says that the table is finished.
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
  // Index 2 is the joiner because the entries keep the table's order; "joiner bytes" is 12 bytes
  // long.
  const Json& joiner = record.value["files"][2];
  EXPECT_EQ(joiner["name"], kJoiner);
  EXPECT_EQ(joiner["size"], 12);
  EXPECT_EQ(joiner["sha256"], sha256_hex("joiner bytes"));
  // As the file was when it was hashed, so an unchanged file is not hashed again.
  for (const char* key : {"device", "inode", "mtime_ns"}) EXPECT_TRUE(joiner.contains(key)) << key;

  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"same size, other bytes",
       [&] {
         // The new text is also 12 bytes long, so the size cannot give it away and only the digest
         // differs.
         write(kJoiner, "joiner bytez");
         // A later write: the clock has moved on past the coarse file-time tick.
         fs::last_write_time(dir() / kJoiner, fs::last_write_time(dir() / kJoiner) + std::chrono::seconds(2));
       }},
      {"longer", [&] { write(kJoiner, "joiner bytes!"); }},
      {"file removed", [&] { fs::remove(dir() / kTokens); }},
      {"record removed", [&] { fs::remove(dir() / kModelRecordFileName); }},
      {"record not JSON", [&] { write(kModelRecordFileName, "{"); }},
      {"record without an entry", [&] { write(kModelRecordFileName, R"({"files":[]})"); }},
      {"record with a negative size", [&] {
         // Starts from the good record parsed above and spoils only one size, so the refusal
         // cannot come from a malformed record.
         auto files = record.value["files"];
         files[0]["size"] = -1;
         write(kModelRecordFileName, to_json_text(Json{{"files", files}}));
       }},
  };
  for (const auto& change : changes) {
    // Each change damages the folder, so every round first restores all files and writes a new
    // record; otherwise a case could pass because of the one before it.
    write_all();
    write(kJoiner, "joiner bytes");
    ASSERT_TRUE(write_model_record(dir()).ok());
    change.apply();
    EXPECT_FALSE(model_matches_record(dir())) << change.name;
  }
}

TEST_F(ModelFolderTest, RecordNamesTheFileItCannotRead) {
  // Only the encoder exists. It is read without trouble, the decoder is next in the table and
  // fails, and no record for the first file alone may be left behind.
  write(kEncoder);
  auto written = write_model_record(dir());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Could not read " + std::string(kDecoder) + ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir() / kModelRecordFileName));
}

TEST_F(ModelFolderTest, UnchangedFilesNeedNoHashingAndChangedOnesAreHashedOnce) {
  write_all();
  ASSERT_TRUE(write_model_record(dir()).ok());
  // Right after the install: the quick check (status only) is enough.
  EXPECT_EQ(check_model_record(dir(), /*may_hash=*/false), ModelRecordCheck::kVerified);

  struct Case {
    const char* name;
    std::function<void()> apply;
  } cases[] = {
      {"touched", [&] { fs::last_write_time(dir() / kTokens, fs::last_write_time(dir() / kTokens) + std::chrono::seconds(5)); }},
      {"copied over (new inode)", [&] {
         // Copying to a second file and renaming it over the first keeps the bytes but gives the
         // name another inode, as a restore or a sync tool might.
         fs::copy_file(dir() / kDecoder, dir() / "copy", fs::copy_options::overwrite_existing);
         fs::rename(dir() / "copy", dir() / kDecoder);
       }},
  };
  for (const auto& c : cases) {
    c.apply();
    // Same bytes, other stamp: only hashing can tell, and then it matches.
    EXPECT_EQ(check_model_record(dir(), false), ModelRecordCheck::kNeedsHashing) << c.name;
    // This call may hash. On a match it also remembers the new stamp, which is why the quick check
    // below succeeds again although the record was not written anew by the test.
    EXPECT_TRUE(model_matches_record(dir())) << c.name;
    // Hashed once in this run: quick again until the file changes.
    EXPECT_EQ(check_model_record(dir(), false), ModelRecordCheck::kVerified) << c.name;
  }
  // A size that differs needs no hashing to be refused.
  write(kTokens, "longer tokens");
  EXPECT_EQ(check_model_record(dir(), false), ModelRecordCheck::kNotVerified);
}

TEST_F(ModelFolderTest, ACancelledHashingWritesNothingAndTellsNothing) {
  write_all();
  write(kEncoder, std::string(3 << 20, 'e'));  // three chunks
  // Cancelled before the first chunk, and between chunks of the first file.
  for (int asks_before_cancel : {0, 2}) {
    int asks = 0;
    // Answers false as many times as asked and true from then on. With 2, the first two questions
    // pass and the third cancels, so the count ends at 3 and shows that nobody asks again after a
    // yes.
    auto cancelled = [&] { return asks++ >= asks_before_cancel; };
    auto written = write_model_record(dir(), cancelled);
    ASSERT_FALSE(written.ok()) << asks_before_cancel;
    EXPECT_EQ(written.error(), "Could not read " + std::string(kEncoder) + ": " + kHashCancelledText);
    EXPECT_FALSE(fs::exists(dir() / kModelRecordFileName)) << asks_before_cancel;
    EXPECT_EQ(asks, asks_before_cancel + 1);

    ASSERT_TRUE(write_model_record(dir()).ok());
    // Moves the stamp away from the recorded one; otherwise the check would answer from the stamp
    // alone and never reach the hashing that is to be cancelled.
    fs::last_write_time(dir() / kEncoder, fs::last_write_time(dir() / kEncoder) + std::chrono::seconds(5 + asks_before_cancel));
    asks = 0;
    EXPECT_EQ(check_model_record(dir(), true, cancelled), ModelRecordCheck::kCancelled) << asks_before_cancel;
    EXPECT_FALSE(model_matches_record(dir(), [] { return true; }));
    // Nothing was learnt: the file still needs hashing, and then matches.
    EXPECT_EQ(check_model_record(dir(), false), ModelRecordCheck::kNeedsHashing) << asks_before_cancel;
    EXPECT_TRUE(model_matches_record(dir()));
    // Removed so that the next round's test for "no record written" does not find this one.
    fs::remove(dir() / kModelRecordFileName);
  }
}

}  // namespace
}  // namespace velmarind
