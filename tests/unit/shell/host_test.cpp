/*
 * Runs the program as a child process and talks to it in lines of JSON, one request or reply per
 * line. The fixture starts a new host in its own temporary home for each test and consumes the
 * ready line, so the next line read is the reply to the test's first request. The tests check that
 * bad input gets an error reply and leaves the host running, and that closing its input ends it
 * with status 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "unit/shell/refusal_cases.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace velmarind {
namespace {

using testing::HostProcess;
using testing::TempDir;

class HostTest : public ::testing::Test {
 protected:
  HostTest() : host(home.str()) {
    auto ready = host.read_line();
    // A constructor cannot use the ASSERT macros, so a missing ready line is recorded and the
    // value is tested again before use.
    EXPECT_TRUE(ready.has_value()) << host.stderr_text();
    if (ready) {
      EXPECT_EQ(*ready, Json({{"ready", true}}));
    }
  }
  // Must stay ahead of host: it is built first, because host takes its path, and it is removed
  // only after host is gone.
  TempDir home;
  HostProcess host;
};

TEST_F(HostTest, StartsInAPrivateDataFolderAndExitsAtEndOfInput) {
  struct stat info {};
  ASSERT_EQ(stat((home.path() / "com.halvyn.velmarind").c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostTest, RefusalsMatchTheInProcessTable) {
  for (const auto& c : testing::refusal_cases()) {
    Json reply = host.call(c.command, Json::parse(c.args));
    ASSERT_TRUE(reply.contains("err")) << c.command << " " << c.args << ": " << reply.dump();
    EXPECT_EQ(reply["err"], c.error);
  }
}

// Requests that used to end the host: nesting deep enough to exhaust the stack
// of the recursive copy, and a number too large for a double.
TEST_F(HostTest, HostileRequestsAreRefusedAndTheHostKeepsRunning) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {R"({"id":1,"cmd":"delete_company","args":{"id":)" + deep + "}}",
       "request is not JSON: the JSON text nests deeper than 512 levels"},
      {R"({"id":2,"cmd":"list_companies","args":{"x":1e999}})",
       "request is not JSON: [json.exception.out_of_range.406] number overflow parsing '1e999'"},
  };
  for (const auto& c : cases) {
    host.send_line(c.line);
    auto refused = host.read_line();
    ASSERT_TRUE(refused) << host.stderr_text();
    // The line could not be parsed, so its id is unknown and the reply carries null even though
    // the text contains one.
    EXPECT_EQ(*refused, (Json{{"id", nullptr}, {"err", c.error}}));
  }
  EXPECT_EQ(host.call("list_companies")["ok"].size(), 1u);
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostTest, MalformedLinesAndPayloadForms) {
  host.send_line("not json");
  auto bad = host.read_line();
  ASSERT_TRUE(bad);
  EXPECT_EQ((*bad)["id"], nullptr);
  EXPECT_TRUE(bad->contains("err"));

  host.send_line(R"({"id":"x","args":{}})");
  auto no_cmd = host.read_line();
  ASSERT_TRUE(no_cmd);
  // This line is valid JSON, so the id is returned as sent, here a string, though the request is
  // refused.
  EXPECT_EQ((*no_cmd)["id"], "x");
  EXPECT_TRUE(no_cmd->contains("err"));

  host.send_line(R"({"id":3,"cmd":"create_company","bytes":"AQI="})");
  auto bytes = host.read_line();
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)["err"],
            "invalid args `name` for command `create_company`: command create_company expected a value for key name "
            "but the IPC call used a bytes payload");

  host.send_line(R"({"id":4,"cmd":"minimize_window","window":"elsewhere"})");
  auto window = host.read_line();
  ASSERT_TRUE(window);
  EXPECT_EQ((*window)["id"], 4);
  EXPECT_TRUE(window->contains("err"));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace velmarind
