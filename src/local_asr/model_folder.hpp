#pragma once
// Where the on-device model lives, which files make it installed, and the
// record of a verified install.
#include <array>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace velmarind {

class AppHandle;

inline constexpr std::string_view kLocalModelName = "sherpa-onnx-streaming-zipformer-en-2023-06-26";

// Encoder, decoder, joiner, token table: every check walks them in this order.
inline constexpr std::array<std::string_view, 4> REQUIRED_MODEL_FILES = {
    "encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
    "decoder-epoch-99-avg-1-chunk-16-left-128.onnx",
    "joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
    "tokens.txt",
};

// Written beside the four files once the install has verified them.
inline constexpr std::string_view kModelRecordFileName = "verified-model.json";

// <data folder>/models/<model name>; creates nothing.
Result<std::filesystem::path> local_model_dir(const AppHandle& app);

// A regular file, links followed; anything else (or no status) is missing.
bool model_file_present(const std::filesystem::path& folder, std::string_view name);

using ModelFileCursor = decltype(REQUIRED_MODEL_FILES)::const_iterator;

// Advances cursor past the next missing name and returns it; empty at the end.
std::string_view next_missing_model_file(ModelFileCursor& cursor, const std::filesystem::path& folder);

// The required names the folder lacks, in table order.
std::vector<std::string_view> missing_model_files(const std::filesystem::path& folder);

// The body of the command of that name.
Result<bool> local_asr_model_installed(const AppHandle& app);

// Asked between hashed chunks; true gives the hashing up.
using HashCancelled = std::function<bool()>;

// Records the names, sizes and SHA-256 of the four files in the folder, with
// each file's device, inode and modification time as it was hashed. The error
// names what could not be read or written; a cancelled hashing writes nothing.
Status write_model_record(const std::filesystem::path& folder, const HashCancelled& cancelled = {});

enum class ModelRecordCheck {
  kVerified,      // every file is as recorded
  kNeedsHashing,  // only hashing can tell (a quick check stops here)
  kNotVerified,   // no usable record, or a file differs from it
  kCancelled,     // the hashing was given up: nothing is known
};

// A file whose size, device, inode and modification time are those it had
// when it was hashed (kept in the record, or seen earlier in this run) is not
// hashed again. With `may_hash` false nothing is read beyond the record and
// the files' status, so the check is quick enough for the event loop.
ModelRecordCheck check_model_record(const std::filesystem::path& folder, bool may_hash,
                                    const HashCancelled& cancelled = {});

// True only when the record exists, is well formed, and every required file
// has the recorded size and digest (check_model_record with hashing).
bool model_matches_record(const std::filesystem::path& folder, const HashCancelled& cancelled = {});

}  // namespace velmarind
