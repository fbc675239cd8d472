/*
 * Lists, adds, edits and deletes companies through prepared statements on the shared connection.
 * Adding one also creates its company_settings row, and deleting one is refused while it has an
 * open call. One company name is exempt from deletion, and that test is made inside the SQL.
 */
#include "storage/companies.hpp"

#include "common/rfc3339.hpp"
#include "common/text.hpp"

namespace velmarind {

Result<std::vector<CompanyRecord>> select_companies(Database& db) {
  auto select = Statement::prepare(db, "SELECT id, name, description, created_at FROM companies ORDER BY id");
  if (!select) return std::move(select).take_error();
  return collect_rows(*select, [](const Statement& row) {
    return CompanyRecord{row.column_integer(0), row.column_text(1), row.column_text(2), row.column_text(3)};
  });
}

Result<CompanyRecord> insert_company(Database& db, const Clock& clock, const std::string& name,
                                     const std::string& description) {
  // The stamp is formatted once here, so the stored created_at and the returned one are the same
  // text.
  CompanyRecord record{0, name, description, format_rfc3339_utc(clock.now())};
  auto insert = Statement::prepare(db, "INSERT INTO companies(name, description, created_at) VALUES(?1, ?2, ?3)");
  if (!insert) return std::move(insert).take_error();
  insert->bind(1, record.name).bind(2, record.description).bind(3, record.created_at);
  if (auto done = insert->run(); !done) return std::move(done).take_error();
  // Needed before the settings insert, both as its company_id and because that insert would
  // replace the last row id.
  record.id = db.last_insert_rowid();

  auto settings = Statement::prepare(db, "INSERT INTO company_settings(company_id) VALUES(?1)");
  if (!settings) return std::move(settings).take_error();
  settings->bind(1, record.id);
  if (auto done = settings->run(); !done) return std::move(done).take_error();
  return record;
}

Status update_company(Database& db, std::int64_t id, const std::string& trimmed_name,
                      const std::string& description) {
  auto update = Statement::prepare(db, "UPDATE companies SET name = ?1, description = ?2 WHERE id = ?3");
  if (!update) return std::move(update).take_error();
  update->bind(1, trimmed_name).bind(2, trim_white_space(description)).bind(3, id);
  return update->run();
}

// The name test stands in both statements. For the protected company the first finds no open call
// and the second removes no row, so the result is success with the company kept, even during a
// call. An unknown id also succeeds without a change. Since only the current name counts, renaming
// that company makes it deletable.
Status delete_company(Database& db, std::int64_t id) {
  // The cascade would take the running session's call: its later lines would fail
  // and Stop would finish a call that no longer exists.
  auto open = Statement::prepare(db,
                                 "SELECT EXISTS(SELECT 1 FROM calls c JOIN companies p ON p.id = c.company_id "
                                 "WHERE c.company_id = ?1 AND c.ended_at IS NULL AND p.name <> 'Tessaly Supply')");
  if (!open) return std::move(open).take_error();
  open->bind(1, id);
  if (auto row = open->first_row(); !row) return std::move(row).take_error();
  if (open->column_integer(0) != 0) return Error{kCompanyHasOpenCallText};

  auto remove = Statement::prepare(db, "DELETE FROM companies WHERE id = ?1 AND name <> 'Tessaly Supply'");
  if (!remove) return std::move(remove).take_error();
  remove->bind(1, id);
  return remove->run();
}

}  // namespace velmarind
