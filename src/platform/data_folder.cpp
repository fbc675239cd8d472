/*
 * Works out the per-user data path from the environment or the user database, and separately
 * creates a folder closed to other users; resolving a path creates nothing.
 */
#include "platform/data_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/system.hpp"

namespace velmarind {

Result<std::filesystem::path> resolve_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules ignore relative values.
  if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME falls back to the user database.
  if (!home || !*home || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/') return Error{"the home folder is not known"};
    home = entry->pw_dir;
  }
  return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Error{ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  // An existing folder is accepted and keeps its mode. EEXIST may also mean a plain file, which
  // the stat below turns into ENOTDIR.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error{os_error_text(errno)};
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Error{os_error_text(errno)};
  if (!S_ISDIR(info.st_mode)) return Error{os_error_text(ENOTDIR)};
  return {};
}

}  // namespace velmarind
