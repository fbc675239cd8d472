/*
 * Checks the small helpers the rest of the program shares: base64, UTF-8, white space trimming,
 * JSON text, a lock that remembers failure, and the processor count. Most tests walk a table of
 * inputs with the exact expected result, so the wording of an error is pinned as firmly as the
 * value. The tests share no state and can run in any order. The affinity test alone changes
 * something outside its own variables, and it puts that back before it ends.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <stdexcept>

#include "common/base64.hpp"
#include "common/guarded.hpp"
#include "common/system.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace velmarind {
namespace {

// The string grows by one byte per pass after it is checked, so lengths 0 to 299 are covered with
// each remainder modulo 3. Since 37 is odd, the low byte of i * 37 takes all 256 values within 256
// passes; at i = 7, for example, 259 is stored as 3.
TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, bytes);
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
  // The bits 11111011 11111111 split into 62, 63 and a padded 60, which reaches the two symbols
  // that differ in the URL-safe alphabet.
  EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, StrictDecodingRefusals) {
  struct Case {
    const char* text;
    // A bad symbol in an earlier group wins over a wrong length: "TW E=" has five characters but
    // reports the space. Padding counts as a symbol error unless it ends the last group. Unused
    // low bits must be zero: R is 17, binary 010001, and "TR==" would drop the final 0001.
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"", nullptr},
      {"TWE=", nullptr},
      {"TWFu", nullptr},
      {"TQ==", nullptr},
      {"TWE", "Invalid input length."},
      {"T", "Invalid input length."},
      {"TWFuT", "Invalid input length."},
      {"TW E=", "Invalid symbol 32, offset 2."},
      {"TWE=\n", "Invalid symbol 61, offset 3."},
      {"TW-_", "Invalid symbol 45, offset 2."},
      {"T=E=", "Invalid symbol 61, offset 1."},
      {"TWE=TWE=", "Invalid symbol 61, offset 3."},
      {"TR==", "Invalid last symbol 82, offset 1."},
      {"TWF=", "Invalid last symbol 70, offset 2."},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    if (c.error) {
      ASSERT_FALSE(decoded.ok()) << c.text;
      EXPECT_EQ(decoded.error(), c.error) << c.text;
    } else {
      EXPECT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
    }
  }
}

TEST(Utf8, LossyDecodeAndCounts) {
  EXPECT_EQ(decode_utf8_lossy("ok \xe2\x82\xac"), "ok \xe2\x82\xac");
  EXPECT_EQ(decode_utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
  // A truncated three-byte sequence is one replacement character.
  EXPECT_EQ(decode_utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");
  // A lead byte ED cannot be followed by A0, so each of the three bytes is replaced by itself,
  // unlike the truncated sequence above, whose two bytes form a valid beginning.
  EXPECT_EQ(decode_utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));  // overlong
  EXPECT_EQ(utf8_char_count("\xe2\x82\xac\xe2\x82\xac" "a"), 3u);
  // The euro sign occupies bytes 1 to 3, so offset 2 moves back to 1. Offset 4 is the end and
  // stays, and 9 is cut to the length.
  EXPECT_EQ(utf8_floor_boundary("a\xe2\x82\xac", 2), 1u);
  EXPECT_EQ(utf8_floor_boundary("a\xe2\x82\xac", 4), 4u);
  EXPECT_EQ(utf8_floor_boundary("a\xe2\x82\xac", 9), 4u);
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  https://x  ", "https://x"},
      {"\t\n\v\f\r x", "x"},
      {"\xc2\xa0\xe3\x80\x80x\xe2\x80\xa8", "x"},    // NBSP, ideographic space, line separator
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // zero-width space is not White_Space
      {"a  b", "a  b"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

// Integers hold up to the unsigned 64-bit maximum; one more turns into floating point. A whole
// floating value keeps its ".0", so 7 and 7.0 stay distinguishable in a refusal.
TEST(Json, DescribesValuesForRefusals) {
  struct Case {
    const char* json;
    const char* described;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"7", "integer `7`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `18446744073709551616.0`"},
      {"7.0", "floating point `7.0`"},
      {"2.5", "floating point `2.5`"},
      {"1e20", "floating point `1e20`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"-0.0", "floating point `-0.0`"},
      {R"("7")", R"(string "7")"},
      {R"("a\"b\\c\nd\u0001")", R"(string "a\"b\\c\nd\u{1}")"},
      {R"("é")", "string \"\xc3\xa9\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_json_value(Json::parse(c.json)), c.described) << c.json;
}

TEST(Json, ParsingRefusesNestingPastTheLimitOnly) {
  auto nested = [](std::size_t depth, const char* open, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, "[", "]")).ok);
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, R"({"a":)", "}")).ok);
  // The 600 brackets would pass the limit of 512 if counted, while the real depth is one. The
  // escaped quote after them must not close the string.
  EXPECT_TRUE(parse_json("[\"" + std::string(600, '[') + "\\\"\"]").ok) << "brackets inside strings do not count";
  auto deep = parse_json(nested(kMaxJsonDepth + 1, "[", "]"));
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.error, "the JSON text nests deeper than 512 levels");
}

// The key "a" is set last and must stay last, which a sorted object would break. Control
// characters are escaped, while other UTF-8 text is written as it is.
TEST(Json, RecordsKeepInsertionOrderAndNulls) {
  Json record = Json::object();
  record["id"] = 1;
  record["name"] = "x\xe2\x82\xac";
  record["ended_at"] = nullptr;
  record["a"] = "\n\x01";
  EXPECT_EQ(to_json_text(record), "{\"id\":1,\"name\":\"x\xe2\x82\xac\",\"ended_at\":null,\"a\":\"\\n\\u0001\"}");
}

TEST(Guarded, PoisonedAfterAFailedBodyOnly) {
  Guarded<int> a(1), b(2);
  auto read = [](int& v) -> Result<int> { return v; };
  // The exception still reaches the caller; the lock only notes that the body did not finish,
  // because the value may be half changed.
  EXPECT_THROW((void)a.with([](int&) -> Result<int> { throw std::runtime_error("boom"); }), std::runtime_error);
  auto after = a.with(read);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(a.with(read).ok());  // stays poisoned
  EXPECT_EQ(*b.with(read), 2);      // other parts unaffected
  // A body that replies an error is not a failure of the lock.
  EXPECT_FALSE(b.with([](int&) -> Result<int> { return Error{"no"}; }).ok());
  EXPECT_EQ(*b.with(read), 2);
}

TEST(System, ProcessorCountFollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the lowest processor already allowed, since processor 0 may lie outside the mask this
  // process was given.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  unsigned count = available_processor_count();
  // The old mask returns before the result is checked, so later tests in this process are not left
  // on one processor.
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace velmarind
