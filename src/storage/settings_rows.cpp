/*
 * Reads and writes app_settings rows as text, with one pair of functions for a single key and the
 * rest built on it. Settings and flags share the table, so their keys must stay distinct.
 */
#include "storage/settings_rows.hpp"

namespace velmarind {

Result<std::string> read_setting_value(Database& db, std::string_view key) {
  auto select = Statement::prepare(db, "SELECT value FROM app_settings WHERE key=?1");
  if (!select) return std::move(select).take_error();
  select->bind(1, key);
  // A missing row comes back as an error here, so the column below is read only when there is a
  // row.
  if (auto row = select->first_row(); !row) return std::move(row).take_error();
  return select->column_text(0);
}

Status write_setting_value(Database& db, std::string_view key, std::string_view value) {
  // excluded is the row the INSERT tried to add, so an existing key takes the new value in place.
  auto upsert = Statement::prepare(db,
                                   "INSERT INTO app_settings(key, value) VALUES(?1, ?2)\n"
                                   "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!upsert) return std::move(upsert).take_error();
  upsert->bind(1, key).bind(2, value);
  return upsert->run();
}

Result<AppSettings> read_settings(Database& db) {
  AppSettings settings;
  // Each key is paired with a pointer to its field, so the loop fills the local settings directly;
  // on an error the partly filled object is dropped.
  for (auto [key, field] : {std::pair{"ai_provider", &settings.ai_provider},
                            std::pair{"speech_provider", &settings.speech_provider},
                            std::pair{"processing_mode", &settings.processing_mode}}) {
    auto value = read_setting_value(db, key);
    if (!value) return std::move(value).take_error();
    *field = std::move(value).value();
  }
  return settings;
}

Status write_settings(Database& db, const AppSettings& settings) {
  // The keys must match those in read_settings, or a saved value would not be read back.
  for (auto [key, value] : {std::pair{"ai_provider", &settings.ai_provider},
                            std::pair{"speech_provider", &settings.speech_provider},
                            std::pair{"processing_mode", &settings.processing_mode}}) {
    if (auto written = write_setting_value(db, key, *value); !written) return written;
  }
  return {};
}

bool read_flag_setting(Database& db, std::string_view key) {
  auto value = read_setting_value(db, key);
  // A flag such as kHideFromCaptureKey has no row among the default settings, so it stays false
  // until first written.
  return value.ok() && *value == "true";
}

Status write_flag_setting(Database& db, std::string_view key, bool value) {
  return write_setting_value(db, key, value ? "true" : "false");
}

}  // namespace velmarind
