/*
 * Wraps the open, write, fsync and close calls so that each descriptor has one owner and a failure
 * comes back as the system's text for errno. Writers should sync and close explicitly, because the
 * destructor cannot report an error.
 */
#include "local_asr/model_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/system.hpp"

namespace velmarind {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Status UniqueFd::close() {
  // The member becomes -1 before the call, so the destructor cannot close the same number again; a
  // second close() finds -1 and succeeds.
  int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  // Linux releases the descriptor even when close fails; never retry it.
  if (::close(fd) != 0 && errno != EINTR) return Error{os_error_text(errno)};
  return {};
}

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error{os_error_text(errno)};
  return UniqueFd(fd);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    // After a short write the view moves forward: 60 of 100 bytes written leaves 40 for the next
    // round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status sync_file(int fd) {
  if (::fsync(fd) != 0) return Error{os_error_text(errno)};
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  auto dir = open_file(folder, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::move(dir).take_error();
  if (auto synced = sync_file(dir->get()); !synced) return synced;
  return dir->close();
}

}  // namespace velmarind
