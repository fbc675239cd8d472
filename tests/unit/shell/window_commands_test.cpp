#include <gtest/gtest.h>

#include "shell/window_host.hpp"
#include "storage/settings_rows.hpp"
#include "support/core_fixture.hpp"
#include "virtual_windows.hpp"

namespace velmarind {
namespace {

using testing::CoreFixture;

class WindowCommandsTest : public ::testing::Test {
 protected:
  WindowCommandsTest() {
    // The application gets plain pointers to members of this fixture and must not free them.
    core.app->windows = &windows;
    core.app->launcher = &launcher;
  }

  // For commands whose success carries no data. The ASSERT leaves only this helper, so the calling
  // test carries on after a failure.
  void expect_null(const Reply& reply) {
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), nullptr);
  }

  CoreFixture core;
  VirtualWindowHost windows;
  RecordingLauncher launcher;
};

TEST_F(WindowCommandsTest, CallingWindowCommandsActOnTheSender) {
  expect_null(core.invoke("toggle_maximize", {}, WindowLabel::kCoach));
  EXPECT_TRUE(windows.state(WindowLabel::kCoach).maximized);
  EXPECT_FALSE(windows.state(WindowLabel::kMain).maximized);
  expect_null(core.invoke("toggle_maximize", {}, WindowLabel::kCoach));
  EXPECT_FALSE(windows.state(WindowLabel::kCoach).maximized);

  // Shown first, so that the close which follows has something to change.
  expect_null(core.invoke("show_coach_window"));
  expect_null(core.invoke("close_window", {}, WindowLabel::kCoach));
  EXPECT_FALSE(windows.state(WindowLabel::kCoach).shown);
  EXPECT_TRUE(windows.state(WindowLabel::kMain).shown);

  // The reply is the keep-above state in effect.
  EXPECT_EQ(core.invoke("set_always_on_top", {{"enabled", true}}, WindowLabel::kCoach).value(), true);
  EXPECT_TRUE(windows.state(WindowLabel::kCoach).on_top);
  EXPECT_FALSE(windows.state(WindowLabel::kMain).on_top);
  EXPECT_EQ(core.invoke("set_always_on_top", {{"enabled", false}}, WindowLabel::kMain).value(), false);

  expect_null(core.invoke("minimize_window", {}, WindowLabel::kMain));
  EXPECT_TRUE(windows.state(WindowLabel::kMain).minimized);
}

TEST_F(WindowCommandsTest, CoachShowHideAndMainRestore) {
  expect_null(core.invoke("show_coach_window"));
  EXPECT_TRUE(windows.state(WindowLabel::kCoach).shown);
  EXPECT_EQ(windows.focused(), WindowLabel::kCoach);
  expect_null(core.invoke("hide_coach_window"));
  EXPECT_FALSE(windows.state(WindowLabel::kCoach).shown);

  // A hidden, minimized main window comes back unminimized, shown and focused.
  expect_null(core.invoke("minimize_window", {}, WindowLabel::kMain));
  expect_null(core.invoke("close_window", {}, WindowLabel::kMain));
  // Confirms the starting point; otherwise the restore below could pass without doing anything.
  ASSERT_FALSE(windows.state(WindowLabel::kMain).shown);
  // Sent without a window: the command always targets the main window and needs no sender.
  expect_null(core.invoke("restore_main_window", {}, std::nullopt));
  auto main = windows.state(WindowLabel::kMain);
  EXPECT_TRUE(main.shown);
  EXPECT_FALSE(main.minimized);
  EXPECT_EQ(windows.focused(), WindowLabel::kMain);
}

TEST_F(WindowCommandsTest, AbsentWindowsAreNamed) {
  windows.remove(WindowLabel::kCoach);
  EXPECT_EQ(core.invoke("show_coach_window").error(), "Coach window not found");
  EXPECT_EQ(core.invoke("hide_coach_window").error(), "Coach window not found");
  windows.remove(WindowLabel::kMain);
  EXPECT_EQ(core.invoke("restore_main_window").error(), "Main window not found");
  // Nothing to hide from capture: turning it off succeeds with no window at all.
  EXPECT_TRUE(apply_capture_hiding(windows, false).ok());
  // With no window left there is nothing to refuse the request, so even turning it on succeeds.
  // With windows present the same call fails on Linux.
  EXPECT_TRUE(apply_capture_hiding(windows, true).ok());
}

TEST_F(WindowCommandsTest, CaptureHidingIsRefusedOnLinux) {
  Status on = apply_capture_hiding(windows, true);
  ASSERT_FALSE(on.ok());
  EXPECT_EQ(on.error(), kCaptureHidingUnavailableText);
  EXPECT_TRUE(apply_capture_hiding(windows, false).ok());
  EXPECT_FALSE(windows.content_protected(WindowLabel::kMain));
  // Start-up ignores the refusal.
  reapply_capture_hiding(windows, true);
}

