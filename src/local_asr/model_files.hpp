#pragma once
// The few POSIX file steps the model download and install need, with the
// system's error text ("<message> (os error <n>)") on failure.
#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace velmarind {

// Owns one file descriptor; closes it (ignoring errors) unless close() took it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports what close() said (a late write error shows here).
  Status close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added.
Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// Writes every byte, retrying partial writes and interruptions.
Status write_all(int fd, std::string_view bytes);

// fsync(2).
Status sync_file(int fd);

// Flushes a folder's entries (new names, renames) to disk.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace velmarind
