#pragma once
#include <filesystem>

#include "common/result.hpp"

namespace velmarind {

inline constexpr const char* kAppIdentifier = "com.halvyn.velmarind";

// $XDG_DATA_HOME/com.halvyn.velmarind, else ~/.local/share/com.halvyn.velmarind.
Result<std::filesystem::path> resolve_data_folder();

// Creates the folder and missing parents; the folder itself is made 0700.
Status create_private_folder(const std::filesystem::path& folder);

}  // namespace velmarind
