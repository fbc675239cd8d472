// The model archive reader: bzip2 stream -> tar entries -> the four-file rule
// with the size caps. The first byte chooses whether the rest is the archive
// file itself, or a tar stream the target compresses first (so mutations reach
// the tar layer). Afterwards the staging folder holds nothing but required
// names, as plain files within the cap.
#include <bzlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_check.hpp"
#include "local_asr/model_files.hpp"
#include "local_asr/model_folder.hpp"
#include "local_asr/model_unpack.hpp"

using namespace velmarind;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFileCap = 64 * 1024;
constexpr std::uint64_t kTotalCap = 1024 * 1024;

struct Scratch {
  Scratch() {
    char pattern[] = "/dev/shm/velmarind-archive-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    root = pattern;
    archive = root / "model.tar.bz2";
    staging = root / "staging";
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root, archive, staging;
};

std::string bzip2_compress(const std::string& bytes) {
  std::string out(bytes.size() + bytes.size() / 100 + 600, '\0');
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.data()),
                               static_cast<unsigned>(bytes.size()), 1, 0, 0) != BZ_OK)
    std::abort();
  out.resize(length);
  return out;
}

bool is_required(const std::string& name) {
  for (std::string_view required : REQUIRED_MODEL_FILES)
    if (name == required) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  if (size == 0) return 0;
  const bool compress = data[0] & 1;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (compress) file = bzip2_compress(file);

  std::error_code ignored;
  fs::remove_all(scratch.staging, ignored);
  fs::create_directory(scratch.staging);
  {
    auto out = open_file(scratch.archive, O_WRONLY | O_CREAT | O_TRUNC);
    if (!out || !write_all(out->get(), file)) std::abort();
  }

  UnpackLimits limits;
  limits.file_bytes = kFileCap;
  limits.total_bytes = kTotalCap;
  auto unpacked = unpack_model_archive(scratch.archive, scratch.staging, limits);
  FUZZ_CHECK(unpacked || !unpacked.error().empty(), "a failure says why");

  for (const auto& entry : fs::directory_iterator(scratch.staging)) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(is_required(name), "only the four model files are written");
    FUZZ_CHECK(entry.is_regular_file() && !entry.is_symlink(), "model files are plain files");
    FUZZ_CHECK(entry.file_size() <= kFileCap, "no file grows past its cap");
  }
  std::size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(scratch.root)) beside += entry.path() != scratch.archive && entry.path() != scratch.staging;
  FUZZ_CHECK(beside == 0, "nothing is written outside the staging folder");
  return 0;
}
