/*
 * Checks how the provider settings and the capture-hiding flag are stored and read back. The first
 * two tests go through the get_settings and save_settings commands, the third calls the row
 * functions directly, and the last runs start_core again to see which flag value it picks up.
 * Where a case needs a missing row, a failing statement or a preset flag, on_db changes
 * app_settings underneath. Rows last for the whole test, so later steps build on earlier ones.
 */
#include <gtest/gtest.h>

#include "shell/startup.hpp"
#include "storage/settings_rows.hpp"
#include "unit/storage/command_test_support.hpp"
#include "unit/storage/storage_test_support.hpp"

namespace velmarind {
namespace {

using testing::query_rows;

class SettingsTest : public testing::StoreCommandTest {
 protected:
  // Runs fn on the open database inside the state's lock. The callback must return a Status, so
  // fn's own result leaves through out, whose type must therefore be default-constructible. The
  // Status is dropped: had the callback not run, the caller would get the value-initialised out,
  // such as false for a bool.
  template <class Fn>
  auto on_db(Fn fn) {
    decltype(fn(std::declval<Database&>())) out{};
    (void)core.state->db.with([&](auto& db) -> Status {
      out = fn(*db);
      return {};
    });
    return out;
  }
};

TEST_F(SettingsTest, DefaultsThenSavedValuesInBothForms) {
  EXPECT_EQ(ok("get_settings").dump(), R"({"ai_provider":"flexible","speech_provider":"flexible","processing_mode":"cloud"})");

  // The object form matches fields by key: extra is ignored, while empty and space-padded texts
  // are kept exactly as given.
  EXPECT_EQ(ok("save_settings", {{"settings", {{"processing_mode", "local"}, {"ai_provider", ""}, {"speech_provider", " x "},
                                              {"extra", {1, 2}}}}}),
            nullptr);
  EXPECT_EQ(ok("get_settings"), Json({{"ai_provider", ""}, {"speech_provider", " x "}, {"processing_mode", "local"}}));

  const std::string odd = "say \"hi\"\\\n\tZoë 東京";
  // The array form goes by position: ai_provider, speech_provider, processing_mode. The odd text
  // must survive storage, and in the output quotes, backslash, newline and tab are escaped while
  // non-ASCII letters stay as they are.
  EXPECT_EQ(ok("save_settings", {{"settings", Json::array({"groq", odd, "cloud"})}}), nullptr);
  Json read = ok("get_settings");
  EXPECT_EQ(read["speech_provider"], odd);
  EXPECT_EQ(to_json_text(read),
            R"({"ai_provider":"groq","speech_provider":"say \"hi\"\\\n\tZoë 東京","processing_mode":"cloud"})");

  // A refused argument stores nothing.
  EXPECT_EQ(err("save_settings", {{"settings", Json::array({"a", "b", "c", "d"})}}),
            "invalid args `settings` for command `save_settings`: invalid length 4, expected fewer elements in array");
  EXPECT_EQ(ok("get_settings"), read);
}

TEST_F(SettingsTest, ErrorsAreTheLibraryTextsAndPoisonedLocksRefuse) {
  on_db([](Database& db) { return query_rows(db, "DELETE FROM app_settings WHERE key='speech_provider'"); });
  EXPECT_EQ(err("get_settings"), "Query returned no rows");
  // Writing puts the row back.
  ok("save_settings", {{"settings", Json::array({"a", "b", "c"})}});
  EXPECT_EQ(ok("get_settings"), Json({{"ai_provider", "a"}, {"speech_provider", "b"}, {"processing_mode", "c"}}));

  // No transaction: the fields before a failing one keep their new values.
  on_db([](Database& db) {
    // Only the speech_provider update aborts. Fields are saved in order, so ai_provider is already
    // x, speech_provider keeps b, and processing_mode is never reached and keeps c.
    return query_rows(db, "CREATE TRIGGER refuse BEFORE UPDATE ON app_settings WHEN NEW.key = 'speech_provider' "
                          "BEGIN SELECT RAISE(ABORT, 'speech provider is read-only'); END");
  });
  EXPECT_EQ(err("save_settings", {{"settings", Json::array({"x", "y", "z"})}}), "speech provider is read-only");
  EXPECT_EQ(ok("get_settings"), Json({{"ai_provider", "x"}, {"speech_provider", "b"}, {"processing_mode", "c"}}));

  // Must come last in this test, because both commands are refused from here on.
  poison_db();
  EXPECT_EQ(err("get_settings"), "poisoned lock: another task failed inside");
  EXPECT_EQ(err("save_settings", {{"settings", Json::array({"a", "b", "c"})}}),
            "poisoned lock: another task failed inside");
}

TEST_F(SettingsTest, FlagIsTrueOnlyForExactlyTrue) {
  struct Case {
    const char* stored;  // nullptr: no row
    bool flag;
  } cases[] = {{nullptr, false}, {"false", false}, {"True", false}, {"true ", false},
               {" true", false}, {"", false},      {"1", false},    {"true", true}};
  for (const auto& c : cases) {
    bool flag = on_db([&](Database& db) {
      // Removing the row first keeps one case's text from leaking into the next and gives the
      // nullptr case a table without the row.
      query_rows(db, "DELETE FROM app_settings WHERE key='hide_from_capture'");
      if (c.stored) (void)write_setting_value(db, kHideFromCaptureKey, c.stored);
      return read_flag_setting(db, kHideFromCaptureKey);
    });
    EXPECT_EQ(flag, c.flag) << (c.stored ? c.stored : "<no row>");
  }
  // A failing statement reads as off too.
  EXPECT_FALSE(on_db([](Database& db) {
    query_rows(db, "ALTER TABLE app_settings RENAME TO app_settings_gone");
    return read_flag_setting(db, kHideFromCaptureKey);
  }));
}

TEST_F(SettingsTest, StartUpReadsTheCaptureHidingFlag) {
  auto start_again = [&] {
    auto started = start_core(*core.app);
    EXPECT_TRUE(started.ok()) << started.error();
    // The hide_from_capture member is read only after a successful start; a failed one counts as
    // false.
    return started.ok() && started->hide_from_capture;
  };
  EXPECT_FALSE(start_again());
  ASSERT_TRUE(on_db([](Database& db) { return write_flag_setting(db, kHideFromCaptureKey, true).ok(); }));
  EXPECT_TRUE(start_again());
  ASSERT_TRUE(on_db([](Database& db) { return write_flag_setting(db, kHideFromCaptureKey, false).ok(); }));
  EXPECT_FALSE(start_again());
  // Switching the flag off stores the text false instead of deleting the row.
  EXPECT_EQ(on_db([](Database& db) { return query_rows(db, "SELECT value FROM app_settings WHERE key='hide_from_capture'"); }),
            Json({{"false"}}));
}

}  // namespace
}  // namespace velmarind
