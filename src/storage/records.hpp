#pragma once
// Records replied to the front end: every key present, in this order, nulls
// written as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace velmarind {

struct CompanyRecord {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::string created_at;
};

struct CallRecord {
  std::int64_t id = 0;
  std::int64_t company_id = 0;
  std::string started_at;
  std::string mode;
  std::string outcome;
  std::optional<std::string> ended_at;
  std::string subject;
  std::string contact_name;
  std::string phone_number;
  std::string location;
  std::string source_app;
  std::string company_name;
  bool is_random = false;
};

struct TranscriptSegmentRecord {
  std::int64_t id = 0;
  std::int64_t call_id = 0;
  std::string speaker;
  std::int64_t timestamp_ms = 0;
  std::string text;
  std::optional<std::int64_t> capture_latency_ms;
  std::optional<std::int64_t> processing_latency_ms;
};

// By value: the texts are moved into the JSON value.
Json to_json(CompanyRecord record);
Json to_json(CallRecord record);
Json to_json(TranscriptSegmentRecord record);

template <class Record>
Json to_json(std::vector<Record> records) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(records.size());
  for (Record& record : records) list.push_back(to_json(std::move(record)));
  return list;
}

}  // namespace velmarind
