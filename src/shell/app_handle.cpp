/*
 * Returns the configured folder if there is one, unchecked, and otherwise whatever
 * resolve_data_folder yields, errors included.
 */
#include "shell/app_handle.hpp"

#include "platform/data_folder.hpp"

namespace velmarind {

Result<std::filesystem::path> AppHandle::data_folder() const {
  if (config_.data_folder_override) return *config_.data_folder_override;
  return resolve_data_folder();
}

}  // namespace velmarind
