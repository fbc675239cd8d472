#pragma once
#include <filesystem>
#include <memory>

#include "common/result.hpp"

struct sqlite3;

namespace velmarind {

inline constexpr const char* kDatabaseFileName = "velmarind.sqlite";

// The one connection of the program; used only under AppState's db lock.
class Database {
 public:
  explicit Database(sqlite3* handle) : handle_(handle) {}
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return handle_; }

 private:
  sqlite3* handle_;
};

// Opens (creating when missing) the database file.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& file);

}  // namespace velmarind
