#pragma once
// Schema, seeding and the additive column migrations of the database file.
#include "common/clock.hpp"
#include "common/result.hpp"
#include "storage/database.hpp"

namespace velmarind {

// A piece of SQL fixed at compile time. The only SQL text assembled at run
// time (ensure_column) is made of these, so no outside value can reach it.
class SqlConstant {
 public:
  consteval SqlConstant(const char* text) : text_(text) {}  // NOLINT: implicit from literals on purpose
  const char* text() const { return text_; }

 private:
  const char* text_;
};

// Appends the column to the table when the table lacks one of that exact name.
Status ensure_column(Database& db, SqlConstant table, SqlConstant column, SqlConstant definition);

// The steps of open_database after the file is open: schema batch, starter
// company, default settings, column migrations, indexes, closing open calls.
Status prepare_schema(Database& db, const Clock& clock);

}  // namespace velmarind
