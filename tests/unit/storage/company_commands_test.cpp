/*
 * Checks the company commands against both their replies and the rows in the database. Creating
 * stores the text as received, while updating trims it and refuses a name that ends up empty.
 * Deleting has three outcomes: a silent null for the starter's name or an unknown id, a refusal
 * while the company has an open call, and otherwise removal together with its settings, calls and
 * segments. The order of these checks matters, and the tests pin it by combining conditions, such
 * as an empty name with a poisoned lock.
 */
#include <gtest/gtest.h>

#include "storage/database.hpp"
#include "unit/storage/command_test_support.hpp"
#include "unit/storage/storage_test_support.hpp"

namespace velmarind {
namespace {

using testing::query_rows;

class CompanyCommandsTest : public testing::StoreCommandTest {
 protected:
  // Runs the query under the database lock and hands the rows out as an array of arrays. The
  // result stays JSON null if the body never ran, for instance on a poisoned lock.
  Json rows(const std::string& sql) {
    Json out;
    (void)core.state->db.with([&](auto& db) -> Status {
      out = query_rows(*db, sql);
      return {};
    });
    return out;
  }
  // Sorted by id so that tests can index it: while the starter exists it is row 0 and company 2 is
  // row 1.
  Json names() { return rows("SELECT id, name, description FROM companies ORDER BY id"); }
};

TEST_F(CompanyCommandsTest, ListAndCreateReplyRecordsWithKeysInOrder) {
  Json list = ok("list_companies");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].dump(),
            R"({"id":1,"name":"Tessaly Supply","description":"Initial profile. Add verified services, pricing, business )"
            R"(hours, and policies when supplied.","created_at":"1970-01-01T00:00:00+00:00"})");

  // 1500 ms gives a stamp ending in "01.500", whereas the seeded company's whole second is written
  // without a fraction.
  core.clock.advance(std::chrono::milliseconds(1500));
  // Stored exactly as received: blanks, NUL and non-ASCII kept, nothing trimmed.
  const std::string name = std::string("  Zoë \0 Ltd ", 12);
  Json created = ok("create_company", {{"name", name}, {"description", " 東京 "}});
  EXPECT_EQ(created.dump(), Json({{"id", 2}, {"name", name}, {"description", " 東京 "},
                                  {"created_at", "1970-01-01T00:00:01.500+00:00"}})
                                .dump());
  EXPECT_EQ(ok("list_companies")[1], created);
  // Creating a company also adds its settings row with empty instructions, as the seeding does for
  // the starter.
  EXPECT_EQ(rows("SELECT company_id, instructions FROM company_settings ORDER BY 1"), Json({{1, ""}, {2, ""}}));
  // Creation accepts an empty name, which update_company would refuse.
  EXPECT_EQ(ok("create_company", {{"name", ""}, {"description", ""}})["id"], 3);
}

