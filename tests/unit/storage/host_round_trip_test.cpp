/*
 * Sends one script of store commands to an in-process core and to a separate host process, and
 * expects equal replies line by line. Both sides start with fresh data and keep their state
 * through the script, so ids agree and later lines depend on earlier ones. The two as_line
 * overloads bring both kinds of reply into one form, with time stamps masked.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/core_fixture.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace velmarind {
namespace {

using testing::CoreFixture;
using testing::HostProcess;
using testing::TempDir;

// Time stamps differ between the fake clock and the host's wall clock; their
// form is checked, their value masked.
Json mask_stamps(Json value) {
  // Static, so the pattern is compiled once although the function calls itself for nested values.
  // A fraction must have 3, 6 or 9 digits: ".500" is masked, while ".5" stays as it is and shows
  // up as a difference.
  static const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
  if (value.is_string() && std::regex_match(value.get<std::string>(), stamp)) return "<stamp>";
  if (value.is_structured()) {
    // Iterating over an object visits its values, so keys are left as they are.
    for (auto& item : value) item = mask_stamps(item);
  }
  return value;
}

Json as_line(const Reply& reply) {
  return reply.ok() ? Json({{"ok", mask_stamps(reply.value())}}) : Json({{"err", reply.error()}});
}

Json as_line(const Json& host_reply) {
  // Tests for the key and not its value, because many commands succeed with null.
  if (host_reply.contains("ok")) return Json({{"ok", mask_stamps(host_reply["ok"])}});
  return Json({{"err", host_reply.value("err", std::string("<no reply>"))}});
}

TEST(StorageThroughHost, EveryStoreCommandRepliesAsInProcess) {
  // The order carries the test: clear_call_history and delete_completed_call come once while calls
  // are open, when they are refused, and again after finish_call, when they go through. Lines
  // can't be moved or dropped without changing the ids and outcomes of later ones.
  const std::vector<std::pair<const char*, const char*>> script = {
      {"list_companies", "{}"},
      {"create_company", R"({"name":"  Zoë\u0000 ","description":"東京"})"},
      {"update_company", R"({"id":2,"name":" \u3000 ","description":""})"},
      {"update_company", R"({"id":2,"name":" Acme ","description":" d "})"},
      {"create_call", R"({"companyId":2,"mode":"sales"})"},
      {"create_call", R"({"companyId":99,"mode":"sales"})"},
      {"create_random_call", R"({"mode":"interview"})"},
      {"save_transcript_segment", R"({"callId":1,"speaker":"Customer","timestampMs":20,"text":"line \"one\"\n"})"},
      {"save_transcript_segment",
       R"({"callId":1,"speaker":"Agent","timestampMs":10,"text":"a","captureLatencyMs":3,"processingLatencyMs":null})"},
      {"save_transcript_segment", R"({"callId":42,"speaker":"Agent","timestampMs":0,"text":""})"},
      {"list_transcript_segments", R"({"callId":1})"},
      {"clear_call_history", "{}"},
      {"delete_completed_call", R"({"callId":1})"},
      {"update_call_details",
       R"({"callId":1,"subject":"","contactName":"Jo","phoneNumber":"1","location":" here ","sourceApp":"app"})"},
      {"finish_call", R"({"callId":1,"outcome":"won"})"},
      {"finish_call", R"({"callId":2,"outcome":""})"},
      {"list_calls", R"({"companyId":2})"},
      {"list_all_calls", "{}"},
      {"delete_company", R"({"id":1})"},
      {"delete_completed_call", R"({"callId":1})"},
      {"list_transcript_segments", R"({"callId":1})"},
      {"get_settings", "{}"},
      {"save_settings", R"({"settings":["groq","local\\","cloud"]})"},
      {"save_settings", R"({"settings":{"ai_provider":"a","speech_provider":"b"}})"},
      {"get_settings", "{}"},
      {"clear_call_history", "{}"},
      {"list_all_calls", "{}"},
      {"list_companies", "{}"},
  };

  CoreFixture core;
  // Declared before the host so that the folder outlives the process using it.
  TempDir home;
  HostProcess host(home.str());
  // The host's first line is taken here, before any command is sent, so that it can't be mistaken
  // for a reply.
  auto ready = host.read_line();
  ASSERT_TRUE(ready) << host.stderr_text();

  for (const auto& [command, args] : script) {
    Json in_process = as_line(core.invoke(command, Json::parse(args)));
    Json through_host = as_line(host.call(command, Json::parse(args)));
    // Two equal errors pass as well, which the refused lines rely on. After one mismatch the loop
    // goes on, and later ones may just follow from the first.
    EXPECT_EQ(through_host, in_process) << command << " " << args;
  }
  // The script must have reached the bodies, not stopped at "not built".
  EXPECT_EQ(as_line(core.invoke("list_all_calls")), Json({{"ok", Json::array()}}));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace velmarind
