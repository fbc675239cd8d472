/*
 * Maps a web label to an iconv name and converts bytes in that character set to UTF-8. The
 * conversion loop lets iconv advance the input and output pointers, so after each stop it can grow
 * the buffer and resume, drop a split last character, or report invalid input.
 */
#include "common/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "common/text.hpp"

namespace velmarind {
namespace {

// Lets a unique_ptr own the descriptor, so every return after a successful open closes it.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

std::string iconv_charset_for_label(std::string_view label) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {"iso-8859-1", "WINDOWS-1252"}, {"iso8859-1", "WINDOWS-1252"}, {"iso_8859-1", "WINDOWS-1252"},
      {"latin1", "WINDOWS-1252"},     {"l1", "WINDOWS-1252"},        {"us-ascii", "WINDOWS-1252"},
      {"ascii", "WINDOWS-1252"},      {"cp1252", "WINDOWS-1252"},    {"x-cp1252", "WINDOWS-1252"},
      {"utf-16", "UTF-16LE"},         {"unicode", "UTF-16LE"},       {"ucs-2", "UTF-16LE"},
      {"gb2312", "GBK"},              {"x-gbk", "GBK"},              {"utf8", "UTF-8"},
  };
  std::string lower = lower_ascii(label);
  for (const auto& [alias, name] : kAliases) {
    if (lower == alias) return name;
  }
  // A label without an alias passes through in lower case; iconv_open decides whether it exists.
  return lower;
}

CharsetConversion convert_to_utf8(std::string_view bytes, const std::string& iconv_charset, bool cut) {
  CharsetConversion result;
  iconv_t opened = iconv_open("UTF-8", iconv_charset.c_str());
  // iconv_open signals failure with -1, not null, so this test must come before the unique_ptr
  // takes over.
  if (opened == reinterpret_cast<iconv_t>(-1)) {
    result.outcome = CharsetConversion::Outcome::kUnsupported;
    return result;
  }
  std::unique_ptr<void, IconvCloser> cd(opened);
  // Every character set a page may declare takes at most 4 UTF-8 bytes per input byte.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(static_cast<iconv_t>(cd.get()), &in, &in_left, &next, &out_left) != static_cast<std::size_t>(-1)) continue;
    // EINVAL means the input ends inside a character. Without cut it falls through to kInvalid, as
    // does an illegal sequence.
    if (errno == EINVAL && cut) break;  // a character the cut split: dropped
    if (errno == E2BIG) {
      // Resizing may move the buffer, so the write position is kept as an offset and rebuilt.
      std::size_t used = static_cast<std::size_t>(next - out.data());
      out.resize(out.size() * 2);
      next = out.data() + used;
      out_left = out.size() - used;
      continue;
    }
    result.outcome = CharsetConversion::Outcome::kInvalid;
    return result;
  }
  // A call without input writes out what a stateful converter still holds back.
  iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &next, &out_left);
  // Trims the unused tail of the oversized buffer.
  out.resize(static_cast<std::size_t>(next - out.data()));
  result.text = std::move(out);
  return result;
}

}  // namespace velmarind
