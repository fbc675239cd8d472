/*
 * Unpacks the required model files from a bzip2-compressed tar into a staging folder, with limits
 * on each file and on the whole decoded stream. unpack_model_archive drives libarchive, which
 * pulls its input block by block through Bzip2Source. Entries are chosen by their last path
 * component and written flat, under names from the table, relative to the staging descriptor.
 * Decompression errors are kept in the source and take precedence over libarchive's own text. A
 * failed run leaves behind the files it had already written.
 */
#include "local_asr/model_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "common/system.hpp"
#include "common/utf8.hpp"
#include "local_asr/model_files.hpp"
#include "local_asr/model_folder.hpp"

namespace velmarind {
namespace {

constexpr std::size_t kArchiveReadBytes = 8192;
constexpr std::size_t kUnpackBlockBytes = 65536;

std::string bzip2_error_text(int code) {
  switch (code) {
    case BZ_DATA_ERROR: return "bzip2: invalid data";
    case BZ_DATA_ERROR_MAGIC: return "bzip2: bz2 header missing";
    case BZ_SEQUENCE_ERROR: return "bzip2: sequence of operations invalid";
    case BZ_PARAM_ERROR: return "bzip2: invalid parameters";
    case BZ_MEM_ERROR: return "bzip2: out of memory";
    default: return "bzip2: unexpected error " + std::to_string(code);
  }
}

// Decodes exactly one bzip2 stream from the archive file for the tar reader;
// bytes after the stream's end are never read. Its own failure text wins over
// whatever the tar reader makes of a failed read.
class Bzip2Source {
 public:
  // The descriptor is borrowed and the limits are held by reference, so both must outlive this
  // object. A failed init is only stored here; the first read reports it.
  Bzip2Source(int fd, const UnpackLimits& limits) : fd_(fd), limits_(limits) {
    stream_.bzalloc = nullptr;
    stream_.bzfree = nullptr;
    stream_.opaque = nullptr;
    int code = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (code == BZ_OK) {
      initialised_ = true;
    } else {
      error_ = bzip2_error_text(code);
    }
  }
  ~Bzip2Source() {
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Source(const Bzip2Source&) = delete;
  Bzip2Source& operator=(const Bzip2Source&) = delete;

  const std::string& error() const { return error_; }

  // libarchive hands back the pointer given to archive_read_open as self. The block returned must
  // stay valid until the next call, which is why it lives in a member buffer.
  static la_ssize_t read(struct archive* a, void* self, const void** block) {
    return static_cast<Bzip2Source*>(self)->next_block(a, block);
  }

 private:
  la_ssize_t fail(struct archive* a, std::string text) {
    // The first failure is kept, and each later read repeats it.
    if (error_.empty()) error_ = std::move(text);
    archive_set_error(a, EIO, "%s", error_.c_str());
    return ARCHIVE_FATAL;
  }

  la_ssize_t next_block(struct archive* a, const void** block) {
    if (!error_.empty()) return fail(a, error_);
    if (ended_) return 0;
    // Cancellation is noticed only when the tar reader asks for more data, and it then travels out
    // as a read failure.
    if (limits_.cancelled && limits_.cancelled()) return fail(a, "the installation was cancelled");
    // The decoder may take in many input chunks before it yields a byte. The loop goes on until
    // there is output, since returning 0 early would read as the end of the archive.
    for (;;) {
      if (stream_.avail_in == 0 && !input_ended_) {
        ssize_t n;
        do {
          n = ::read(fd_, input_.data(), input_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return fail(a, os_error_text(errno));
        if (n == 0) input_ended_ = true;
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<unsigned>(n);
      }
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<unsigned>(output_.size());
      int code = BZ2_bzDecompress(&stream_);
      const std::size_t produced = output_.size() - stream_.avail_out;
      if (code == BZ_STREAM_END) {
        // The last bytes can arrive together with the end mark; they are returned now, and the
        // next call returns 0.
        ended_ = true;
      } else if (code != BZ_OK) {
        return fail(a, bzip2_error_text(code));
      } else if (produced == 0 && input_ended_ && stream_.avail_in == 0) {
        // The archive is cut off: no input is left, nothing came out and no end mark was seen.
        // While output still comes the loop does not stop here, because the decoder can hold data
        // after taking its last input.
        return fail(a, "decompression not finished but EOF reached");
      }
      if (produced > 0) {
        total_ += produced;
        // The total includes tar headers, padding and skipped entries. With a limit of 100000, a
        // first block of 65536 passes and a second makes 131072, which fails before the tar reader
        // sees it.
        if (total_ > limits_.total_bytes) {
          return fail(a, "the unpacked archive exceeds the size limit of " + std::to_string(limits_.total_bytes) +
                             " bytes");
        }
        *block = output_.data();
        return static_cast<la_ssize_t>(produced);
      }
      if (ended_) return 0;
    }
  }

  int fd_;
  const UnpackLimits& limits_;
  bz_stream stream_{};
  bool initialised_ = false;
  bool input_ended_ = false;
  bool ended_ = false;
  std::uint64_t total_ = 0;
  std::string error_;
  std::array<char, kArchiveReadBytes> input_{};
  std::array<char, kUnpackBlockBytes> output_{};
};

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// The reader's failure: the decompressor's own text when it caused it.
std::string reader_error(struct archive* a, const Bzip2Source& source) {
  if (!source.error().empty()) return source.error();
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

bool is_plain_file(struct archive_entry* entry) {
  // A hard link entry can carry the regular file type, so the link fields are tested as well.
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_symlink(entry) == nullptr;
}

// Writes the current entry's data as staging/name: any file of that name is
// removed first and the new one created without following links.
Status write_entry(struct archive* a, struct archive_entry* entry, const Bzip2Source& source, int staging_fd,
                   std::string_view name, const UnpackLimits& limits) {
  const std::string file(name);
  // When two entries map to the same name, the later one replaces the earlier. A missing file is
  // the normal case and no error.
  if (::unlinkat(staging_fd, file.c_str(), 0) != 0 && errno != ENOENT) return Error{os_error_text(errno)};
  int raw = ::openat(staging_fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (raw < 0) return Error{os_error_text(errno)};
  UniqueFd out(raw);
  std::array<char, kUnpackBlockBytes> block;
  std::uint64_t written = 0;
  for (;;) {
    la_ssize_t n = archive_read_data(a, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) return Error{reader_error(a, source)};
    written += static_cast<std::uint64_t>(n);
    // Counts the bytes really delivered, not the size the header declares, and is tested before
    // the write, so no more than the limit reaches the disk.
    if (written > limits.file_bytes) {
      return Error{"the file exceeds the size limit of " + std::to_string(limits.file_bytes) + " bytes"};
    }
    if (auto w = write_all(out.get(), std::string_view(block.data(), static_cast<std::size_t>(n))); !w) return w;
  }
  // The time is set after the last write, which would otherwise move it. UTIME_OMIT leaves the
  // access time alone, and a failure here does not stop the install.
  if (archive_entry_mtime_is_set(entry)) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = archive_entry_mtime(entry);
    times[1].tv_nsec = archive_entry_mtime_nsec(entry);
    (void)::futimens(out.get(), times);
  }
  // Only the owner's write bit is taken from the archive: mode 0444 or 0555 makes the file 0444,
  // while 0644 or 0755 keeps the mode it was created with.
  if ((archive_entry_perm(entry) & 0200) == 0 && ::fchmod(out.get(), 0444) != 0) return Error{os_error_text(errno)};
  if (auto synced = sync_file(out.get()); !synced) return synced;
  return out.close();
}

}  // namespace

// Maps "m/./tokens.txt" to "tokens.txt", but gives an empty view for "/tokens.txt" and
// "m/../tokens.txt". The view returned points into the name table, not into entry_path, so it
// outlives the entry.
std::string_view required_file_for_entry(std::string_view entry_path) {
  if (entry_path.empty() || entry_path.front() == '/') return {};
  std::string_view last;
  std::size_t start = 0;
  while (start <= entry_path.size()) {
    std::size_t end = entry_path.find('/', start);
    if (end == std::string_view::npos) end = entry_path.size();
    std::string_view component = entry_path.substr(start, end - start);
    if (component == "..") return {};
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  for (std::string_view name : REQUIRED_MODEL_FILES)
    if (last == name) return name;
  return {};
}

Status unpack_model_archive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                            const UnpackLimits& limits) {
  auto input = open_file(archive, O_RDONLY);
  if (!input) return Error{"Could not reopen the downloaded model: " + input.error()};
  auto staging_dir = open_file(staging, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!staging_dir) return Error{"Could not prepare model files: " + staging_dir.error()};

  // Declared before the reader and so destroyed after it, because the reader holds a pointer to
  // this source.
  Bzip2Source source(input->get(), limits);
  std::unique_ptr<struct archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return Error{"The model archive is invalid: the archive reader could not be created"};
  struct archive* a = reader.get();
  archive_read_support_format_tar(a);
  // A stream holding no bytes at all is an archive without entries.
  archive_read_support_format_empty(a);
  // Opening already reads the first header, so its failures are read failures.
  if (archive_read_open(a, &source, nullptr, &Bzip2Source::read, nullptr) != ARCHIVE_OK)
    return Error{"Could not read the model archive: " + reader_error(a, source)};

  for (;;) {
    struct archive_entry* entry = nullptr;
    int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) break;
    // After a warning the entry is still usable, so only harder failures end the run.
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN)
      return Error{"Could not read the model archive: " + reader_error(a, source)};
    const char* raw_path = archive_entry_pathname(entry);
    if (!raw_path) return Error{"The model archive contains an invalid path: the entry has no path"};
    std::string_view path(raw_path);
    if (!is_valid_utf8(path)) return Error{"The model archive contains an invalid path: the path is not valid UTF-8"};
    std::string_view name = required_file_for_entry(path);
    // Everything else is read through by the next header call.
    if (name.empty() || !is_plain_file(entry)) continue;
    if (auto written = write_entry(a, entry, source, staging_dir->get(), name, limits); !written)
      return Error{"Could not install model file " + std::string(name) + ": " + written.error()};
  }
  // The files' contents were synced one by one; this makes their names durable. Success does not
  // mean that every required file was in the archive, which missing_model_files can tell.
  if (auto synced = sync_file(staging_dir->get()); !synced) return Error{"Could not prepare model files: " + synced.error()};
  return {};
}

}  // namespace velmarind
