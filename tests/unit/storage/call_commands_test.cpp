/*
 * Exercises the call and transcript commands through an in-process core, from creating a call to
 * clearing the history. Replies are compared as JSON, and some tests also count rows with SQL to
 * catch leftovers that the list commands would not show. A call starts open, takes segments and
 * details, and is closed by finish_call; while open it blocks its own deletion, that of its
 * company and the clearing of history. Stamps come from the core's fake clock, which starts at the
 * Unix epoch and moves when a test advances it, so expected times are exact.
 */
#include <gtest/gtest.h>

#include "audio_capture/system_audio_capture.hpp"
#include "common/rfc3339.hpp"
#include "storage/database.hpp"
#include "unit/storage/command_test_support.hpp"
#include "unit/storage/storage_test_support.hpp"

namespace velmarind {
namespace {

using namespace std::chrono_literals;
using testing::query_rows;

// The command helpers go through ok(), so a refused command is recorded as a test failure inside
// the helper. count() and store_capture() bypass the commands and work on the core's state under
// its locks.
class CallCommandsTest : public testing::StoreCommandTest {
 protected:
  // Company 1 is the starter a new database is seeded with, so a test can open a call without
  // creating a company first.
  std::int64_t new_call(std::int64_t company = 1, const char* mode = "sales") {
    return ok("create_call", {{"companyId", company}, {"mode", mode}})["id"].get<std::int64_t>();
  }
  // Leaves out both latency arguments, which are then stored as null. The reply is the stored
  // segment itself, so it can be compared directly with a later listing.
  Json segment(std::int64_t call, const char* speaker, std::int64_t ms, const std::string& text) {
    return ok("save_transcript_segment", {{"callId", call}, {"speaker", speaker}, {"timestampMs", ms}, {"text", text}});
  }
  // Searches the list_all_calls reply, so the result carries the company name as well. The list is
  // a temporary that ends with the loop, hence the copy returned; an unknown id gives JSON null.
  Json call_by_id(std::int64_t id) {
    for (const Json& call : ok("list_all_calls")) {
      if (call["id"] == id) return call;
    }
    return nullptr;
  }
  // Counts rows straight from the table. The start value of -1 can't be a row count, so a body
  // that never ran makes the comparison fail instead of passing as zero.
  std::int64_t count(const char* table) {
    std::int64_t n = -1;
    (void)core.state->db.with([&](auto& db) -> Status {
      // The generic lambda makes the type of this result dependent, so the template keyword is
      // needed for get to parse as a member template.
      n = query_rows(*db, std::string("SELECT COUNT(*) FROM ") + table)[0][0].template get<std::int64_t>();
      return {};
    });
    return n;
  }
  // Fills the capture slot directly without starting any recording. The default-constructed
  // std::thread is not joinable, so there is nothing to wait for when the slot is emptied.
  void store_capture() {
    (void)core.state->capture.with([](auto& slot) -> Status {
      // A stored capture with no thread behind it: only its presence matters here.
      slot = std::make_unique<SystemAudioCapture>(1, std::make_shared<std::atomic<bool>>(false), std::thread());
      return {};
    });
  }
};

TEST_F(CallCommandsTest, CreateRepliesFromInputsAndListShowsTheCompanyName) {
  core.clock.advance(2s + 250ms);
  Json created = ok("create_call", {{"companyId", 1}, {"mode", "interview"}});
  // Comparing the dumped text pins the order of the keys and the difference between null and an
  // empty string. The company name is empty here because the create reply is built from the
  // inputs, not read back.
  EXPECT_EQ(created.dump(),
            R"({"id":1,"company_id":1,"started_at":"1970-01-01T00:00:02.250+00:00","mode":"interview","outcome":"",)"
            R"("ended_at":null,"subject":"","contact_name":"","phone_number":"","location":"","source_app":"",)"
            R"("company_name":"","is_random":false})");
  // The listed call must equal the create reply in every field but the company name, which the
  // lists look up.
  Json listed = created;
  listed["company_name"] = "Tessaly Supply";
  EXPECT_EQ(ok("list_all_calls"), Json::array({listed}));
  EXPECT_EQ(ok("list_calls", {{"companyId", 1}}), Json::array({listed}));
  EXPECT_EQ(ok("list_calls", {{"companyId", 7}}), Json::array());

  // The unknown company is caught by the foreign key, so the error is SQLite's own text, and the
  // count shows that no row was left behind.
  EXPECT_EQ(err("create_call", {{"companyId", 7}, {"mode", "sales"}}), "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("calls"), 1);
}

// Companies 1 and 2 are removed so that the lowest remaining id is 3, which tells "lowest company"
// apart from "company 1".
TEST_F(CallCommandsTest, RandomCallTakesTheLowestCompany) {
  ok("create_company", {{"name", "B"}, {"description", ""}});
  ok("create_company", {{"name", "C"}, {"description", ""}});
  // The starter can't be deleted under its seeded name, so it is renamed first.
  ok("update_company", {{"id", 1}, {"name", "A"}, {"description", ""}});
  ok("delete_company", {{"id", 1}});
  ok("delete_company", {{"id", 2}});
  Json random = ok("create_random_call", {{"mode", "sales"}});
  EXPECT_EQ(random["company_id"], 3);
  EXPECT_EQ(random["is_random"], true);
  EXPECT_EQ(random["company_name"], "");
  EXPECT_EQ(call_by_id(random["id"].get<std::int64_t>())["is_random"], true);

  // Its company holds the open random call until it is finished.
  ok("update_company", {{"id", 3}, {"name", "Gone"}, {"description", ""}});
  EXPECT_EQ(err("delete_company", {{"id", 3}}), "Stop Duri Vizide before deleting the company of the running call.");
  // Finishing is enough to release the company. Deleting it then takes the call along, which is
  // why the count at the end is 0.
  ok("finish_call", {{"callId", random["id"]}, {"outcome", ""}});
  ok("delete_company", {{"id", 3}});
  // With no company left there is nothing to pick, and the failed lookup is reported as it stands.
  EXPECT_EQ(err("create_random_call", {{"mode", "sales"}}), "Query returned no rows");
  EXPECT_EQ(count("calls"), 0);
}

TEST_F(CallCommandsTest, ListsNewestFirstWithHigherIdOnTies) {
  ok("create_company", {{"name", "Other"}, {"description", ""}});
  const auto a = new_call(1);  // t=0
  const auto b = new_call(2);  // t=0, same stamp
  core.clock.advance(1ms);
  const auto c = new_call(2);  // t=1 ms ("...00.001" sorts after "...00+00:00")
  // Brings the clock to exactly 1 s, so the stamp of d has no fraction while that of c has one.
  core.clock.advance(1s - 1ms);
  const auto d = new_call(1);  // t=1 s
  auto ids = [](const Json& list) {
    std::vector<std::int64_t> out;
    for (const Json& call : list) out.push_back(call["id"].get<std::int64_t>());
    return out;
  };
  // Stamps are compared as text. At the character after the seconds, c has "." and b has "+", and
  // "." is the higher byte, so c counts as newer. a and b share a stamp, so the higher id b comes
  // first.
  EXPECT_EQ(ids(ok("list_all_calls")), (std::vector<std::int64_t>{d, c, b, a}));
  EXPECT_EQ(ids(ok("list_calls", {{"companyId", 2}})), (std::vector<std::int64_t>{c, b}));
  EXPECT_EQ(ids(ok("list_calls", {{"companyId", 1}})), (std::vector<std::int64_t>{d, a}));
}

// The subject is the text of the "Customer" segment with the lowest time, and of the earlier saved
// one on a tie: with 5 ms twice, "first" wins over "second". The speaker is matched with its case,
// so "customer" at 0 ms is passed over and the subject stays empty. A subject that is already set
// is left alone.
TEST_F(CallCommandsTest, FinishTakesTheFirstCustomerLineAsSubject) {
  struct Line {
    const char* speaker;
    std::int64_t ms;
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* preset_subject;  // set through update_call_details first, or nullptr
    const char* subject;
  } cases[] = {
      {"agent then two customers on one ms", {{"Agent", 1, "a"}, {"Customer", 5, "first"}, {"Customer", 5, "second"}},
       nullptr, "first"},
      {"earliest customer wins over insertion order", {{"Customer", 9, "late"}, {"Customer", 3, "early"}}, nullptr,
       "early"},
      {"no customer line", {{"Agent", 1, "a"}, {"customer", 0, "wrong case"}}, nullptr, ""},
      {"subject already set", {{"Customer", 1, "c"}}, "Kept", "Kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = new_call();
    for (const auto& line : c.lines) segment(id, line.speaker, line.ms, line.text);
    if (c.preset_subject) {
      ok("update_call_details", {{"callId", id}, {"subject", c.preset_subject}, {"contactName", ""},
                                 {"phoneNumber", ""}, {"location", ""}, {"sourceApp", ""}});
    }
    // Moves the end time away from the start time, so an ended_at copied from started_at would be
    // noticed.
    core.clock.advance(1s);
    EXPECT_EQ(ok("finish_call", {{"callId", id}, {"outcome", "won"}}), nullptr);
    Json call = call_by_id(id);
    EXPECT_EQ(call["subject"], c.subject);
    EXPECT_EQ(call["outcome"], "won");
    EXPECT_EQ(call["ended_at"], format_rfc3339_utc(core.clock.now()));
  }
}

// A second finish replaces both the outcome and the end time; the first result is not protected.
// Unknown ids succeed with null instead of failing, so a caller can't tell from the reply that
// nothing was updated.
TEST_F(CallCommandsTest, FinishingAgainOverwritesAndUnknownIdsChangeNothing) {
  const auto id = new_call();
  core.clock.advance(1s);
  ok("finish_call", {{"callId", id}, {"outcome", "first"}});
  EXPECT_EQ(call_by_id(id)["ended_at"], "1970-01-01T00:00:01+00:00");
  core.clock.advance(1s);
  ok("finish_call", {{"callId", id}, {"outcome", "second"}});
  EXPECT_EQ(call_by_id(id)["ended_at"], "1970-01-01T00:00:02+00:00");
  EXPECT_EQ(call_by_id(id)["outcome"], "second");

  Json before = ok("list_all_calls");
  EXPECT_EQ(ok("finish_call", {{"callId", 99}, {"outcome", "x"}}), nullptr);
  EXPECT_EQ(ok("update_call_details", {{"callId", 99}, {"subject", "s"}, {"contactName", ""}, {"phoneNumber", ""},
                                       {"location", ""}, {"sourceApp", ""}}),
            nullptr);
  EXPECT_EQ(ok("list_all_calls"), before);
}

// Outer blanks, the no-break space, quotes and the backslash must come back unchanged, unlike
// company names, which are trimmed on update. The null ended_at shows that editing the details
// does not close the call.
TEST_F(CallCommandsTest, DetailsAreStoredExactlyOnRunningCallsToo) {
  const auto id = new_call();
  EXPECT_EQ(ok("update_call_details", {{"callId", id}, {"subject", "  Refund  "}, {"contactName", "Zoë"},
                                       {"phoneNumber", "+1 555\u00a0"}, {"location", ""}, {"sourceApp", "\"Meet\"\\"}}),
            nullptr);
  Json call = call_by_id(id);
  EXPECT_EQ(call["subject"], "  Refund  ");
  EXPECT_EQ(call["contact_name"], "Zoë");
  EXPECT_EQ(call["phone_number"], "+1 555\u00a0");
  EXPECT_EQ(call["location"], "");
  EXPECT_EQ(call["source_app"], "\"Meet\"\\");
  EXPECT_EQ(call["ended_at"], nullptr);
}

TEST_F(CallCommandsTest, OnlyCompletedCallsAreDeletedOneByOne) {
  const auto running = new_call();
  const auto done = new_call();
  segment(done, "Agent", 1, "a");
  segment(running, "Agent", 1, "b");
  ok("finish_call", {{"callId", done}, {"outcome", ""}});

  EXPECT_EQ(err("delete_completed_call", {{"callId", running}}), "Only completed call history can be deleted.");
  // An id that does not exist gets the same refusal as a running call, and so does the second
  // delete of the finished call below.
  EXPECT_EQ(err("delete_completed_call", {{"callId", 99}}), "Only completed call history can be deleted.");
  EXPECT_EQ(ok("delete_completed_call", {{"callId", done}}), nullptr);
  EXPECT_EQ(ok("list_all_calls").size(), 1u);
  EXPECT_EQ(ok("list_transcript_segments", {{"callId", done}}), Json::array());
  // The one segment left belongs to the running call; that of the deleted call went with it.
  EXPECT_EQ(count("transcript_segments"), 1);
  EXPECT_EQ(err("delete_completed_call", {{"callId", done}}), "Only completed call history can be deleted.");
}

// The reply is the number of calls removed: 0 on an empty history, then 2 for a and b. Companies
// and settings survive the clearing.
TEST_F(CallCommandsTest, ClearHistoryRefusesWhileCapturingOrWhileACallIsOpen) {
  const char* refusal = "Stop Duri Vizide before clearing transcript history.";
  EXPECT_EQ(ok("clear_call_history"), 0);

  const auto a = new_call();
  segment(a, "Customer", 1, "x");
  // A running session's call: clearing would delete it under the session.
  EXPECT_EQ(err("clear_call_history"), refusal);
  ok("finish_call", {{"callId", a}, {"outcome", ""}});
  const auto b = new_call();
  ok("finish_call", {{"callId", b}, {"outcome", ""}});

  store_capture();
  // Both calls are finished by now, so the stored capture alone causes this refusal.
  EXPECT_EQ(err("clear_call_history"), refusal);
  EXPECT_EQ(count("calls"), 2);
  (void)core.state->capture.with([](auto& slot) -> Status {
    slot.reset();
    return {};
  });

  EXPECT_EQ(ok("clear_call_history"), 2);
  EXPECT_EQ(count("calls"), 0);
  EXPECT_EQ(count("transcript_segments"), 0);
  EXPECT_EQ(ok("list_companies").size(), 1u);
  EXPECT_EQ(ok("get_settings")["processing_mode"], "cloud");
  EXPECT_EQ(ok("clear_call_history"), 0);

  // The capture lock comes first: a poisoned db lock is reached only without a capture.
  poison_db();
  store_capture();
  EXPECT_EQ(err("clear_call_history"), refusal);
}

TEST_F(CallCommandsTest, SegmentsRoundTripAndListInTimeOrder) {
  const auto id = new_call();
  // Saved first but latest in time, so the listing below has to sort by time and not by id.
  Json plain = segment(id, "Agent", 300, "later");
  EXPECT_EQ(plain.dump(),
            R"({"id":1,"call_id":1,"speaker":"Agent","timestamp_ms":300,"text":"later","capture_latency_ms":null,)"
            R"("processing_latency_ms":null})");
  // The length is given because the text has a NUL after "nul", where a plain C string would end.
  // It counts bytes: 18 up to the line break, 6 for the two characters, 1 blank and 4 for the
  // emoji make 29.
  const std::string odd = std::string("nul\0 and \"quotes\"\n東京 😀", 29);
  Json measured = ok("save_transcript_segment", {{"callId", id},
                                                 {"speaker", "Customer"},
                                                 {"timestampMs", 100},
                                                 {"text", odd},
                                                 {"captureLatencyMs", 12},
                                                 {"processingLatencyMs", nullptr}});
  EXPECT_EQ(measured["text"], odd);
  EXPECT_EQ(measured["capture_latency_ms"], 12);
  EXPECT_EQ(measured["processing_latency_ms"], nullptr);
  // Neither the speaker, an empty text nor a negative latency is refused, and INT64_MAX must
  // survive the round trip. Its time equals that of the segment before, so the two are listed in
  // the order they were saved.
  Json same_time = ok("save_transcript_segment", {{"callId", id},
                                                  {"speaker", "Robot"},
                                                  {"timestampMs", 100},
                                                  {"text", ""},
                                                  {"captureLatencyMs", -5},
                                                  {"processingLatencyMs", INT64_MAX}});
  EXPECT_EQ(ok("list_transcript_segments", {{"callId", id}}), Json::array({measured, same_time, plain}));
  EXPECT_EQ(ok("list_transcript_segments", {{"callId", 99}}), Json::array());

  // Finished calls still take segments; missing calls do not.
  ok("finish_call", {{"callId", id}, {"outcome", ""}});
  // The three segments above took ids 1 to 3, so this one gets 4.
  EXPECT_EQ(segment(id, "Agent", 400, "after")["id"], 4);
  EXPECT_EQ(err("save_transcript_segment", {{"callId", 99}, {"speaker", "Agent"}, {"timestampMs", 0}, {"text", ""}}),
            "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace velmarind
