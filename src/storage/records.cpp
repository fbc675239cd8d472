/*
 * Turns stored records into JSON objects for replies. Each to_json takes its record by value and
 * moves the strings out, so a caller that passes a temporary or moves its record avoids copying
 * them. The keys are fixed text and their order is the order of the assignments.
 */
#include "storage/records.hpp"

namespace velmarind {
namespace {

template <class T>
Json or_null(std::optional<T>& value) {
  // An absent value becomes an explicit null, so the key is still present in the object. The
  // content is moved out of the caller's optional.
  return value ? Json(std::move(*value)) : Json(nullptr);
}

// Keys are appended in order; the object's storage is sized once.
Json object_of(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}

}  // namespace

Json to_json(CompanyRecord record) {
  Json out = object_of(4);
  out["id"] = record.id;
  out["name"] = std::move(record.name);
  out["description"] = std::move(record.description);
  out["created_at"] = std::move(record.created_at);
  return out;
}

Json to_json(CallRecord record) {
  // Matches the 13 keys set below. It only reserves room, so a count that is too low costs a
  // reallocation, not a key.
  Json out = object_of(13);
  out["id"] = record.id;
  out["company_id"] = record.company_id;
  out["started_at"] = std::move(record.started_at);
  out["mode"] = std::move(record.mode);
  out["outcome"] = std::move(record.outcome);
  out["ended_at"] = or_null(record.ended_at);
  out["subject"] = std::move(record.subject);
  out["contact_name"] = std::move(record.contact_name);
  out["phone_number"] = std::move(record.phone_number);
  out["location"] = std::move(record.location);
  out["source_app"] = std::move(record.source_app);
  out["company_name"] = std::move(record.company_name);
  out["is_random"] = record.is_random;
  return out;
}

Json to_json(TranscriptSegmentRecord record) {
  Json out = object_of(7);
  out["id"] = record.id;
  out["call_id"] = record.call_id;
  out["speaker"] = std::move(record.speaker);
  out["timestamp_ms"] = record.timestamp_ms;
  out["text"] = std::move(record.text);
  out["capture_latency_ms"] = or_null(record.capture_latency_ms);
  out["processing_latency_ms"] = or_null(record.processing_latency_ms);
  return out;
}

}  // namespace velmarind
