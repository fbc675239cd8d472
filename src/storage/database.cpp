/*
 * Wraps one SQLite connection and its prepared statements so that handles are released by scope
 * and failures come back as Error values. open_database makes the file private, opens it, sets the
 * connection options and then has prepare_schema ready the tables. After that a statement goes
 * through prepare, bind, step and column reads, in that order. Error texts are read from the
 * connection, so they must be fetched before another call on it replaces them.
 */
#include "storage/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system.hpp"
#include "storage/schema.hpp"

namespace velmarind {

// The v2 close tolerates statements that are not yet finalized: SQLite then frees the connection
// when the last of them is gone.
void Database::Closer::operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }

Database::Database(sqlite3* handle) : handle_(handle) {}

Database::~Database() = default;

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle()); }

std::int64_t Database::changes() const { return sqlite3_changes64(handle()); }

Error Database::last_error() const { return Error{sqlite3_errmsg(handle())}; }

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Statement::Statement(Database& db, sqlite3_stmt* statement) : db_(&db), statement_(statement) {}

Result<Statement> Statement::prepare(Database& db, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return db.last_error();
  }
  return Statement(db, statement);
}

Statement& Statement::note_bind(int rc) {
  // Only the first failure is kept, with its text copied now, because a later call on the
  // connection would overwrite the message. This lets binds be chained without checks.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = db_->last_error();
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  return note_bind(sqlite3_bind_int64(statement_.get(), index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be passed. A view whose
// data() is null binds NULL, not ''.
Statement& Statement::bind(int index, std::string_view text) {
  // Explicit length: texts may hold NUL characters.
  return note_bind(
      sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  if (value) return bind(index, *value);
  return note_bind(sqlite3_bind_null(statement_.get(), index));
}

Result<bool> Statement::step() {
  // A statement with a failed bind is never executed, and each further step returns the same
  // error.
  if (bind_error_) return *bind_error_;
  int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_->last_error();
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).take_error();
    if (!*row) return {};
  }
}

// On success the statement stays on the row, so the column readers can be used next.
Status Statement::first_row() {
  auto row = step();
  if (!row) return std::move(row).take_error();
  if (!*row) return Error{kNoRowsText};
  return {};
}

std::int64_t Statement::column_integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::optional<std::int64_t> Statement::column_optional_integer(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return column_integer(column);
}

std::string Statement::column_text(int column) const {
  // The text is fetched before its size, since sqlite3_column_bytes then reports the length of
  // that UTF-8 form. A null pointer, as for a NULL column, becomes "".
  const auto* text = sqlite3_column_text(statement_.get(), column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return column_text(column);
}

namespace {

// Read-write, create, no library mutex (AppState's lock guards the
// connection). URI file names stay off: the path is only ever a path.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// The file holds private transcripts: owner-only. SQLite gives its -wal and
// -shm files the database file's mode, so creating it 0600 first covers them.
Status make_private_file(const std::filesystem::path& file) {
  // The mode given here applies only when the file is created. An older file with 0644 keeps it at
  // this point, fails the comparison with 0600 below and is changed by fchmod.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"Could not open the database file: " + os_error_text(errno)};
  Status result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result = Error{"Could not open the database file: " + os_error_text(errno)};
  } else if ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {  // whatever the umask
    result = Error{"Could not make the database file private: " + os_error_text(errno)};
  }
  ::close(fd);
  return result;
}

}  // namespace

Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& file, const Clock& clock) {
  const std::string& path = file.native();
  // Debian's SQLite is built with URI names on (SQLITE_USE_URI), so such a
  // name would be read as a URI with query parameters (vfs, mode, ...) even
  // without SQLITE_OPEN_URI. A database path never looks like that.
  if (path.compare(0, 5, "file:") == 0) {
    return Error{"The database path must not begin with \"file:\": " + path};
  }
  if (auto made = make_private_file(file); !made) return std::move(made).take_error();

  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. The handle is null when
    // SQLite could not allocate it, and then the text comes from the code alone.
    Error error{handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};
    sqlite3_close_v2(handle);
    return error;
  }
  // From here the Database owns the handle, so a failure in prepare_schema closes it on return.
  auto db = std::make_unique<Database>(handle);
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  if (auto prepared = prepare_schema(*db, clock); !prepared) return std::move(prepared).take_error();
  return db;
}

}  // namespace velmarind
