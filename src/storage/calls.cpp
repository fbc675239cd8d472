/*
 * Keeps the history of calls and the transcript lines under them, through prepared SQL on the
 * shared connection. A call begins as a row without ended_at, gathers segments, and is closed by
 * finish_call_record. The null ended_at is what marks a call as open, and both deleting functions
 * test it. Start and end stamps come from the caller's clock, not from SQLite. Statements are
 * prepared anew on each use, and the first failure is returned as an Error.
 */
#include "storage/calls.hpp"

#include "common/rfc3339.hpp"

namespace velmarind {
namespace {

// This select and kSelectAllCalls must list the same columns in the same order, because
// map_call_row reads both by position. The LEFT JOIN keeps a call that has no matching company
// row, and COALESCE then gives it the name ''.
constexpr const char* kSelectCompanyCalls =
    "SELECT c.id, c.company_id, c.started_at, c.mode, c.outcome, c.ended_at, c.subject, c.contact_name, "
    "c.phone_number, c.location, c.source_app, COALESCE(p.name,''), c.is_random FROM calls c LEFT JOIN companies p "
    "ON p.id=c.company_id WHERE c.company_id = ?1 ORDER BY c.started_at DESC, c.id DESC";
constexpr const char* kSelectAllCalls =
    "SELECT c.id, c.company_id, c.started_at, c.mode, c.outcome, c.ended_at, c.subject, c.contact_name, "
    "c.phone_number, c.location, c.source_app, COALESCE(p.name,''), c.is_random FROM calls c LEFT JOIN companies p "
    "ON p.id=c.company_id ORDER BY c.started_at DESC, c.id DESC";

CallRecord map_call_row(const Statement& row) {
  CallRecord call;
  call.id = row.column_integer(0);
  call.company_id = row.column_integer(1);
  call.started_at = row.column_text(2);
  call.mode = row.column_text(3);
  call.outcome = row.column_text(4);
  call.ended_at = row.column_optional_text(5);
  call.subject = row.column_text(6);
  call.contact_name = row.column_text(7);
  call.phone_number = row.column_text(8);
  call.location = row.column_text(9);
  call.source_app = row.column_text(10);
  call.company_name = row.column_text(11);
  call.is_random = row.column_integer(12) != 0;
  return call;
}

TranscriptSegmentRecord map_segment_row(const Statement& row) {
  return TranscriptSegmentRecord{row.column_integer(0),         row.column_integer(1),
                                 row.column_text(2),            row.column_integer(3),
                                 row.column_text(4),            row.column_optional_integer(5),
                                 row.column_optional_integer(6)};
}

// The parameter is bound only when an id is given: kSelectAllCalls has no ?1, and binding an index
// the statement lacks is an error that the first step would return.
Result<std::vector<CallRecord>> select_calls(Database& db, const char* sql, std::optional<std::int64_t> company_id) {
  auto query = Statement::prepare(db, sql);
  if (!query) return std::move(query).take_error();
  if (company_id) query->bind(1, *company_id);
  return collect_rows(*query, map_call_row);
}

// Runs the insert of a new call and builds its record from the inputs.
Result<CallRecord> insert_call_row(Database& db, const char* sql, std::int64_t company_id, std::string started_at,
                                   const std::string& mode, bool is_random) {
  auto insert = Statement::prepare(db, sql);
  if (!insert) return std::move(insert).take_error();
  // bind copies the text, so started_at can still be moved into the record after the insert has
  // run.
  insert->bind(1, company_id).bind(2, started_at).bind(3, mode);
  if (auto done = insert->run(); !done) return std::move(done).take_error();
  CallRecord call;
  // Read this before any other insert on the connection, which would replace the value.
  call.id = db.last_insert_rowid();
  call.company_id = company_id;
  call.started_at = std::move(started_at);
  call.mode = mode;
  call.is_random = is_random;
  return call;
}

}  // namespace

Result<std::vector<CallRecord>> select_company_calls(Database& db, std::int64_t company_id) {
  return select_calls(db, kSelectCompanyCalls, company_id);
}

Result<std::vector<CallRecord>> select_all_calls(Database& db) { return select_calls(db, kSelectAllCalls, std::nullopt); }

Result<CallRecord> insert_call(Database& db, const Clock& clock, std::int64_t company_id, const std::string& mode) {
  return insert_call_row(db, "INSERT INTO calls(company_id, started_at, mode, outcome) VALUES(?1, ?2, ?3, '')",
                         company_id, format_rfc3339_utc(clock.now()), mode, false);
}

// Picks the owner first, then inserts with is_random set to 1. With company ids 3 and 7 the call
// goes to 3. With no companies first_row fails, so nothing is inserted.
Result<CallRecord> insert_random_call(Database& db, const Clock& clock, const std::string& mode) {
  auto lowest = Statement::prepare(db, "SELECT id FROM companies ORDER BY id LIMIT 1");
  if (!lowest) return std::move(lowest).take_error();
  if (auto row = lowest->first_row(); !row) return std::move(row).take_error();
  const std::int64_t company_id = lowest->column_integer(0);
  return insert_call_row(db, "INSERT INTO calls(company_id,started_at,mode,outcome,is_random) VALUES(?1,?2,?3,'',1)",
                         company_id, format_rfc3339_utc(clock.now()), mode, true);
}

// Closes the call in one UPDATE, so the end stamp, outcome and subject change together. The CASE
// reads the subject as it was before the update: a non-empty one stays. Otherwise the earliest
// 'Customer' segment supplies it, so with an 'Agent' line at 800 ms and 'Customer' lines at 1200
// and 3000, the one at 1200 is taken. Without such a line COALESCE keeps ''. The number ?3 appears
// twice but is bound once. An id that matches no call still returns success.
Status finish_call_record(Database& db, const Clock& clock, std::int64_t call_id, const std::string& outcome) {
  auto update = Statement::prepare(
      db,
      "UPDATE calls SET ended_at = ?1, outcome = ?2, subject = CASE WHEN subject = '' THEN COALESCE((SELECT text "
      "FROM transcript_segments WHERE call_id = ?3 AND speaker = 'Customer' ORDER BY timestamp_ms, id LIMIT 1), '') "
      "ELSE subject END WHERE id = ?3");
  if (!update) return std::move(update).take_error();
  update->bind(1, format_rfc3339_utc(clock.now())).bind(2, outcome).bind(3, call_id);
  return update->run();
}

// Overwrites all five fields, so the caller must pass the current value of those it does not mean
// to change. A subject left empty here can still be filled by finish_call_record.
Status update_call_details(Database& db, std::int64_t call_id, const CallDetails& details) {
  auto update = Statement::prepare(
      db, "UPDATE calls SET subject=?1, contact_name=?2, phone_number=?3, location=?4, source_app=?5 WHERE id=?6");
  if (!update) return std::move(update).take_error();
  update->bind(1, details.subject)
      .bind(2, details.contact_name)
      .bind(3, details.phone_number)
      .bind(4, details.location)
      .bind(5, details.source_app)
      .bind(6, call_id);
  return update->run();
}

Status delete_completed_call(Database& db, std::int64_t call_id) {
  auto remove = Statement::prepare(db, "DELETE FROM calls WHERE id = ?1 AND ended_at IS NOT NULL");
  if (!remove) return std::move(remove).take_error();
  remove->bind(1, call_id);
  if (auto done = remove->run(); !done) return done;
  // The ended_at test sits inside the DELETE, so zero changed rows means either an unknown id or a
  // call still open; both get the same refusal.
  if (db.changes() == 0) return Error{kOnlyCompletedDeletableText};
  return {};
}

Result<std::int64_t> clear_call_history(Database& db) {
  // A call still open belongs to a running session: deleting it would make
  // every later segment of that session fail.
  auto open = Statement::prepare(db, "SELECT EXISTS(SELECT 1 FROM calls WHERE ended_at IS NULL)");
  if (!open) return std::move(open).take_error();
  if (auto row = open->first_row(); !row) return std::move(row).take_error();
  if (open->column_integer(0) != 0) return Error{kStopSessionBeforeClearingText};

  auto remove = Statement::prepare(db, "DELETE FROM calls");
  if (!remove) return std::move(remove).take_error();
  if (auto done = remove->run(); !done) return std::move(done).take_error();
  // Counts calls only, because rows removed by a cascade are not included: two calls with 40
  // segments between them give 2.
  return db.changes();
}

Result<TranscriptSegmentRecord> insert_transcript_segment(Database& db, const NewSegment& segment) {
  auto insert = Statement::prepare(
      db,
      "INSERT INTO transcript_segments(call_id, speaker, timestamp_ms, text, capture_latency_ms, "
      "processing_latency_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return std::move(insert).take_error();
  insert->bind(1, segment.call_id)
      .bind(2, segment.speaker)
      .bind(3, segment.timestamp_ms)
      .bind(4, segment.text)
      .bind(5, segment.capture_latency_ms)
      .bind(6, segment.processing_latency_ms);
  if (auto done = insert->run(); !done) return std::move(done).take_error();
  // Built from the inputs and the new row id, without reading the row back.
  return TranscriptSegmentRecord{db.last_insert_rowid(), segment.call_id,           segment.speaker,
                                 segment.timestamp_ms,   segment.text,              segment.capture_latency_ms,
                                 segment.processing_latency_ms};
}

// Order follows the time in the call, not the order of insertion: a segment at 900 ms with id 4
// comes before one at 1500 ms with id 3. A call without segments gives an empty list, not an
// error.
Result<std::vector<TranscriptSegmentRecord>> select_call_segments(Database& db, std::int64_t call_id) {
  auto query = Statement::prepare(
      db,
      "SELECT id, call_id, speaker, timestamp_ms, text, capture_latency_ms, processing_latency_ms FROM "
      "transcript_segments WHERE call_id = ?1 ORDER BY timestamp_ms, id");
  if (!query) return std::move(query).take_error();
  query->bind(1, call_id);
  return collect_rows(*query, map_segment_row);
}

}  // namespace velmarind
