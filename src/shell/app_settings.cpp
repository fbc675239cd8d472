/*
 * Converts AppSettings to a JSON object, and back from an object or an array. Reading picks the
 * form first, then collects all three texts before from_fields builds the result, so a failure
 * yields an error and no partial settings.
 */
#include "shell/app_settings.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velmarind {
namespace {

// The order must match the members of AppSettings, since from_fields fills them by position.
constexpr std::array<const char*, 3> kFields = {"ai_provider", "speech_provider", "processing_mode"};

Error not_a_string(const Json& value) {
  return Error{"invalid type: " + describe_json_value(value) + ", expected a string"};
}

AppSettings from_fields(std::array<std::string, 3>& fields) {
  return AppSettings{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
}

Result<AppSettings> from_object(const Json& object) {
  std::vector<const std::string*> keys;
  for (const auto& item : object.items()) keys.push_back(&item.key());
  // Sorting fixes which wrong type is reported first: if processing_mode and speech_provider are
  // both numbers, the error describes processing_mode.
  std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });

  std::array<std::optional<std::string>, 3> found;
  for (const std::string* key : keys) {
    auto field = std::find_if(kFields.begin(), kFields.end(), [&](const char* f) { return *key == f; });
    // Unknown keys are ignored, whatever the type of their value.
    if (field == kFields.end()) continue;
    const Json& value = object.at(*key);
    // A wrong type returns ahead of a missing field: {"speech_provider": 1} gives the type error
    // although ai_provider is absent.
    if (!value.is_string()) return not_a_string(value);
    found[static_cast<std::size_t>(field - kFields.begin())] = value.get<std::string>();
  }
  std::array<std::string, 3> fields;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!found[i]) return Error{std::string("missing field `") + kFields[i] + "`"};
    fields[i] = std::move(*found[i]);
  }
  return from_fields(fields);
}

Result<AppSettings> from_array(const Json& array) {
  const std::size_t n = array.size();
  std::array<std::string, 3> fields;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // Length and type are checked slot by slot: [1] fails on its type, while ["a", "b"] fails here
    // at i = 2 with length 2.
    if (n <= i) return Error{"invalid length " + std::to_string(n) + ", expected struct AppSettings with 3 elements"};
    if (!array[i].is_string()) return not_a_string(array[i]);
    fields[i] = array[i].get<std::string>();
  }
  // Extra elements are refused only after the first three have proved to be strings.
  if (n > kFields.size()) return Error{"invalid length " + std::to_string(n) + ", expected fewer elements in array"};
  return from_fields(fields);
}

}  // namespace

const std::array<const char*, 3>& app_settings_fields() { return kFields; }

Json app_settings_to_json(const AppSettings& settings) {
  Json out = Json::object();
  out["ai_provider"] = settings.ai_provider;
  out["speech_provider"] = settings.speech_provider;
  out["processing_mode"] = settings.processing_mode;
  return out;
}

Result<AppSettings> app_settings_from_json(const Json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return Error{"invalid type: " + describe_json_value(value) + ", expected struct AppSettings"};
}

}  // namespace velmarind
