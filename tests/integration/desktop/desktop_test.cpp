// The desktop program on a real display: windows, web views, the bridge, the
// tray's way out, start-up failures. Runs under with-display.sh (Xvfb +
// openbox + a private session bus; the window-state test under a window
// manager that refuses to maximize). The test pages report through the
// program's own commands: they store their findings as companies in the
// database, and the remote page takes its requests from there too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <webkit2/webkit2.h>

#include "common/json.hpp"
#include "platform/gtk/bench_probe.hpp"
#include "platform/gtk/main_loop_queue.hpp"
#include "shell/window_host.hpp"
#include "support/recording_event_sink.hpp"
#include "support/stalled_keyring.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace velmarind {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

constexpr auto kTimeout = 60s;  // a safety net only

// Polls `done` until it holds or the time-out passes.
bool eventually(const std::function<bool()>& done, std::chrono::seconds timeout = kTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Ids of the visible windows whose title matches the pattern (a regex).
std::vector<std::string> visible_windows(const std::string& title_regex) {
  std::istringstream lines(run_output("xdotool search --onlyvisible --name '" + title_regex + "' 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

const char* kMainTitle = "^Parlivo AI$";
const char* kCoachTitle = "^Parlivo AI Vadu Zidaz$";

// Asks the window manager to close the window (Alt+F4 in openbox).
void close_from_window_manager(const std::string& id) {
  std::system(("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4").c_str());
}

// Presses Alt+F4 on the window until `done`; a key press sent while the window
// manager is still mapping or focusing the window is lost on a busy machine.
bool close_until(const std::string& id, const std::function<bool()>& still_open, const std::function<bool()>& done) {
  auto next_press = std::chrono::steady_clock::now();
  return eventually([&] {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= next_press && still_open()) {
      close_from_window_manager(id);
      next_press = std::chrono::steady_clock::now() + 3s;
    }
    return false;
  });
}

class Program {
 public:
  // `extra_env`: more NAME=value entries for the program's environment.
  Program(const std::string& binary, const std::string& data_home, const std::vector<std::string>& extra_env = {})
      : stderr_file_(data_home + ".stderr") {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env_text.push_back(*e);
    }
    env_text.push_back("XDG_DATA_HOME=" + data_home);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = binary;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }
  // The exit status, or nullopt when it did not end in time.
  std::optional<int> wait_exit(std::chrono::seconds timeout = kTimeout) {
    eventually([&] { return !running(); }, timeout);
    return status_;
  }
  void signal(int number) { kill(pid_, number); }
  pid_t pid() const { return pid_; }
  std::string stderr_text() const {
    std::ifstream in(stderr_file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stderr_file_;
};

// The description of the company named `name`, once the page stored it.
std::optional<Json> stored_report(const fs::path& database, const std::string& name) {
  sqlite3* db = nullptr;
  std::optional<Json> found;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT description FROM companies WHERE name = ?1", -1, &statement, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        found = Json::parse(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), nullptr, false);
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return found;
}

// Saves the window's picture as a test artefact; true when it is not one flat colour.
bool screenshot_shows_content(const std::string& window_id, const std::string& name) {
  fs::create_directories(VELMARIND_DESKTOP_ARTIFACTS);
  std::string file = std::string(VELMARIND_DESKTOP_ARTIFACTS) + "/" + name + ".png";
  if (std::system(("import -window " + window_id + " " + file + " 2>/dev/null").c_str()) != 0) return false;
  std::string colours = run_output("convert " + file + " -format %k info: 2>/dev/null");
  return std::atoi(colours.c_str()) > 8;
}

// Drives the remote test page through the database: a request is a company
// "do <window> <n>", its outcome the company "done <window> <n>".
class RemotePage {
 public:
  explicit RemotePage(fs::path database) : database_(std::move(database)) {}

  bool ready(const std::string& window) const { return stored_report(database_, "ready " + window).has_value(); }

  // Stores the request; the number names its outcome.
  int request(const std::string& window, const std::string& command, const Json& args = Json::object()) {
    int n = next_++;
    sqlite3* db = nullptr;
    bool stored = false;
    if (sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 10000);
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, "INSERT INTO companies (name, description, created_at) VALUES (?1, ?2, '')", -1,
                             &statement, nullptr) == SQLITE_OK) {
        std::string name = "do " + window + " " + std::to_string(n);
        std::string description = Json{{"command", command}, {"args", args}}.dump();
        sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, description.c_str(), -1, SQLITE_TRANSIENT);
        stored = sqlite3_step(statement) == SQLITE_DONE;
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    EXPECT_TRUE(stored) << "could not store request " << n;
    return n;
  }

  bool started(const std::string& window, int n) const {
    return stored_report(database_, "started " + window + " " + std::to_string(n)).has_value();
  }

  std::optional<Json> outcome(const std::string& window, int n) const {
    return stored_report(database_, "done " + window + " " + std::to_string(n));
  }

  // Sends the request and waits for its outcome (nullopt: none in time).
  std::optional<Json> run(const std::string& window, const std::string& command, const Json& args = Json::object()) {
    int n = request(window, command, args);
    std::optional<Json> found;
    eventually([&] { return (found = outcome(window, n)).has_value(); });
    return found;
  }

 private:
  fs::path database_;
  int next_ = 1;
};

// The window's _NET_WM_STATE as the window manager set it.
std::string window_manager_state(const std::string& window_id) {
  return run_output("xprop -id " + window_id + " _NET_WM_STATE 2>/dev/null");
}

bool maximized_by_window_manager(const std::string& window_id) {
  std::string state = window_manager_state(window_id);
  return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// The "window-maximized" payloads the remote page's window has heard, in order.
std::vector<bool> maximized_events(RemotePage& page, const std::string& window) {
  std::vector<bool> states;
  auto heard = page.run(window, "heard");
  if (!heard || !heard->contains("ok")) return states;
  for (const Json& event : (*heard)["ok"]) {
    if (event["event"] == "window-maximized") states.push_back(event["payload"].value("maximized", false));
  }
  return states;
}

// A Wayland display that is offered but answers no client: each connection's
// process is noted and the connection closed at once, so a program that tries
// it goes on to X11.
class RefusingWaylandSocket {
 public:
  explicit RefusingWaylandSocket(const fs::path& path) : path_(path.string()) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
    if (listening_) worker_ = std::thread([this] { serve(); });
  }
  ~RefusingWaylandSocket() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  bool listening() const { return listening_; }
  // The processes that connected, once per connection.
  std::vector<pid_t> clients() const {
    std::lock_guard lock(mutex_);
    return clients_;
  }

 private:
  void serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client >= 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size);
        std::lock_guard lock(mutex_);
        clients_.push_back(peer.pid);
        close(client);
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  }
  std::string path_;
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<pid_t> clients_;
  std::thread worker_;
};

