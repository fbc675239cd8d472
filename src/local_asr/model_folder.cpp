/*
 * Decides whether the model folder holds a complete and unchanged set of the required files.
 * Presence is answered by a cursor walk over the name table; integrity rests on a JSON record that
 * write_model_record creates from fresh hashes and check_model_record later compares with the
 * disk. To spare hashing, size, device, inode and modification time stand in for the content once
 * a digest is known, either from the record or from a process-wide table guarded by a mutex.
 */
#include "local_asr/model_folder.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/json.hpp"
#include "common/sha256.hpp"
#include "common/system.hpp"
#include "shell/app_handle.hpp"

namespace velmarind {

Result<std::filesystem::path> local_model_dir(const AppHandle& app) {
  auto data = app.data_folder();
  if (!data) return Error{"Could not find Parlivo's data folder: " + data.error()};
  return *data / "models" / kLocalModelName;
}

bool model_file_present(const std::filesystem::path& folder, std::string_view name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / name, ec);
}

std::string_view next_missing_model_file(ModelFileCursor& cursor, const std::filesystem::path& folder) {
  while (cursor != REQUIRED_MODEL_FILES.end()) {
    // The cursor moves on before the test, so the next call resumes after the name returned here
    // instead of finding it again.
    std::string_view name = *cursor++;
    if (!model_file_present(folder, name)) return name;
  }
  return {};
}

std::vector<std::string_view> missing_model_files(const std::filesystem::path& folder) {
  ModelFileCursor cursor = REQUIRED_MODEL_FILES.begin();
  std::string_view first = next_missing_model_file(cursor, folder);
  if (first.empty()) return {};
  std::vector<std::string_view> missing;
  missing.reserve(REQUIRED_MODEL_FILES.size());
  missing.push_back(first);
  for (auto name = next_missing_model_file(cursor, folder); !name.empty(); name = next_missing_model_file(cursor, folder)) {
    missing.push_back(name);
  }
  return missing;
}

Result<bool> local_asr_model_installed(const AppHandle& app) {
  auto folder = local_model_dir(app);
  if (!folder) return std::move(folder).take_error();
  ModelFileCursor cursor = REQUIRED_MODEL_FILES.begin();
  // Stops at the first missing name and reads no contents, so true says nothing about digests.
  return next_missing_model_file(cursor, *folder).empty();
}

