#pragma once
// The SQLite connection and its prepared statements. C headers stay out of
// this header: the library's structs are only forward-declared.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velmarind {

inline constexpr const char* kDatabaseFileName = "velmarind.sqlite";

// The library's "no rows" error, as callers see it.
inline constexpr const char* kNoRowsText = "Query returned no rows";

// The one connection of the program; used only under AppState's db lock
// (it is opened without SQLite's own mutex).
class Database {
 public:
  explicit Database(sqlite3* handle);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return handle_.get(); }
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE (cascades not counted).
  std::int64_t changes() const;
  // The library's message for the last failure on this connection.
  Error last_error() const;

 private:
  struct Closer {
    void operator()(sqlite3* handle) const;
  };
  std::unique_ptr<sqlite3, Closer> handle_;
};

// One prepared statement, released when it goes out of scope. Parameters are
// numbered from 1 (?1, ?2, ...); columns from 0. A failed bind is kept and
// reported by the next step.
class Statement {
 public:
  static Result<Statement> prepare(Database& db, std::string_view sql);

  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::optional<std::int64_t> value);

  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  Status run();
  // Steps once and fails with the no-rows error when there is no row.
  Status first_row();

  std::int64_t column_integer(int column) const;
  std::optional<std::int64_t> column_optional_integer(int column) const;
  // Exact bytes, NULs included; NULL reads as "".
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(Database& db, sqlite3_stmt* statement);
  Statement& note_bind(int rc);

  Database* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  std::optional<Error> bind_error_;
};

// Steps a query to its end, mapping every row.
template <class Map>
auto collect_rows(Statement& query, Map map) -> Result<std::vector<std::invoke_result_t<Map, const Statement&>>> {
  std::vector<std::invoke_result_t<Map, const Statement&>> records;
  for (;;) {
    auto row = query.step();
    if (!row) return std::move(row).take_error();
    if (!*row) return records;
    records.push_back(map(std::as_const(query)));
  }
}

// Opens (creating when missing) the database file, brings it up to the
// current schema, seeds it and closes calls left open. The error is the first
// failing step's, in the library's own words.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& file, const Clock& clock);

}  // namespace velmarind
