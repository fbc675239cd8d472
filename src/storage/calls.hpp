#pragma once
// Statements on calls and their transcript segments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "storage/database.hpp"
#include "storage/records.hpp"

namespace velmarind {

inline constexpr const char* kOnlyCompletedDeletableText = "Only completed call history can be deleted.";
inline constexpr const char* kStopSessionBeforeClearingText = "Stop Duri Vizide before clearing transcript history.";

struct CallDetails {
  std::string subject;
  std::string contact_name;
  std::string phone_number;
  std::string location;
  std::string source_app;
};

struct NewSegment {
  std::int64_t call_id = 0;
  std::string speaker;
  std::int64_t timestamp_ms = 0;
  std::string text;
  std::optional<std::int64_t> capture_latency_ms;
  std::optional<std::int64_t> processing_latency_ms;
};

// Newest started_at first, equal stamps highest id first.
Result<std::vector<CallRecord>> select_company_calls(Database& db, std::int64_t company_id);
Result<std::vector<CallRecord>> select_all_calls(Database& db);

// The reply is built from the inputs: company_name '' and ended_at null.
Result<CallRecord> insert_call(Database& db, const Clock& clock, std::int64_t company_id, const std::string& mode);
// Held by the lowest company id; the no-rows error when there is no company.
Result<CallRecord> insert_random_call(Database& db, const Clock& clock, const std::string& mode);

// Sets ended_at and outcome; an empty subject takes the first "Customer" line.
Status finish_call_record(Database& db, const Clock& clock, std::int64_t call_id, const std::string& outcome);
Status update_call_details(Database& db, std::int64_t call_id, const CallDetails& details);
// Refuses with kOnlyCompletedDeletableText unless a completed call was deleted.
Status delete_completed_call(Database& db, std::int64_t call_id);
// Deletes every call with its segments; refused with kStopSessionBeforeClearingText
// while a call is still open. The caller checks the capture first.
Result<std::int64_t> clear_call_history(Database& db);

Result<TranscriptSegmentRecord> insert_transcript_segment(Database& db, const NewSegment& segment);
// Lowest timestamp_ms first, then lowest id.
Result<std::vector<TranscriptSegmentRecord>> select_call_segments(Database& db, std::int64_t call_id);

}  // namespace velmarind
