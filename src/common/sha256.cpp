/*
 * Computes SHA-256 digests of memory or whole files as lower-case hexadecimal. A hash object owns
 * an OpenSSL context, takes any number of updates and is finished once. The file reader feeds it
 * buffer by buffer, so memory use does not grow with file size.
 */
#include "common/sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <new>
#include <vector>

#include "common/system.hpp"

namespace velmarind {

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const noexcept { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Both fail only when memory runs out.
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(const void* data, std::size_t size) {
  // Empty input is skipped, so a null pointer with size 0 never reaches OpenSSL.
  if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) throw std::bad_alloc();
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
    throw std::bad_alloc();
  }
  return digest;
}

namespace {

std::string to_hex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto byte : digest) {
    // High half first: 0xA5 becomes "a5".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return to_hex(hash.finish());
}

Result<FileDigest> sha256_file(const std::filesystem::path& path, const std::function<bool()>& cancelled) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  Sha256 hash;
  FileDigest out;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    // Asked before the first read too, so a request already cancelled reads nothing.
    if (cancelled && cancelled()) {
      ::close(fd);
      return Error{kHashCancelledText};
    }
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before any data came; trying again loses nothing.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return Error{os_error_text(error)};
    }
    if (n == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(n));
    // Counts the bytes actually hashed, so size and digest describe the same data even if the file
    // changes meanwhile.
    out.size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  out.sha256 = to_hex(hash.finish());
  return out;
}

}  // namespace velmarind
