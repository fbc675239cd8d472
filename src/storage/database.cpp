#include "storage/database.hpp"

#include <sqlite3.h>

namespace velmarind {

Database::~Database() { sqlite3_close_v2(handle_); }

Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    return Error{message};
  }
  return std::make_unique<Database>(handle);
}

}  // namespace velmarind
