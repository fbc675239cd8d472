#include "storage/records.hpp"

namespace velmarind {
namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const CompanyRecord& record) {
  Json out = Json::object();
  out["id"] = record.id;
  out["name"] = record.name;
  out["description"] = record.description;
  out["created_at"] = record.created_at;
  return out;
}

Json to_json(const CallRecord& record) {
  Json out = Json::object();
  out["id"] = record.id;
  out["company_id"] = record.company_id;
  out["started_at"] = record.started_at;
  out["mode"] = record.mode;
  out["outcome"] = record.outcome;
  out["ended_at"] = or_null(record.ended_at);
  out["subject"] = record.subject;
  out["contact_name"] = record.contact_name;
  out["phone_number"] = record.phone_number;
  out["location"] = record.location;
  out["source_app"] = record.source_app;
  out["company_name"] = record.company_name;
  out["is_random"] = record.is_random;
  return out;
}

Json to_json(const TranscriptSegmentRecord& record) {
  Json out = Json::object();
  out["id"] = record.id;
  out["call_id"] = record.call_id;
  out["speaker"] = record.speaker;
  out["timestamp_ms"] = record.timestamp_ms;
  out["text"] = record.text;
  out["capture_latency_ms"] = or_null(record.capture_latency_ms);
  out["processing_latency_ms"] = or_null(record.processing_latency_ms);
  return out;
}

}  // namespace velmarind
