/*
 * Stores a text value, unchecked, in the configuration field picked by name; an unknown name
 * leaves the configuration unchanged.
 */
#include "shell/app_config.hpp"

namespace velmarind {

Status set_config_value(AppConfig& config, const std::string& name, const std::string& value) {
  if (name == "speech_api_base") {
    config.speech_api_base = value;
  } else if (name == "model_archive_url") {
    config.model_archive_url = value;
  } else if (name == "portfolio_page_url") {
    config.portfolio_page_url = value;
  } else if (name == "data_folder") {
    // The one accepted name that differs from its field, data_folder_override.
    config.data_folder_override = value;
  } else {
    return Error{"unknown configuration value " + name};
  }
  return {};
}

}  // namespace velmarind
