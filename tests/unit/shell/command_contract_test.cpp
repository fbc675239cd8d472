// The contract the front end keeps: the table's description and the
// dispatcher's refusal of every refusal case, which the page's fakes of the
// native side must reproduce.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/core_fixture.hpp"
#include "unit/shell/refusal_cases.hpp"

namespace velmarind {
namespace {

constexpr const char* kContractPath = VELMARIND_SOURCE_DIR "/web/src/platform/commandContract.json";

// Runs each refusal case through a real dispatcher, so the recorded messages are the ones the page
// would receive. A case that is unexpectedly accepted fails the test but is still written, with an
// empty refusal, and the rest go on.
std::string contract_text() {
  testing::CoreFixture core;
  Json contract = core.table.describe();
  Json refusals = Json::array();
  for (const auto& c : testing::refusal_cases()) {
    Reply reply = core.invoke(c.command, Json::parse(c.args));
    EXPECT_FALSE(reply.ok()) << c.command << " " << c.args;
    refusals.push_back({{"command", c.command}, {"args", c.args}, {"refusal", reply.ok() ? "" : reply.error()}});
  }
  contract["refusals"] = std::move(refusals);
  return contract.dump(2) + "\n";
}

TEST(CommandContract, CommittedFileMatchesTheTable) {
  const std::string expected = contract_text();
  // The temporary stream is closed at the end of this statement, so the read below sees the new
  // file. Binary mode on both sides keeps line endings as they are for the exact comparison. A
  // file that cannot be opened reads as empty and fails.
  if (std::getenv("VELMARIND_WRITE_CONTRACT")) std::ofstream(kContractPath, std::ios::binary) << expected;
  std::ifstream file(kContractPath, std::ios::binary);
  std::stringstream committed;
  committed << file.rdbuf();
  EXPECT_EQ(committed.str(), expected)
      << kContractPath << " differs from the command table or the dispatcher's refusals; regenerate it with\n"
      << "  VELMARIND_WRITE_CONTRACT=1 ctest --test-dir build -R CommandContract\n"
      << "and run the web unit tests (web/src/test/nativeContract.test.ts).";
}

TEST(CommandContract, DescribesPayloadArgumentsInDecodeOrder) {
  const Json commands = CommandTable::with_all_commands().describe().at("commands");
  // Adding or removing a command means changing this number too.
  ASSERT_EQ(commands.size(), 42u);
  // An unknown name is reported as a failure and gives a null value, so the remaining checks still
  // run.
  auto find = [&](const std::string& name) {
    for (const Json& c : commands)
      if (c.at("name") == name) return c.at("args");
    ADD_FAILURE() << name;
    return Json();
  };
  EXPECT_EQ(find("start_system_audio_capture"), Json::parse(R"([{"key":"chunkSeconds","kind":"u32","required":true}])"));
  // Arrays compare element by element, so swapping two arguments fails here even if their
  // descriptions are unchanged.
  EXPECT_EQ(find("save_transcript_segment"), Json::parse(R"([
    {"key":"callId","kind":"i64","required":true},{"key":"speaker","kind":"string","required":true},
    {"key":"timestampMs","kind":"i64","required":true},{"key":"text","kind":"string","required":true},
    {"key":"captureLatencyMs","kind":"i64","required":false},{"key":"processingLatencyMs","kind":"i64","required":false}])"));
  EXPECT_EQ(find("save_settings"), Json::parse(R"([{"key":"settings","kind":"AppSettings","required":true,
    "fields":["ai_provider","speech_provider","processing_mode"]}])"));
  // Shell-supplied arguments are not the page's to send.
  EXPECT_EQ(find("set_always_on_top"), Json::parse(R"([{"key":"enabled","kind":"boolean","required":true}])"));
  // A command with nothing for the page to send is described by an empty array, not by a missing
  // entry.
  EXPECT_EQ(find("close_window"), Json::array());
}

}  // namespace
}  // namespace velmarind