namespace {

// What tells a file apart from a changed one without reading it.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// stat follows links, so a link is stamped as its target. Seconds and nanoseconds are folded into
// one count: 5 s and 20 ns become 5000000020.
std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The size is passed in because the caller has already matched it against the record. An entry
// without the other three fields gives nullopt, which never equals a real stamp, so the caller
// goes on to the table or to hashing.
std::optional<FileStamp> recorded_stamp(const Json& entry, std::uint64_t size) {
  auto device = entry.find("device"), inode = entry.find("inode"), mtime = entry.find("mtime_ns");
  if (device == entry.end() || inode == entry.end() || mtime == entry.end()) return std::nullopt;
  // A modification time before 1970 is negative, so any integer is accepted for it, while device
  // and inode must be unsigned.
  if (!device->is_number_unsigned() || !inode->is_number_unsigned() || !mtime->is_number_integer()) return std::nullopt;
  return FileStamp{size, device->get<std::uint64_t>(), inode->get<std::uint64_t>(), mtime->get<std::int64_t>()};
}

// Files this run hashed and found as recorded: path and digest -> stamp then.
class VerifiedFiles {
 public:
  bool contains(const std::string& key, const FileStamp& stamp) {
    std::lock_guard lock(mutex_);
    auto it = stamps_.find(key);
    return it != stamps_.end() && it->second == stamp;
  }
  void remember(const std::string& key, const FileStamp& stamp) {
    std::lock_guard lock(mutex_);
    stamps_[key] = stamp;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, FileStamp> stamps_;
};

VerifiedFiles& verified_files() {
  static auto* files = new VerifiedFiles;  // used by worker threads until the process ends
  return *files;
}

// The scan does not stop at a match, so of two entries with the same name the last one counts. The
// pointer leads into the array and is valid only as long as that lives.
const Json* record_entry(const Json& files, std::string_view name) {
  const Json* entry = nullptr;
  for (const auto& candidate : files) {
    auto entry_name = candidate.find("name");
    if (entry_name != candidate.end() && entry_name->is_string() && entry_name->get<std::string>() == name) {
      entry = &candidate;
    }
  }
  return entry;
}

}  // namespace

// All files are hashed before the record is touched, so a failed or cancelled hash leaves an
// earlier record as it was.
Status write_model_record(const std::filesystem::path& folder, const HashCancelled& cancelled) {
  Json files = Json::array();
  for (std::string_view name : REQUIRED_MODEL_FILES) {
    auto before = stamp_of(folder / name);
    auto digest = sha256_file(folder / name, cancelled);
    if (!digest) return Error{"Could not read " + std::string(name) + ": " + digest.error()};
    Json entry{{"name", name}, {"size", digest->size}, {"sha256", digest->sha256}};
    // Kept only when the file did not change while it was read.
    if (auto after = stamp_of(folder / name); before && after && *before == *after && before->size == digest->size) {
      // An entry without these three fields is still usable, but a later check must find the file
      // in the table or hash it again.
      entry["device"] = before->device;
      entry["inode"] = before->inode;
      entry["mtime_ns"] = before->mtime_ns;
    }
    files.push_back(std::move(entry));
  }
  Json record = Json{{"files", std::move(files)}};
  // Written under another name first so a torn write never reads as a record.
  auto target = folder / kModelRecordFileName;
  auto partial = target;
  partial += ".part";
  {
    // The enclosing block closes the stream before the rename below.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << to_json_text(record) << '\n';
    out.flush();
    // A failed stream need not set errno, so EIO stands in for 0 to keep the text from describing
    // a success.
    if (!out) return Error{"Could not write the model record: " + os_error_text(errno ? errno : EIO)};
  }
  std::error_code ec;
  std::filesystem::rename(partial, target, ec);
  if (ec) return Error{"Could not write the model record: " + os_error_text(ec.value())};
  return {};
}

// Each file is tested from cheap to costly: record entry, size, stamp, table of earlier hashes,
// then digest. A mismatch returns at once, while a need for hashing is only noted. With may_hash
// false, a touched encoder followed by a tokens.txt of the wrong size therefore gives
// kNotVerified, not kNeedsHashing.
ModelRecordCheck check_model_record(const std::filesystem::path& folder, bool may_hash,
                                    const HashCancelled& cancelled) {
  std::ifstream in(folder / kModelRecordFileName, std::ios::binary);
  if (!in) return ModelRecordCheck::kNotVerified;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed.ok || !parsed.value.is_object()) return ModelRecordCheck::kNotVerified;
  auto files = parsed.value.find("files");
  if (files == parsed.value.end() || !files->is_array()) return ModelRecordCheck::kNotVerified;
  ModelRecordCheck result = ModelRecordCheck::kVerified;
  for (std::string_view name : REQUIRED_MODEL_FILES) {
    const Json* entry = record_entry(*files, name);
    if (!entry) return ModelRecordCheck::kNotVerified;
    auto size = entry->find("size");
    auto sha = entry->find("sha256");
    if (size == entry->end() || !size->is_number_unsigned() || sha == entry->end() || !sha->is_string())
      return ModelRecordCheck::kNotVerified;
    const auto file = folder / name;
    // The size is compared first so a swapped file is usually caught without hashing it.
    auto stamp = stamp_of(file);
    if (!stamp || stamp->size != size->get<std::uint64_t>()) return ModelRecordCheck::kNotVerified;
    // The recorded digest is part of the key, so a match against one record does not count for a
    // record with another digest.
    const std::string key = file.string() + "\n" + sha->get<std::string>();
    if (stamp == recorded_stamp(*entry, stamp->size) || verified_files().contains(key, *stamp)) continue;
    if (!may_hash) {
      result = ModelRecordCheck::kNeedsHashing;  // the later files may still show a plain mismatch
      continue;
    }
    auto digest = sha256_file(file, cancelled);
    // Cancellation arrives as an ordinary error and is told apart by its text; other read failures
    // count as not verified.
    if (!digest && digest.error() == kHashCancelledText) return ModelRecordCheck::kCancelled;
    if (!digest || digest->size != stamp->size || digest->sha256 != sha->get<std::string>())
      return ModelRecordCheck::kNotVerified;
    // Remembered only when the file did not change while it was read.
    if (stamp_of(file) == stamp) verified_files().remember(key, *stamp);
  }
  return result;
}

bool model_matches_record(const std::filesystem::path& folder, const HashCancelled& cancelled) {
  // A cancelled hashing gives false too, so false alone does not prove that a file differs.
  return check_model_record(folder, /*may_hash=*/true, cancelled) == ModelRecordCheck::kVerified;
}

}  // namespace velmarind
