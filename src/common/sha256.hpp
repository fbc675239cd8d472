#pragma once
// SHA-256, for checking that files are the ones that were verified.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace velmarind {

// Streaming SHA-256 through OpenSSL's libcrypto (it uses the CPU's SHA instructions).
class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Ends the computation; the object must not be updated afterwards.
  std::array<std::uint8_t, 32> finish();

 private:
  struct FreeContext {
    void operator()(::evp_md_ctx_st* context) const noexcept;
  };
  std::unique_ptr<::evp_md_ctx_st, FreeContext> context_;
};

// Lower-case hexadecimal digest of bytes.
std::string sha256_hex(std::string_view bytes);

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

inline constexpr const char* kHashCancelledText = "the reading was cancelled";

// Reads the whole file; the error is the system's text. `cancelled` is asked
// between chunks of a mebibyte; true ends the reading with kHashCancelledText.
Result<FileDigest> sha256_file(const std::filesystem::path& path, const std::function<bool()>& cancelled = {});

}  // namespace velmarind
