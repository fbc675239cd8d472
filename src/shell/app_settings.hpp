#pragma once
#include <array>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmarind {

struct AppSettings {
  std::string ai_provider;
  std::string speech_provider;
  std::string processing_mode;
};

// The fields in their array-form order.
const std::array<const char*, 3>& app_settings_fields();

// {"ai_provider":..,"speech_provider":..,"processing_mode":..}, compact.
Json app_settings_to_json(const AppSettings& settings);

// The argument forms: an object by field names or an array by position. The
// error is the refusal reason, e.g. "missing field `processing_mode`".
Result<AppSettings> app_settings_from_json(const Json& value);

}  // namespace velmarind
