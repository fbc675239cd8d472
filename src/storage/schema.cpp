/*
 * Brings an open database to the current layout in steps that can be repeated at every opening.
 * prepare_schema creates the base tables, seeds the rows the program expects, adds later columns
 * one by one, builds indexes and finally ends calls that were left open. The order matters: rows
 * need their tables, and ending calls needs a column that exists only after the migrations. Each
 * step returns a Status, and the first error stops the ones behind it.
 */
#include "storage/schema.hpp"

#include <array>
#include <string>

#include "storage/companies.hpp"

namespace velmarind {
namespace {

// SQLite keeps foreign_keys per connection and not in the file, so it is set at every opening;
// without it the ON DELETE CASCADE clauses do nothing. IF NOT EXISTS leaves an existing table
// exactly as it is, so a column added to a CREATE text here never reaches older files. Such a
// column belongs in kColumnMigrations.
constexpr std::array kSchemaBatch = {
    "PRAGMA foreign_keys = ON;",
    "PRAGMA journal_mode = WAL;",
    "CREATE TABLE IF NOT EXISTS companies ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "description TEXT NOT NULL DEFAULT '', "
    "created_at TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS company_settings ("
    "company_id INTEGER PRIMARY KEY, "
    "instructions TEXT NOT NULL DEFAULT '', "
    "FOREIGN KEY(company_id) REFERENCES companies(id) ON DELETE CASCADE);",
    "CREATE TABLE IF NOT EXISTS knowledge_documents ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "company_id INTEGER NOT NULL, "
    "filename TEXT NOT NULL, "
    "content TEXT NOT NULL DEFAULT '', "
    "created_at TEXT NOT NULL, "
    "FOREIGN KEY(company_id) REFERENCES companies(id) ON DELETE CASCADE);",
    "CREATE TABLE IF NOT EXISTS knowledge_chunks ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "company_id INTEGER NOT NULL, "
    "document_id INTEGER NOT NULL, "
    "content TEXT NOT NULL, "
    "FOREIGN KEY(company_id) REFERENCES companies(id) ON DELETE CASCADE, "
    "FOREIGN KEY(document_id) REFERENCES knowledge_documents(id) ON DELETE CASCADE);",
    "CREATE INDEX IF NOT EXISTS idx_knowledge_company ON knowledge_chunks(company_id);",
    "CREATE TABLE IF NOT EXISTS calls ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "company_id INTEGER NOT NULL, "
    "started_at TEXT NOT NULL, "
    "mode TEXT NOT NULL DEFAULT 'sales', "
    "outcome TEXT NOT NULL DEFAULT '', "
    "FOREIGN KEY(company_id) REFERENCES companies(id) ON DELETE CASCADE);",
    "CREATE TABLE IF NOT EXISTS transcript_segments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "call_id INTEGER NOT NULL, "
    "speaker TEXT NOT NULL, "
    "timestamp_ms INTEGER NOT NULL, "
    "text TEXT NOT NULL, "
    "FOREIGN KEY(call_id) REFERENCES calls(id) ON DELETE CASCADE);",
    "CREATE TABLE IF NOT EXISTS call_summaries ("
    "call_id INTEGER PRIMARY KEY, "
    "summary TEXT NOT NULL DEFAULT '', "
    "objections TEXT NOT NULL DEFAULT '', "
    "follow_up TEXT NOT NULL DEFAULT '', "
    "FOREIGN KEY(call_id) REFERENCES calls(id) ON DELETE CASCADE);",
    "CREATE TABLE IF NOT EXISTS app_settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL);",
};

// The trailing id gives segments with equal timestamp_ms a fixed order within their call.
constexpr std::array kIndexBatch = {
    "CREATE INDEX IF NOT EXISTS idx_calls_company_started ON calls(company_id, started_at DESC);",
    "CREATE INDEX IF NOT EXISTS idx_segments_call_time ON transcript_segments(call_id, timestamp_ms, id);",
};

struct DefaultSetting {
  const char* key;
  const char* value;
};
// These are the three keys that read_settings asks for. It fails on a key without a row, so a key
// added there needs a default here.
constexpr std::array<DefaultSetting, 3> kDefaultSettings = {{
    {"ai_provider", "flexible"},
    {"speech_provider", "flexible"},
    {"processing_mode", "cloud"},
}};

struct ColumnMigration {
  SqlConstant table;
  SqlConstant column;
  SqlConstant definition;
};
// SQLite refuses to add a NOT NULL column without a default, because existing rows need a value.
// The three entries without NOT NULL read as NULL in older rows, which the records hold as
// std::optional.
constexpr std::array<ColumnMigration, 9> kColumnMigrations = {{
    {"calls", "ended_at", "TEXT"},
    {"calls", "subject", "TEXT NOT NULL DEFAULT ''"},
    {"calls", "contact_name", "TEXT NOT NULL DEFAULT ''"},
    {"calls", "phone_number", "TEXT NOT NULL DEFAULT ''"},
    {"calls", "location", "TEXT NOT NULL DEFAULT ''"},
    {"calls", "source_app", "TEXT NOT NULL DEFAULT ''"},
    {"calls", "is_random", "INTEGER NOT NULL DEFAULT 0"},
    {"transcript_segments", "capture_latency_ms", "INTEGER"},
    {"transcript_segments", "processing_latency_ms", "INTEGER"},
}};

constexpr const char* kStarterDescription =
    "Initial profile. Add verified services, pricing, business hours, and policies when supplied.";

template <std::size_t N>
Status run_batch(Database& db, const std::array<const char*, N>& batch) {
  for (const char* sql : batch) {
    // Prepared one at a time, just before it runs: SQLite resolves table names while preparing, so
    // a CREATE INDEX compiles only once the earlier CREATE TABLE has run.
    auto statement = Statement::prepare(db, sql);
    if (!statement) return std::move(statement).take_error();
    if (auto done = statement->run(); !done) return done;
  }
  return {};
}

Status seed_starter_company(Database& db, const Clock& clock) {
  auto count = Statement::prepare(db, "SELECT COUNT(*) FROM companies");
  if (!count) return std::move(count).take_error();
  // COUNT(*) yields a row even for an empty table, so an error here means a failed read and not a
  // lack of companies.
  if (auto row = count->first_row(); !row) return row;
  // The test is on the row count, not on the starter's name: a renamed starter is not added again,
  // but a database whose companies were all deleted gets a new one at the next opening.
  if (count->column_integer(0) != 0) return {};
  auto inserted = insert_company(db, clock, kStarterCompanyName, kStarterDescription);
  if (!inserted) return std::move(inserted).take_error();
  return {};
}

Status insert_default_settings(Database& db) {
  for (const auto& setting : kDefaultSettings) {
    // The key is the primary key, so OR IGNORE skips a setting that already has a row and the
    // user's choice survives each opening.
    auto insert = Statement::prepare(db, "INSERT OR IGNORE INTO app_settings(key, value) VALUES(?1, ?2)");
    if (!insert) return std::move(insert).take_error();
    insert->bind(1, setting.key).bind(2, setting.value);
    if (auto done = insert->run(); !done) return done;
  }
  return {};
}

Status close_open_calls(Database& db) {
  // A call still without an end gets its own start time, so it counts as ended with zero length.
  // Ended calls are not touched.
  auto update = Statement::prepare(db, "UPDATE calls SET ended_at = COALESCE(ended_at, started_at) WHERE ended_at IS NULL");
  if (!update) return std::move(update).take_error();
  return update->run();
}

}  // namespace

namespace {

// Reads the column names row by row until one matches. A table that does not exist yields no rows
// and so gives false, not an error.
Result<bool> has_column(Database& db, SqlConstant table, SqlConstant column) {
  // The table-valued form of PRAGMA table_info takes the table name as a parameter.
  auto info = Statement::prepare(db, "SELECT name FROM pragma_table_info(?1)");
  if (!info) return std::move(info).take_error();
  info->bind(1, table.text());
  for (;;) {
    auto row = info->step();
    // Two tests on one result: the outer one catches a failed step, the inner value tells a row
    // from the end of the rows.
    if (!row) return std::move(row).take_error();
    if (!*row) return false;
    if (info->column_text(0) == column.text()) return true;
  }
}

}  // namespace

Status ensure_column(Database& db, SqlConstant table, SqlConstant column, SqlConstant definition) {
  auto present = has_column(db, table, column);
  if (!present) return std::move(present).take_error();
  // SQLite has no IF NOT EXISTS for ADD COLUMN and reports a duplicate as an error, so this return
  // is what lets the migrations run again.
  if (*present) return {};
  // Table and column names cannot be bound as parameters, so they are joined into the text, for
  // example "ALTER TABLE calls ADD COLUMN is_random INTEGER NOT NULL DEFAULT 0".
  const std::string sql =
      std::string("ALTER TABLE ") + table.text() + " ADD COLUMN " + column.text() + " " + definition.text();
  auto alter = Statement::prepare(db, sql);
  if (!alter) return std::move(alter).take_error();
  return alter->run();
}

Status prepare_schema(Database& db, const Clock& clock) {
  if (auto done = run_batch(db, kSchemaBatch); !done) return done;
  if (auto done = seed_starter_company(db, clock); !done) return done;
  if (auto done = insert_default_settings(db); !done) return done;
  // A new file takes this path too: kSchemaBatch creates calls with five columns and this loop
  // adds the other seven.
  for (const auto& migration : kColumnMigrations) {
    if (auto done = ensure_column(db, migration.table, migration.column, migration.definition); !done) return done;
  }
  if (auto done = run_batch(db, kIndexBatch); !done) return done;
  return close_open_calls(db);
}

}  // namespace velmarind
