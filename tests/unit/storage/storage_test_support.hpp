/*
 * Lets storage tests run SQL directly on a Database and compare the outcome as JSON. column_names
 * is built on query_rows, so both walk a statement's rows the same way.
 */
#pragma once
// Reading a database file back in storage tests.
#include <sqlite3.h>

#include <string>

#include "common/json.hpp"
#include "storage/database.hpp"

namespace velmarind::testing {

// Every row of a query as a JSON array of arrays (integers, texts, nulls).
inline Json query_rows(Database& db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    // A failed prepare gives a JSON string instead of an array, so a comparison with expected rows
    // fails and shows SQLite's message.
    return Json(std::string("prepare failed: ") + sqlite3_errmsg(db.handle()));
  }
  Json rows = Json::array();
  // A statement without result rows, such as DELETE, does its work in the first step and yields an
  // empty array.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    Json row = Json::array();
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL: row.push_back(nullptr); break;
        case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(statement, i)); break;
        default:
          row.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
      }
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  return rows;
}

// Names come in the table's column order; an unknown table gives an empty array.
inline Json column_names(Database& db, const std::string& table) {
  Json names = Json::array();
  for (const Json& row : query_rows(db, "SELECT name FROM pragma_table_info('" + table + "')")) names.push_back(row[0]);
  return names;
}

}  // namespace velmarind::testing
