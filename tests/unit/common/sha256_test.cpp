/*
 * Checks SHA-256 against published digests, both in one call and fed in pieces, and then through a
 * file. The in-memory and file tests share the digest of "abc", which ties the file reader to the
 * same result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/sha256.hpp"
#include "support/temp_dir.hpp"

namespace velmarind {
namespace {

// The 56-byte input matters because its padding needs 65 bytes with the length field and so spills
// into a second block.
TEST(Sha256, StandardVectorsAndSplitInput) {
  struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size();
    // The same digest whatever the pieces the input arrives in.
    Sha256 split;
    // Seven does not divide the 64-byte block, so pieces straddle its edges: the tenth covers
    // bytes 63 to 69. Empty input makes no update at all, only finish.
    for (std::size_t i = 0; i < c.input.size(); i += 7) split.update(std::string_view(c.input).substr(i, 7));
    auto digest = split.finish();
    char hex[65];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands at index 64, hence 65 characters.
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(hex), c.digest) << c.input.size();
  }
}

TEST(Sha256, FilesAndTheirErrors) {
  testing::TempDir dir;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is hashed.
  std::ofstream(dir.path() / "f") << "abc";
  auto digest = sha256_file(dir.path() / "f");
  ASSERT_TRUE(digest.ok()) << digest.error();
  EXPECT_EQ(digest->size, 3u);
  EXPECT_EQ(digest->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto missing = sha256_file(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velmarind
