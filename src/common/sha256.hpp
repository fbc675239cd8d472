#pragma once
// SHA-256 (FIPS 180-4), for checking that files are the ones that were verified.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velmarind {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Ends the computation; the object must not be updated afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// Lower-case hexadecimal digest of bytes.
std::string sha256_hex(std::string_view bytes);

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

// Reads the whole file; the error is the system's text.
Result<FileDigest> sha256_file(const std::filesystem::path& path);

}  // namespace velmarind