// The lines of the file that mention `part`.
std::vector<std::string> lines_with(const std::string& file, const std::string& part) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

class DesktopTest : public ::testing::Test {
 protected:
  fs::path database() const { return home.path() / "com.halvyn.velmarind" / "velmarind.sqlite"; }
  TempDir home;
};

TEST_F(DesktopTest, BridgeWindowsAndOrderlyExit) {
  Program app(VELMARIND_SHELL_TEST_APP, home.str());
  std::optional<Json> report;
  ASSERT_TRUE(eventually([&] { return (report = stored_report(database(), "shell-test-phase1")).has_value(); }))
      << "the test page never reported\n" << app.stderr_text();
  SCOPED_TRACE(report->dump(2));
  const Json& r = *report;

  // Real commands round-trip from the page, refusals included.
  EXPECT_EQ(r["label"], "main");
  ASSERT_TRUE(r["companies"].contains("ok"));
  EXPECT_EQ(r["companies"]["ok"][0]["name"], "Tessaly Supply");
  EXPECT_EQ(r["unknown"], Json({{"err", "Command no_such_command not found"}}));
  EXPECT_EQ(r["badArgs"]["err"],
            "invalid args `enabled` for command `set_always_on_top`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(r["pin"], Json({{"ok", false}}));  // the keep-above state in effect
  EXPECT_EQ(r["captureOn"], Json({{"err", kCaptureHidingUnavailableText}}));
  EXPECT_EQ(r["captureState"], Json({{"ok", false}}));
  // Events reach both windows.
  EXPECT_EQ(r["selfEvent"], Json({{"to", "main"}}));
  EXPECT_EQ(r["coachEvent"], Json({{"label", "coach"}, {"got", {{"n", 1}}}}));
  // A frame the bridge was not injected into has none, and its forged message is
  // refused; navigation to another origin and new windows are refused.
  EXPECT_EQ(r["frame"]["native"], "undefined");
  std::string direct = r["frame"]["direct"];
  EXPECT_EQ(direct.find("Tessaly"), std::string::npos) << direct;
  EXPECT_NE(direct, "reply: ") << direct;
  EXPECT_EQ(r["newWindow"], "blocked");
  EXPECT_EQ(r["afterNavigation"], "app://localhost/index.html");

  // The data folder is private although the web views keep their storage in it.
  EXPECT_EQ(fs::status(database().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  auto main_windows = visible_windows(kMainTitle);
  ASSERT_EQ(main_windows.size(), 1u);
  EXPECT_TRUE(eventually([&] { return screenshot_shows_content(main_windows[0], "shell-test-main"); }));

  // The window manager's close hides the coach; the main page hears of it.
  std::vector<std::string> coach;
  ASSERT_TRUE(eventually([&] { return !(coach = visible_windows(kCoachTitle)).empty(); }));
  std::optional<Json> closed;
  ASSERT_TRUE(close_until(
      coach[0], [&] { return !visible_windows(kCoachTitle).empty(); },
      [&] { return (closed = stored_report(database(), "shell-test-phase2")).has_value(); }))
      << "coach still shown: " << !visible_windows(kCoachTitle).empty() << "\n" << app.stderr_text();
  EXPECT_EQ(*closed, Json({{"coachClosed", Json::object()}}));
  EXPECT_TRUE(eventually([&] { return visible_windows(kCoachTitle).empty(); }));

  // Closing the main window hides it; the program keeps running.
  auto main_hidden = [&] { return visible_windows(kMainTitle).empty(); };
  ASSERT_TRUE(close_until(main_windows[0], [&] { return !main_hidden(); }, main_hidden));
  EXPECT_TRUE(app.running());

  // Launching the program again brings the main window back and ends at once.
  Program second(VELMARIND_SHELL_TEST_APP, home.str());
  EXPECT_EQ(second.wait_exit(), 0) << second.stderr_text();
  EXPECT_TRUE(eventually([&] { return visible_windows(kMainTitle).size() == 1; }));
  EXPECT_TRUE(app.running());

  // SIGTERM takes the tray's "Exit" path: orderly stop, status 0.
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

TEST_F(DesktopTest, StartupFailuresEndTheProgram) {
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> prepare;  // returns XDG_DATA_HOME
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"data folder not creatable",
       [](const fs::path& home) {
         std::ofstream(home / "plain-file") << "x";
         return (home / "plain-file").string();
       },
       "Not a directory"},
      {"corrupt database file",
       [](const fs::path& home) {
         fs::create_directories(home / "com.halvyn.velmarind");
         std::ofstream(home / "com.halvyn.velmarind" / "velmarind.sqlite") << std::string(4096, 'Z');
         return home.string();
       },
       "not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    Program app(VELMARIND_SHELL_TEST_APP, c.prepare(folder.path()));
    EXPECT_EQ(app.wait_exit(), 101);
    std::string error = app.stderr_text();
    EXPECT_NE(error.find("error while running Parlivo AI: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST_F(DesktopTest, TheProgramShowsItsFrontEndAndExitsOnSigterm) {
  Program app(VELMARIND_DESKTOP_APP, home.str());
  std::vector<std::string> main_windows;
  ASSERT_TRUE(eventually([&] { return (main_windows = visible_windows(kMainTitle)).size() == 1; }))
      << app.stderr_text();
  EXPECT_TRUE(visible_windows(kCoachTitle).empty());
  EXPECT_TRUE(eventually([&] { return screenshot_shows_content(main_windows[0], "velmarind-main"); }));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

// Changing the environment while another thread may read it is undefined
// behaviour: the program sets the renderer variable before GTK and GLib start
// threads. (WebKit's allocator starts one unnamed thread as its library loads,
// before main.)
TEST_F(DesktopTest, TheRendererVariableIsSetBeforeGtkAndGlibStartThreads) {
  const std::string log = home.str() + ".setenv";
  ASSERT_EQ(setenv("LD_PRELOAD", VELMARIND_SETENV_PROBE, 1), 0);
  ASSERT_EQ(setenv("SETENV_PROBE_LOG", log.c_str(), 1), 0);
  ASSERT_EQ(unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER"), 0);
  Program app(VELMARIND_SHELL_TEST_APP, home.str());
  unsetenv("LD_PRELOAD");
  unsetenv("SETENV_PROBE_LOG");
  ASSERT_TRUE(eventually([&] { return visible_windows(kMainTitle).size() == 1; })) << app.stderr_text();
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
  std::ifstream in(log);
  std::vector<std::string> settings;
  for (std::string line; std::getline(in, line);) settings.push_back(line);
  ASSERT_EQ(settings.size(), 1u);
  // Every thread then still has the program's own name: none was started by GLib or GTK.
  std::stringstream threads(settings[0]);
  std::vector<std::string> names;
  for (std::string name; std::getline(threads, name, ',');) names.push_back(name);
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) EXPECT_EQ(name, names[0]) << settings[0];
}


// The environment of the program's web process, once it runs: NAME=value entries.
std::vector<std::string> web_process_environment(pid_t program) {
  std::vector<std::string> entries;
  eventually([&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent != program) continue;
      std::ifstream environ_file(entry.path() / "environ");
      for (std::string item; std::getline(environ_file, item, '\0');) entries.push_back(item);
      return true;
    }
    return false;
  });
  return entries;
}

// The page's JavaScript heap is collected in full before it grows far past what
// survived the last full collection; a value the user set is kept.
TEST_F(DesktopTest, TheWebProcessRunsWithTheHeapGrowthLimits) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{}, {"JSC_heapGrowthMaxIncrease=1", "JSC_largeHeapSize=16777216"}},
      {{"JSC_largeHeapSize=33554432"}, {"JSC_heapGrowthMaxIncrease=1", "JSC_largeHeapSize=33554432"}},
  };
  for (const auto& [set_by_user, expected] : cases) {
    SCOPED_TRACE(set_by_user.empty() ? "nothing set" : set_by_user[0]);
    Program app(VELMARIND_SHELL_TEST_APP, home.str(), set_by_user);
    ASSERT_TRUE(eventually([&] { return visible_windows(kMainTitle).size() == 1; })) << app.stderr_text();
    std::vector<std::string> heap_options;
    for (const auto& entry : web_process_environment(app.pid())) {
      if (entry.rfind("JSC_", 0) == 0) heap_options.push_back(entry);
    }
    std::sort(heap_options.begin(), heap_options.end());
    EXPECT_EQ(heap_options, expected);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
  }
}

// between browsers: the real Knowledge Base imports PDFs in WebKitGTK.
TEST_F(DesktopTest, KnowledgeImportReadsPdfsWithItsWorker) {
  Program app(VELMARIND_KNOWLEDGE_CHECK_APP, home.str());
  std::optional<Json> report;
  ASSERT_TRUE(eventually([&] { return (report = stored_report(database(), "knowledge-check")).has_value(); }))
      << "the check page never reported\n" << app.stderr_text();
  SCOPED_TRACE(report->dump(2));
  const Json& r = *report;
  EXPECT_FALSE(r.contains("error"));
  EXPECT_EQ(r["message"], "2 source file(s) imported. Review the extracted text before relying on it.");
  ASSERT_EQ(r["sources"].size(), 3u);  // the starter source first
  EXPECT_EQ(r["sources"][1]["name"], "price-list.pdf");
  EXPECT_EQ(r["sources"][1]["start"], "Tessaly Supply price list Corvane Rescue AED 1,299 USD Repla");
  EXPECT_EQ(r["sources"][2]["name"], "forty-five-pages.pdf");
  EXPECT_EQ(r["lastPageRead"], "Page 40 marker");
  // pdf.js warns when it falls back to running its worker on the page's thread.
  for (const Json& warning : r["warnings"]) {
    EXPECT_EQ(warning.get<std::string>().find("fake worker"), std::string::npos) << warning;
  }
  // One worker a document, started from the packaged script on our origin.
  ASSERT_EQ(r["workers"].size(), 3u);
  for (const Json& worker : r["workers"]) {
    EXPECT_EQ(worker.get<std::string>().rfind("app://localhost/assets/pdf.worker", 0), 0u) << worker;
  }
  auto main_windows = visible_windows(kMainTitle);
  ASSERT_EQ(main_windows.size(), 1u);
  EXPECT_TRUE(eventually([&] { return screenshot_shows_content(main_windows[0], "knowledge-pdf-import"); }));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

TEST_F(DesktopTest, ToggleMaximizeFollowsTheWindowManager) {
  Program app(VELMARIND_REMOTE_TEST_APP, home.str());
  RemotePage page(database());
  ASSERT_TRUE(eventually([&] { return page.ready("main"); })) << app.stderr_text();
  auto main_windows = visible_windows(kMainTitle);
  ASSERT_EQ(main_windows.size(), 1u);
  const std::string& window = main_windows[0];
  ASSERT_FALSE(maximized_by_window_manager(window));

  EXPECT_EQ(page.run("main", "toggle_maximize"), Json({{"ok", nullptr}}));
  ASSERT_TRUE(eventually([&] { return maximized_by_window_manager(window); }));
  // The program has the window manager's word by now: the next toggle restores.
  EXPECT_EQ(page.run("main", "toggle_maximize"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(eventually([&] { return !maximized_by_window_manager(window); }));
  EXPECT_EQ(page.run("main", "toggle_maximize"), Json({{"ok", nullptr}}));
  EXPECT_TRUE(eventually([&] { return maximized_by_window_manager(window); }));
  // The page heard each change the window manager made, and only those.
  std::vector<bool> heard;
  EXPECT_TRUE(eventually([&] { return (heard = maximized_events(page, "main")).size() >= 3; }));
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(maximized_events(page, "coach").empty());

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

// A desktop that offers both a Wayland and an X display (XWayland): the
// program takes X11, where the window manager honours keep-above.
TEST_F(DesktopTest, TheFloatingWindowStaysOnTopThroughX11) {
  TempDir runtime;
  RefusingWaylandSocket wayland(runtime.path() / "wayland-test");
  ASSERT_TRUE(wayland.listening());
  // GTK tries a Wayland display only with a runtime folder set.
  Program app(VELMARIND_REMOTE_TEST_APP, home.str(), {"XDG_RUNTIME_DIR=" + runtime.str(), "WAYLAND_DISPLAY=wayland-test"});
  RemotePage page(database());
  ASSERT_TRUE(eventually([&] { return page.ready("main") && page.ready("coach"); })) << app.stderr_text();
  // The web process looks at the Wayland display on its own; the windows are the program's.
  auto clients = wayland.clients();
  bool program_tried_wayland = std::count(clients.begin(), clients.end(), app.pid()) > 0;
  std::printf("display back end: %s; the program %s the offered Wayland display\n",
              visible_windows(kMainTitle).size() == 1 ? "x11" : "not x11",
              program_tried_wayland ? "tried" : "left alone");
  EXPECT_FALSE(program_tried_wayland);

  ASSERT_EQ(page.run("main", "show_coach_window"), Json({{"ok", nullptr}}));
  std::vector<std::string> coach;
  ASSERT_TRUE(eventually([&] { return (coach = visible_windows(kCoachTitle)).size() == 1; }));
  EXPECT_EQ(page.run("coach", "set_always_on_top", {{"enabled", true}}), Json({{"ok", true}}));
  EXPECT_TRUE(eventually([&] { return window_manager_state(coach[0]).find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
      << window_manager_state(coach[0]);
  EXPECT_EQ(page.run("coach", "set_always_on_top", {{"enabled", false}}), Json({{"ok", false}}));
  EXPECT_TRUE(eventually([&] { return window_manager_state(coach[0]).find("_NET_WM_STATE_ABOVE") == std::string::npos; }));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

// The web view's microphone, fed by a private PulseAudio server: a remapped
// monitor of the null sink is the default source and a tone is played into it
// by the server itself (module-sine), so a busy machine cannot make it skip.
class DesktopMicrophoneTest : public DesktopTest {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "needs run-with-pulse.sh";
    ASSERT_EQ(std::system("pactl load-module module-remap-source master=ci_sink.monitor source_name=ci_mic >/dev/null"), 0);
    ASSERT_EQ(std::system("pactl set-default-source ci_mic"), 0);
    FILE* loaded = popen("pactl load-module module-sine sink=ci_sink frequency=440", "r");
    ASSERT_NE(loaded, nullptr);
    if (std::fscanf(loaded, "%d", &tone_) != 1) tone_ = -1;
    pclose(loaded);
    ASSERT_GE(tone_, 0);
  }
  void TearDown() override {
    if (tone_ >= 0) (void)std::system(("pactl unload-module " + std::to_string(tone_)).c_str());
  }
  int tone_ = -1;
};

TEST_F(DesktopMicrophoneTest, WholeBlocksOfSoundReachTheScriptProcessor) {
  Program app(VELMARIND_CAPTURE_CHECK_APP, home.str());
  std::optional<Json> report;
  ASSERT_TRUE(eventually([&] { return (report = stored_report(database(), "capture-check")).has_value(); }))
      << "the check page never reported\n" << app.stderr_text();
  SCOPED_TRACE(report->dump(2));
  const Json& r = *report;
  ASSERT_FALSE(r.contains("error"));
  EXPECT_TRUE(r["wholeBlocks"].get<bool>());
  EXPECT_GT(r["peak"].get<double>(), 0.05);
  // The engine decimates from whatever rate the context runs at; record it for the note.
  std::printf("web view microphone: context %s Hz, recorder types %s\n", r["sampleRate"].dump().c_str(),
              r["recorderTypes"].dump().c_str());
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

// Runs under refusing_wm.py, which logs each state request and grants none.
// A burst of events costs the page one call; a reply queued between events
// still reaches the window after the events before it and before those after.
TEST(MainLoopQueue, EventsQueuedTogetherArriveTogetherAroundAReply) {
  std::vector<std::string> seen;
  MainLoopQueue queue([&](const std::vector<NativeEvent>& events) {
    std::string batch;
    for (const NativeEvent& event : events) batch += (batch.empty() ? "" : "+") + event.event;
    seen.push_back(batch);
  });
  std::thread producer([&] {
    queue.emit("pcm", Json("AAAA"), EventTarget::kMain);
    queue.emit("level", Json(12), EventTarget::kMain);
    queue.post([&] { seen.push_back("reply"); });
    queue.emit("caption", Json::object(), EventTarget::kAll);
  });
  producer.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"pcm+level", "reply", "caption"}));
  queue.close();
  EXPECT_FALSE(queue.emit("late", Json(nullptr), EventTarget::kMain));
}

// The benchmark's start-up probe, destroyed while it sends events: nothing it
// scheduled (the collection timer, a script call) may run on it afterwards.
TEST(BenchProbe, DestroyedWhileSendingLeavesNothingBehind) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // A callback run on the destroyed probe shows as a critical (or worse).
  const GLogLevelFlags fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
  TempDir folder;
  const std::string marks = folder.str() + "/marks.json";
  setenv("VELMARIND_MARKS_FILE", marks.c_str(), 1);
  setenv("VELMARIND_EVENT_PROBE_SECONDS", "1", 1);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  testing::RecordingEventSink events;
  auto probe = BenchProbe::create_if_asked(view, events);
  unsetenv("VELMARIND_MARKS_FILE");
  unsetenv("VELMARIND_EVENT_PROBE_SECONDS");
  ASSERT_TRUE(probe);
  auto read_text = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  webkit_web_view_load_html(view, "<p>probe</p><script>window.__native = { listen() {} };</script>", "about:blank");
  auto run_loop_until = [](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(10ms);
    }
    return done();
  };
  ASSERT_TRUE(run_loop_until([&] { return !events.events().empty(); }, 30s)) << "the probe sent nothing";
  const std::string first_paint = read_text(marks);
  ASSERT_NE(first_paint.find("first_paint_epoch_ms"), std::string::npos) << first_paint;
  probe.reset();
  run_loop_until([] { return false; }, 2s);
  EXPECT_EQ(read_text(marks), first_paint);
  gtk_widget_destroy(window);
  g_log_set_always_fatal(fatal);
}

TEST(RefusingWindowManager, ToggleMaximizeAsksAgainAfterARefusal) {
  const char* log = std::getenv("REFUSING_WM_LOG");
  ASSERT_NE(log, nullptr) << "run by the desktop_refused_maximize test";
  TempDir home;
  Program app(VELMARIND_REMOTE_TEST_APP, home.str());
  RemotePage page(home.path() / "com.halvyn.velmarind" / "velmarind.sqlite");
  ASSERT_TRUE(eventually([&] { return page.ready("main"); })) << app.stderr_text();
  auto main_windows = visible_windows(kMainTitle);
  ASSERT_EQ(main_windows.size(), 1u);

  // Requests about other states (GTK clears "hidden" on showing) do not count.
  auto maximize_requests = [&] { return lines_with(log, "MAXIMIZED"); };
  const std::string maximize = "add _NET_WM_STATE_MAXIMIZED_VERT _NET_WM_STATE_MAXIMIZED_HORZ";
  for (std::size_t asked = 1; asked <= 2; ++asked) {
    EXPECT_EQ(page.run("main", "toggle_maximize"), Json({{"ok", nullptr}}));
    ASSERT_TRUE(eventually([&] { return maximize_requests().size() >= asked; })) << "request " << asked << " never came";
  }
  // The window was never maximized, so the second toggle asks to maximize again.
  EXPECT_EQ(maximize_requests(), (std::vector<std::string>{maximize, maximize}));
  EXPECT_FALSE(maximized_by_window_manager(main_windows[0]));
  // Nor does the page hear of a maximize: its button stays as it was.
  EXPECT_TRUE(maximized_events(page, "main").empty());
  // A window manager that offers no keep-above gets none: the pin says so.
  EXPECT_EQ(page.run("main", "set_always_on_top", {{"enabled", true}}), Json({{"ok", false}}));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

// Runs in a keyring session of its own (run_in_keyring.sh inside with-display.sh).
TEST(StalledKeyringDesktop, WhileTheMainPageWaitsForAKeyTheCoachIsAnswered) {
  ASSERT_NE(std::getenv("VELMARIND_PRIVATE_KEYRING"), nullptr) << "run by the desktop_stalled_keyring test";
  testing::StalledKeyring service;
  ASSERT_TRUE(service.found()) << "no Secret Service on the session bus";
  TempDir home;
  Program app(VELMARIND_REMOTE_TEST_APP, home.str());
  RemotePage page(home.path() / "com.halvyn.velmarind" / "velmarind.sqlite");
  ASSERT_TRUE(eventually([&] { return page.ready("main") && page.ready("coach"); })) << app.stderr_text();
  ASSERT_EQ(page.run("main", "save_api_key", {{"apiKey", "chat-key-1"}}), Json({{"ok", nullptr}}));

  service.stall();
  int read = page.request("main", "get_api_key");
  ASSERT_TRUE(eventually([&] { return page.started("main", read); }));
  // The read waits on the keyring; the program goes on answering the other window.
  EXPECT_EQ(page.run("coach", "get_capture_hidden"), Json({{"ok", false}}));
  auto listed = page.run("coach", "list_companies");
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->contains("ok")) << listed->dump();
  EXPECT_FALSE(page.outcome("main", read).has_value());

  service.resume();
  std::optional<Json> key;
  ASSERT_TRUE(eventually([&] { return (key = page.outcome("main", read)).has_value(); }));
  EXPECT_EQ(*key, Json({{"ok", "chat-key-1"}}));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
}

}  // namespace
}  // namespace velmarind
