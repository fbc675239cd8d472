/*
 * Checks what open_database does to a file before anyone uses it: create or extend the schema,
 * seed missing rows, close calls left open, and restrict the file to its owner. Tests prepare a
 * file in a temporary folder, open it, and look at the result with plain SQL or stat. Several open
 * the same file again to show that a further open changes nothing. Between such opens the
 * connection is closed by ending its scope, so the next one starts from what is on disk.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "common/clock.hpp"
#include "storage/database.hpp"
#include "storage/schema.hpp"
#include "support/temp_dir.hpp"
#include "unit/storage/storage_test_support.hpp"

namespace velmarind {
namespace {

using namespace std::chrono;
using testing::column_names;
using testing::query_rows;
using testing::TempDir;

constexpr const char* kStarterDescription =
    "Initial profile. Add verified services, pricing, business hours, and policies when supplied.";

// The stored CREATE text of the two tables the migrations extend: added
// columns land after the created ones and before the table constraint, with
// their definitions exactly as the file format has them.
const Json kMigratedTablesSql = Json::array(
    {Json::array({"CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL, started_at "
                  "TEXT NOT NULL, mode TEXT NOT NULL DEFAULT 'sales', outcome TEXT NOT NULL DEFAULT '', ended_at TEXT, "
                  "subject TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '', phone_number TEXT NOT NULL "
                  "DEFAULT '', location TEXT NOT NULL DEFAULT '', source_app TEXT NOT NULL DEFAULT '', is_random "
                  "INTEGER NOT NULL DEFAULT 0, FOREIGN KEY(company_id) REFERENCES companies(id) ON DELETE CASCADE)"}),
     Json::array({"CREATE TABLE transcript_segments (id INTEGER PRIMARY KEY AUTOINCREMENT, call_id INTEGER NOT NULL, "
                  "speaker TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, text TEXT NOT NULL, capture_latency_ms "
                  "INTEGER, processing_latency_ms INTEGER, FOREIGN KEY(call_id) REFERENCES calls(id) ON DELETE "
                  "CASCADE)"})});
// Sorting by name puts calls before transcript_segments, the order of the expected array above.
constexpr const char* kMigratedTablesQuery =
    "SELECT sql FROM sqlite_master WHERE name IN ('calls', 'transcript_segments') ORDER BY name";

// Keeps the nine permission bits and drops the file type. A file that can't be read by stat gives
// 0, which differs from the 0600 expected in these tests.
unsigned file_mode(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

class OpenDatabaseTest : public ::testing::Test {
 protected:
  // Records the failure and returns null, so a test must assert the pointer before using it.
  std::unique_ptr<Database> open() {
    auto db = open_database(file, clock);
    EXPECT_TRUE(db.ok()) << db.error();
    return db ? std::move(db).value() : nullptr;
  }
  // Every table's rows, for "a second open changes nothing".
  Json dump(Database& db) {
    // Sorting by the first column makes two dumps comparable. sqlite_sequence holds the highest id
    // given out for AUTOINCREMENT tables, so a row that was added and deleted again would still
    // show.
    Json all = Json::object();
    for (const char* table : {"companies", "company_settings", "calls", "transcript_segments", "app_settings",
                              "sqlite_sequence"}) {
      all[table] = query_rows(db, std::string("SELECT * FROM ") + table + " ORDER BY 1");
    }
    all["schema"] = query_rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    return all;
  }

  TempDir dir;
  // Just the path; the file does not exist until a test or open() creates it. It is built from
  // dir, which therefore has to be declared first.
  std::filesystem::path file = dir.path() / "velmarind.sqlite";
  // Stands at 2026-05-01 09:00:00.123 UTC, the creation stamp expected on the seeded company.
  FakeClock clock{system_clock::time_point{sys_days{2026y / May / 1}.time_since_epoch() + 9h + 123ms}};
};

TEST_F(OpenDatabaseTest, FreshFileHoldsTheSchemaAndSeedRows) {
  auto db = open();
  ASSERT_TRUE(db);

  EXPECT_EQ(column_names(*db, "companies"), Json({"id", "name", "description", "created_at"}));
  EXPECT_EQ(column_names(*db, "company_settings"), Json({"company_id", "instructions"}));
  EXPECT_EQ(column_names(*db, "knowledge_documents"), Json({"id", "company_id", "filename", "content", "created_at"}));
  EXPECT_EQ(column_names(*db, "knowledge_chunks"), Json({"id", "company_id", "document_id", "content"}));
  EXPECT_EQ(column_names(*db, "calls"),
            Json({"id", "company_id", "started_at", "mode", "outcome", "ended_at", "subject", "contact_name",
                  "phone_number", "location", "source_app", "is_random"}));
  EXPECT_EQ(column_names(*db, "transcript_segments"),
            Json({"id", "call_id", "speaker", "timestamp_ms", "text", "capture_latency_ms", "processing_latency_ms"}));
  EXPECT_EQ(column_names(*db, "call_summaries"), Json({"call_id", "summary", "objections", "follow_up"}));
  EXPECT_EQ(column_names(*db, "app_settings"), Json({"key", "value"}));
  // The full CREATE text is compared, so a fresh file must end up with the same column order and
  // definitions as a migrated one.
  EXPECT_EQ(query_rows(*db, kMigratedTablesQuery), kMigratedTablesSql);
  // The name pattern leaves out the indexes SQLite makes by itself, such as one for a text primary
  // key.
  EXPECT_EQ(query_rows(*db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
            Json({{"idx_calls_company_started"}, {"idx_knowledge_company"}, {"idx_segments_call_time"}}));
  EXPECT_EQ(query_rows(*db, "SELECT sql FROM sqlite_master WHERE name='idx_calls_company_started'"),
            Json({{"CREATE INDEX idx_calls_company_started ON calls(company_id, started_at DESC)"}}));

  EXPECT_EQ(query_rows(*db, "PRAGMA journal_mode"), Json({{"wal"}}));
  // SQLite keeps this setting and the busy timeout per connection and not in the file, so they
  // have to be set on every open. Without foreign keys the cascading deletes would not run and
  // calls of unknown companies would be accepted.
  EXPECT_EQ(query_rows(*db, "PRAGMA foreign_keys"), Json({{1}}));
  EXPECT_EQ(query_rows(*db, "PRAGMA busy_timeout"), Json({{5000}}));

  EXPECT_EQ(query_rows(*db, "SELECT * FROM companies"),
            Json({{1, "Tessaly Supply", kStarterDescription, "2026-05-01T09:00:00.123+00:00"}}));
  EXPECT_EQ(query_rows(*db, "SELECT * FROM company_settings"), Json({{1, ""}}));
  // Parsed from text because a braced list of pairs that start with a string would become a JSON
  // object instead of an array of rows. Ordering by rowid also pins the order in which the
  // settings were seeded.
  EXPECT_EQ(query_rows(*db, "SELECT key, value FROM app_settings ORDER BY rowid"),
            Json::parse(R"([["ai_provider","flexible"],["speech_provider","flexible"],["processing_mode","cloud"]])"));
  EXPECT_EQ(query_rows(*db, "SELECT COUNT(*) FROM calls"), Json({{0}}));

  // Private transcripts: the file and its write-ahead log are owner-only.
  ASSERT_EQ(query_rows(*db, "INSERT INTO calls(company_id, started_at) VALUES(1, 'x') RETURNING id"), Json({{1}}));
  EXPECT_EQ(file_mode(file), 0600u);
  EXPECT_EQ(file_mode(dir.path() / "velmarind.sqlite-wal"), 0600u);
}

// SQLite takes an empty file as an empty database, so opening succeeds. A creation mode has no
// effect on a file that already exists, so its 0644 must be changed explicitly.
TEST_F(OpenDatabaseTest, ExistingLooseFileIsMadePrivate) {
  { std::ofstream(file).flush(); }
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(open());
  EXPECT_EQ(file_mode(file), 0600u);
}

TEST_F(OpenDatabaseTest, NewFileIsReadWriteWhateverTheUmask) {
  // This umask would turn a requested 0600 into 0400, since it takes away the owner's write bit.
  // The mode must therefore be set after creation too.
  mode_t before = ::umask(0277);
  bool opened = static_cast<bool>(open());
  ::umask(before);
  // Asserted after the umask is restored: a failed assertion leaves the test at once, and the
  // umask belongs to the whole process.
  ASSERT_TRUE(opened);
  EXPECT_EQ(file_mode(file), 0600u);
}

TEST_F(OpenDatabaseTest, ReopeningChangesNothingButClosesOpenCalls) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    // Prepares three things for the next open: a changed setting it must keep, a missing one it
    // must restore, and an open call it must close.
    query_rows(*db, "UPDATE app_settings SET value='groq' WHERE key='ai_provider'");
    query_rows(*db, "DELETE FROM app_settings WHERE key='processing_mode'");
    query_rows(*db, "INSERT INTO calls(company_id, started_at) VALUES(1, '2026-04-30T10:00:00+00:00')");
  }
  Json before;
  {
    auto db = open();
    ASSERT_TRUE(db);
    // The call is closed with its own start time, not with the clock's time a day later.
    EXPECT_EQ(query_rows(*db, "SELECT id, started_at, ended_at FROM calls"),
              Json({{1, "2026-04-30T10:00:00+00:00", "2026-04-30T10:00:00+00:00"}}));
    EXPECT_EQ(query_rows(*db, "SELECT key, value FROM app_settings ORDER BY key"),
              Json::parse(R"([["ai_provider","groq"],["processing_mode","cloud"],["speech_provider","flexible"]])"));
    // Taken after the second open, because that one still had repairs to make; the third must find
    // nothing to do.
    before = dump(*db);
  }
  // With the clock moved on, any row stamped again by the next open would differ from the dump.
  clock.advance(hours(1));
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(dump(*db), before);
}

// The old file lacks several tables, the later columns of calls and segments, and two of the three
// settings. Opening must add these without altering the rows already there.
TEST_F(OpenDatabaseTest, MigratesAFileOfAnEarlierVersion) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    Database old(raw);
    for (const char* sql : {
             "CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, description TEXT NOT "
             "NULL DEFAULT '', created_at TEXT NOT NULL)",
             "CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL, started_at TEXT "
             "NOT NULL, mode TEXT NOT NULL DEFAULT 'sales', outcome TEXT NOT NULL DEFAULT '', FOREIGN KEY(company_id) "
             "REFERENCES companies(id) ON DELETE CASCADE)",
             "CREATE TABLE transcript_segments (id INTEGER PRIMARY KEY AUTOINCREMENT, call_id INTEGER NOT NULL, speaker "
             "TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, text TEXT NOT NULL, FOREIGN KEY(call_id) REFERENCES "
             "calls(id) ON DELETE CASCADE)",
             "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
             "INSERT INTO companies(name, description, created_at) VALUES('Acme', 'd', '2025-01-01T00:00:00+00:00')",
             "INSERT INTO calls(company_id, started_at, mode, outcome) VALUES(1, '2025-01-02T08:00:00+00:00', "
             "'sales', 'won')",
             "INSERT INTO calls(company_id, started_at, mode, outcome) VALUES(1, '2025-01-03T08:00:00.5+00:00', "
             "'interview', '')",
             "INSERT INTO transcript_segments(call_id, speaker, timestamp_ms, text) VALUES(1, 'Customer', 10, 'hi')",
             "INSERT INTO app_settings VALUES('speech_provider', 'local')",
         }) {
      // A statement that returns no rows gives an empty array.
      ASSERT_EQ(query_rows(old, sql), Json::array()) << sql;
    }
  }

  Json first;
  {
    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(column_names(*db, "calls"),
              Json({"id", "company_id", "started_at", "mode", "outcome", "ended_at", "subject", "contact_name",
                    "phone_number", "location", "source_app", "is_random"}));
    EXPECT_EQ(query_rows(*db, kMigratedTablesQuery), kMigratedTablesSql);
    // The added ended_at starts out null, so both old calls are closed at their own start,
    // whatever their outcome. The ".5" fraction shows that the stamp is copied as text and not
    // formatted again.
    EXPECT_EQ(query_rows(*db, "SELECT * FROM calls ORDER BY id"),
              Json({{1, 1, "2025-01-02T08:00:00+00:00", "sales", "won", "2025-01-02T08:00:00+00:00", "", "", "", "", "",
                     0},
                    {2, 1, "2025-01-03T08:00:00.5+00:00", "interview", "", "2025-01-03T08:00:00.5+00:00", "", "", "",
                     "", "", 0}}));
    EXPECT_EQ(query_rows(*db, "SELECT * FROM transcript_segments"), Json({{1, 1, "Customer", 10, "hi", nullptr, nullptr}}));
    // The existing company is kept and no starter company is added.
    EXPECT_EQ(query_rows(*db, "SELECT id, name FROM companies"), Json({{1, "Acme"}}));
    // The stored "local" is kept and just the two missing keys are filled in.
    EXPECT_EQ(query_rows(*db, "SELECT key, value FROM app_settings ORDER BY key"),
              Json::parse(R"([["ai_provider","flexible"],["processing_mode","cloud"],["speech_provider","local"]])"));
    EXPECT_EQ(query_rows(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('company_settings', "
                              "'knowledge_documents', 'knowledge_chunks', 'call_summaries')"),
              Json({{4}}));
    first = dump(*db);
  }
  auto db = open();
  ASSERT_TRUE(db);
  // The second open sees a file that is already migrated and must leave rows and schema text
  // unchanged.
  EXPECT_EQ(dump(*db), first);
}

// With no company left, opening seeds the starter again. AUTOINCREMENT does not reuse the deleted
// id 1, so it gets 2, and the old settings row is gone with its company.
TEST_F(OpenDatabaseTest, EmptiedCompaniesGetANewStarterWithAFreshId) {
  {
    auto db = open();
    ASSERT_TRUE(db);
    query_rows(*db, "DELETE FROM companies");
  }
  auto db = open();
  ASSERT_TRUE(db);
  EXPECT_EQ(query_rows(*db, "SELECT id, name FROM companies"), Json({{2, "Tessaly Supply"}}));
  EXPECT_EQ(query_rows(*db, "SELECT company_id FROM company_settings"), Json({{2}}));
}

TEST_F(OpenDatabaseTest, EnsureColumnAppendsOnlyWhenMissing) {
  auto db = open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(ensure_column(*db, "call_summaries", "rating", "INTEGER NOT NULL DEFAULT 0").ok());
  // A column that exists by name is left alone even if the requested type differs, so this can't
  // be used to change a definition.
  ASSERT_TRUE(ensure_column(*db, "call_summaries", "rating", "TEXT").ok());
  EXPECT_EQ(column_names(*db, "call_summaries"), Json({"call_id", "summary", "objections", "follow_up", "rating"}));
  // Names compare byte for byte: a different case is another column to SQLite's ALTER, which refuses it.
  auto clash = ensure_column(*db, "call_summaries", "Rating", "TEXT");
  ASSERT_FALSE(clash.ok());
  // The name check found no "Rating", so ALTER TABLE was tried, and SQLite's own message is passed
  // on.
  EXPECT_EQ(clash.error(), "duplicate column name: Rating");
}

TEST_F(OpenDatabaseTest, FailuresCarryTheLibraryOrStepText) {
  {
    std::ofstream junk(file);
    // The block ends before the open, so the text is on disk by then. It has no SQLite header,
    // which is what the library reports.
    junk << std::string(4096, 'x');
  }
  auto not_db = open_database(file, clock);
  ASSERT_FALSE(not_db.ok());
  EXPECT_EQ(not_db.error(), "file is not a database");

  // The missing parent folder is not created; the system's error 2 ends up in the message.
  auto missing_folder = open_database(dir.path() / "nope" / "velmarind.sqlite", clock);
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error(), "Could not open the database file: No such file or directory (os error 2)");
}

// Read as a URI, this name would select an in-memory database, and nothing stored would outlast
// the connection. The path is refused by its prefix, and the folder stays empty.
TEST_F(OpenDatabaseTest, RefusesAPathSQLiteWouldReadAsAUri) {
  std::filesystem::path uri = "file:" + (dir.path() / "x.sqlite").string() + "?mode=memory";
  auto db = open_database(uri, clock);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), "The database path must not begin with \"file:\": " + uri.string());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velmarind
