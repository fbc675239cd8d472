#pragma once
// Rows of app_settings: the three AppSettings values and the flags.
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/app_settings.hpp"
#include "storage/database.hpp"

namespace velmarind {

inline constexpr const char* kHideFromCaptureKey = "hide_from_capture";

// The stored value; the no-rows error when the key has no row.
Result<std::string> read_setting_value(Database& db, std::string_view key);
// Insert or replace one value.
Status write_setting_value(Database& db, std::string_view key, std::string_view value);

// ai_provider, speech_provider, processing_mode in this order; the first error ends it.
Result<AppSettings> read_settings(Database& db);
// One statement per field, no enclosing transaction: fields written before a
// failure keep their new values.
Status write_settings(Database& db, const AppSettings& settings);

// True only for a row holding exactly "true"; anything else, including a
// missing row or a failed read, is false.
bool read_flag_setting(Database& db, std::string_view key);
// Stores "true" or "false".
Status write_flag_setting(Database& db, std::string_view key, bool value);

}  // namespace velmarind
