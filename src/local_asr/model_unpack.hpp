#pragma once
// Unpacking the downloaded model archive (one bzip2 stream holding a tar
// archive) into the staging folder: only the four required files, flat.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.hpp"

namespace velmarind {

// A hostile archive may decompress to far more than it weighs; these bound
// what one install reads and writes.
inline constexpr std::uint64_t kModelFileSizeLimit = 1'000'000'000;      // each written file
inline constexpr std::uint64_t kModelUnpackedSizeLimit = 4'000'000'000;  // the whole tar stream

struct UnpackLimits {
  std::uint64_t file_bytes = kModelFileSizeLimit;
  std::uint64_t total_bytes = kModelUnpackedSizeLimit;
  // Polled between blocks; true stops the unpacking with an error.
  std::function<bool()> cancelled;
};

// The required name an entry installs as, or empty when the entry is passed
// over. Only the last component counts ("." components and trailing slashes
// disregarded), and only when the path is relative and holds no "..".
std::string_view required_file_for_entry(std::string_view entry_path);

// Writes the regular-file entries whose name is required into staging (which
// must exist) under that name, later entries replacing earlier ones, each
// flushed to disk; reads the archive to its end. Links, devices and folders
// write nothing. The error is the failing step's whole text.
Status unpack_model_archive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                            const UnpackLimits& limits);

}  // namespace velmarind