TEST_F(WindowCommandsTest, CaptureHidingCommandsStoreNothingOnRefusal) {
  // Reads the stored row under the database lock, without going through the commands. It gives an
  // error while no row exists, which is how the test sees that a refusal stored nothing.
  auto stored = [&] {
    return core.state->db.with([](std::unique_ptr<Database>& db) -> Result<std::string> {
      return read_setting_value(*db, kHideFromCaptureKey);
    });
  };
  EXPECT_EQ(core.invoke("set_capture_hidden", {{"hidden", true}}).error(), kCaptureHidingUnavailableText);
  // The message is evaluated only if the check fails, so value() is not called on an error.
  EXPECT_FALSE(stored().ok()) << "a refusal stored " << stored().value();
  EXPECT_EQ(core.invoke("get_capture_hidden").value(), false);

  expect_null(core.invoke("set_capture_hidden", {{"hidden", false}}));
  EXPECT_EQ(stored().value(), "false");

  // A "true" written by another program is not in effect here.
  ASSERT_TRUE(core.state->db.with([](std::unique_ptr<Database>& db) {
    // Writes the row directly because the command would refuse to. The getter must report what is
    // in effect, not what is stored.
    return write_flag_setting(*db, kHideFromCaptureKey, true);
  }).ok());
  EXPECT_EQ(core.invoke("get_capture_hidden").value(), false);
}

TEST_F(WindowCommandsTest, OpenExternalUrlChecks) {
  struct Case {
    std::string url;
    const char* error;    // nullptr: opened
    // Can differ from url, since surrounding white space is removed before the link is opened.
    std::string opened;   // what the launcher receives
  };
  const char* prefix = "Only https:// links can be opened.";
  const char* unsafe = "URL contains unsupported characters.";
  const std::vector<Case> cases = {
      {"https://example.com/a", nullptr, "https://example.com/a"},
      {" \n\thttps://example.com/b \r\n", nullptr, "https://example.com/b"},
      {"\u00a0https://example.com/c\u3000", nullptr, "https://example.com/c"},
      {"https://", nullptr, "https://"},
      {"https://example.com/a b", nullptr, "https://example.com/a b"},
      {"https://example.com/%20%26'`", nullptr, "https://example.com/%20%26'`"},
      {"https://example.com/caf\u00e9/\u65e5\u672c", nullptr, "https://example.com/caf\u00e9/\u65e5\u672c"},
      {"HTTPS://example.com", prefix, ""},
      {"http://example.com", prefix, ""},
      {"https:/", prefix, ""},
      {"", prefix, ""},
      {"mailto:a@example.com", prefix, ""},
      {"javascript:alert(1)", prefix, ""},
      // The prefix is checked before the characters.
      {"http://a&b", prefix, ""},
      {"https://example.com/?a=1&b=2", unsafe, ""},
      {"https://example.com/\nx", unsafe, ""},
      {"https://example.com/\tx", unsafe, ""},
      {std::string("https://example.com/\0x", 21), unsafe, ""},
      {"https://example.com/\x7f", unsafe, ""},
      {"https://example.com/\u0085x", unsafe, ""},
      {"https://example.com/\u009f", unsafe, ""},
      {"https://example.com/\"", unsafe, ""},
      {"https://example.com/;", unsafe, ""},
      {"https://example.com/<", unsafe, ""},
      {"https://example.com/>", unsafe, ""},
      {"https://example.com/^", unsafe, ""},
      {"https://example.com/|", unsafe, ""},
  };
  for (const Case& c : cases) {
    // The launcher keeps its list across cases, so each case compares with the count before it.
    auto before = launcher.opened().size();
    Reply reply = core.invoke("open_external_url", {{"url", c.url}});
    auto opened = launcher.opened();
    if (c.error) {
      ASSERT_FALSE(reply.ok()) << c.url;
      EXPECT_EQ(reply.error(), c.error) << c.url;
      EXPECT_EQ(opened.size(), before) << "launched on a refusal: " << c.url;
    } else {
      ASSERT_TRUE(reply.ok()) << c.url << ": " << reply.error();
      ASSERT_EQ(opened.size(), before + 1) << c.url;
      EXPECT_EQ(opened.back(), c.opened);
    }
  }
}

TEST_F(WindowCommandsTest, LauncherFailuresArePrefixed) {
  // Affects the next launch only, so the last call of this test succeeds without a reset.
  launcher.fail_next("No application is registered as handling this file");
  EXPECT_EQ(core.invoke("open_external_url", {{"url", "https://example.com"}}).error(),
            "Could not open browser: No application is registered as handling this file");
  launcher.fail_next("boom");
  EXPECT_EQ(core.invoke("open_portfolio_website").error(), "Could not open the portfolio in your browser: boom");
  expect_null(core.invoke("open_portfolio_website"));
  // Holds a single entry: the two failed launches are not recorded, and the page address comes
  // from the configuration.
  EXPECT_EQ(launcher.opened(), std::vector<std::string>{core.app->config().portfolio_page_url});
}

}  // namespace
}  // namespace velmarind
