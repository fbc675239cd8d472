#pragma once
// Builds model archives for the install tests: tar bytes written by hand (so
// tests can make entries no well-behaved tool would) and bzip2 through libbz2.
#include <bzlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "local_asr/model_folder.hpp"

namespace velmarind::testing {

struct TarEntry {
  std::string path;
  std::string data;
  char type = '0';  // '0' file, '1' hard link, '2' symbolic link, '3' device, '5' folder
  std::string link{};
  unsigned mode = 0644;
};

inline void put_octal(std::string& header, std::size_t offset, std::size_t width, unsigned long long value) {
  std::string digits(width - 1, '0');
  for (std::size_t i = width - 1; i-- > 0 && value;) {
    digits[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  header.replace(offset, width - 1, digits);
}

inline std::string tar_header(const TarEntry& entry) {
  if (entry.path.size() > 100 || entry.link.size() > 100) throw std::invalid_argument("name too long for ustar");
  std::string header(512, '\0');
  header.replace(0, entry.path.size(), entry.path);
  put_octal(header, 100, 8, entry.mode);
  put_octal(header, 108, 8, 0);
  put_octal(header, 116, 8, 0);
  put_octal(header, 124, 12, entry.type == '0' ? entry.data.size() : 0);
  put_octal(header, 136, 12, 1700000000);
  header[156] = entry.type;
  header.replace(157, entry.link.size(), entry.link);
  header.replace(257, 6, std::string("ustar\0", 6));
  header.replace(263, 2, "00");
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  put_octal(header, 148, 7, sum);
  header[155] = ' ';
  return header;
}

// The archive with its two closing zero blocks.
inline std::string tar_bytes(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    out += tar_header(entry);
    if (entry.type == '0') {
      out += entry.data;
      out.append((512 - entry.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

inline std::string bzip2(const std::string& data) {
  std::string out(data.size() + data.size() / 100 + 1024, '\0');
  auto length = static_cast<unsigned>(out.size());
  int rc = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                    static_cast<unsigned>(data.size()), 9, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 failed");
  out.resize(length);
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The four required files with small distinct contents, under prefix.
inline std::vector<TarEntry> model_entries(const std::string& prefix = "") {
  std::vector<TarEntry> entries;
  for (std::string_view name : REQUIRED_MODEL_FILES)
    entries.push_back({prefix + std::string(name), "contents of " + std::string(name)});
  return entries;
}

// The four files of a model folder on disk, under prefix.
inline std::vector<TarEntry> folder_entries(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<TarEntry> entries;
  for (std::string_view name : REQUIRED_MODEL_FILES)
    entries.push_back({prefix + std::string(name), read_file(folder / name)});
  return entries;
}

}  // namespace velmarind::testing