// Trimming covers Unicode blanks such as U+3000, U+00A0 and U+2028 as well as ASCII ones, and
// leaves inner runs alone, so "A  B" keeps both blanks. The cases share company 2 and build on
// each other: a refused update must leave the row as the case before it did.
TEST_F(CompanyCommandsTest, UpdateTrimsAndRefusesAnEmptyName) {
  ok("create_company", {{"name", "   "}, {"description", "kept"}});
  struct Case {
    const char* name;
    const char* description;
    const char* stored_name;  // nullptr: refused
    const char* stored_description;
  } cases[] = {
      {"  Acme  ", " \t", "Acme", ""},
      {"\u3000\u00a0Acme\u2028", "\n desc \u205f", "Acme", "desc"},
      {"A  B", "x  y", "A  B", "x  y"},
      {"   ", "ignored", nullptr, nullptr},
      {"", "ignored", nullptr, nullptr},
      {"\u3000\u00a0\u2029", "ignored", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Json before = names();
    Json args = {{"id", 2}, {"name", c.name}, {"description", c.description}};
    if (!c.stored_name) {
      EXPECT_EQ(err("update_company", args), "Enter a company name.");
      EXPECT_EQ(names(), before);
      continue;
    }
    EXPECT_EQ(ok("update_company", args), nullptr);
    EXPECT_EQ(names()[1], Json({2, c.stored_name, c.stored_description}));
  }
  // An id without a row still replies null, so success does not prove that a company was changed.
  EXPECT_EQ(ok("update_company", {{"id", 99}, {"name", "Nobody"}, {"description", ""}}), nullptr);

  // The empty-name refusal comes before the lock, so it wins over a poisoned lock.
  poison_db();
  EXPECT_EQ(err("update_company", {{"id", 2}, {"name", " "}, {"description", ""}}), "Enter a company name.");
  EXPECT_EQ(err("update_company", {{"id", 2}, {"name", "B"}, {"description", ""}}),
            "poisoned lock: another task failed inside");
  EXPECT_EQ(err("list_companies"), "poisoned lock: another task failed inside");
}

TEST_F(CompanyCommandsTest, StarterCompanyIsProtectedByNameAlone) {
  ok("create_company", {{"name", "Other"}, {"description", ""}});
  Json call = ok("create_call", {{"companyId", 1}, {"mode", "sales"}});
  ok("save_transcript_segment", {{"callId", call["id"]}, {"speaker", "Agent"}, {"timestampMs", 1}, {"text", "hi"}});

  // The starter also has an open call at this point. Its name is looked at first, so the reply is
  // null and not the refusal for a running call.
  EXPECT_EQ(ok("delete_company", {{"id", 1}}), nullptr);
  EXPECT_EQ(names().size(), 2u);
  EXPECT_EQ(ok("delete_company", {{"id", 42}}), nullptr);

  // Renamed, the starter goes with its calls and their segments (once none is open).
  ok("update_company", {{"id", 1}, {"name", "tessaly supply"}, {"description", ""}});
  ok("finish_call", {{"callId", call["id"]}, {"outcome", "completed"}});
  EXPECT_EQ(ok("delete_company", {{"id", 1}}), nullptr);
  EXPECT_EQ(names(), Json({{2, "Other", ""}}));
  // One row read in a single query: no calls, no segments, and the one settings row of company 2.
  EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM calls), (SELECT COUNT(*) FROM transcript_segments), "
                 "(SELECT COUNT(*) FROM company_settings)"),
            Json({{0, 0, 1}}));

  // Another company renamed to the starter's name is protected from then on.
  ok("update_company", {{"id", 2}, {"name", " Tessaly Supply "}, {"description", ""}});
  EXPECT_EQ(ok("delete_company", {{"id", 2}}), nullptr);
  EXPECT_EQ(names(), Json({{2, "Tessaly Supply", ""}}));
}

TEST_F(CompanyCommandsTest, CompanyOfAnOpenCallIsNotDeleted) {
  // The open call belongs to a running session: deleting its company would take
  // the call and its transcript with it and fail every later line.
  Json other = ok("create_company", {{"name", "Other"}, {"description", ""}});
  Json call = ok("create_call", {{"companyId", other["id"]}, {"mode", "sales"}});
  ok("save_transcript_segment", {{"callId", call["id"]}, {"speaker", "Agent"}, {"timestampMs", 1}, {"text", "hi"}});
  // Three counts in one row, taken so that the refused delete can be shown to have removed nothing
  // at any level.
  Json before = rows("SELECT (SELECT COUNT(*) FROM companies), (SELECT COUNT(*) FROM calls), "
                     "(SELECT COUNT(*) FROM transcript_segments)");

  EXPECT_EQ(err("delete_company", {{"id", other["id"]}}), "Stop Duri Vizide before deleting the company of the running call.");
  EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM companies), (SELECT COUNT(*) FROM calls), "
                 "(SELECT COUNT(*) FROM transcript_segments)"),
            before);
  // The open call still takes lines after the refusal.
  ok("save_transcript_segment", {{"callId", call["id"]}, {"speaker", "Customer"}, {"timestampMs", 2}, {"text", "yes"}});

  // The starter keeps its reply of nothing, open call or not; another company's open call is no bar.
  ok("create_call", {{"companyId", 1}, {"mode", "sales"}});
  EXPECT_EQ(ok("delete_company", {{"id", 1}}), nullptr);
  // Two other companies have open calls now, yet this one has none and can go.
  Json third = ok("create_company", {{"name", "Third"}, {"description", ""}});
  EXPECT_EQ(ok("delete_company", {{"id", third["id"]}}), nullptr);

  // Finished, the call no longer holds its company.
  ok("finish_call", {{"callId", call["id"]}, {"outcome", "completed"}});
  EXPECT_EQ(ok("delete_company", {{"id", other["id"]}}), nullptr);
  EXPECT_EQ(names(), Json({{1, "Tessaly Supply", "Initial profile. Add verified services, pricing, business hours, and "
                                                  "policies when supplied."}}));
  // Company 2 is the deleted one. The starter's call is still open and is left out by the filter.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM calls WHERE company_id = 2"), Json({{0}}));
}

}  // namespace
}  // namespace velmarind
