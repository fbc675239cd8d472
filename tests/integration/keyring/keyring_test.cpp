// The six key commands against a real Secret Service. Run through
// run_in_keyring.sh; anywhere else the tests that write keys skip, so a
// developer's own keyring is never touched.
#define SECRET_WITH_UNSTABLE 1
// Must be defined before the libsecret header is included: the search, alias and lock calls that
// work on D-Bus object paths, used by count_items and lock_default_collection, belong to its
// unstable API.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/http_client.hpp"
#include "platform/keyring.hpp"
#include "support/capture_test_support.hpp"
#include "support/core_fixture.hpp"
#include "support/host_process.hpp"
#include "support/loopback_http_server.hpp"
#include "support/stalled_keyring.hpp"
#include "support/temp_dir.hpp"

// Handed to posix_spawn below, so the spawned service inherits this process's environment and with
// it the session bus address.
extern char** environ;

namespace velmarind {
namespace {

using testing::CoreFixture;
using testing::HostProcess;
using testing::StalledKeyring;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;
using testing::TempDir;
using testing::eventually;

// Tests for presence alone, so a variable set to an empty value counts too.
bool in_private_keyring() { return std::getenv("VELMARIND_PRIVATE_KEYRING") != nullptr; }

// A macro rather than a function because GTEST_SKIP returns from the function it stands in. Used
// in SetUp it leaves before any key is cleared, and gtest then doesn't run the test body.
#define REQUIRE_PRIVATE_KEYRING()                                                                          \
  if (!in_private_keyring())                                                                                \
  GTEST_SKIP() << "needs the private D-Bus session with an unlocked keyring that run_in_keyring.sh starts " \
                  "(ctest -L integration runs it)"

// One row per stored key, so a test can run the same steps on both keys and still look behind the
// commands through the target.
struct KeyCommands {
  const char* get;
  const char* save;
  const char* clear;
  // Value of the "target" attribute on the keyring item. count_items and store_foreign use it to
  // reach the item without going through the commands.
  const char* target;
};
// The order matters: tests take the Deepgram row as index 1 and the other row as index 0.
const KeyCommands kBothKeys[] = {
    {"get_api_key", "save_api_key", "clear_api_key", kApiKeyTarget},
    {"get_deepgram_api_key", "save_deepgram_api_key", "clear_deepgram_api_key", kDeepgramKeyTarget},
};

// Another program's item of the same target, under a schema of its own.
void store_foreign(const std::string& target, const std::string& bytes) {
  // The schema name is stored with the item, so this item differs from the program's own in its
  // schema and matches it in the target. Static, because the struct only describes constants.
  static const SecretSchema schema = {
      "org.example.OtherProgram", SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  // The length is passed explicitly, so the bytes may be empty or invalid as UTF-8; the tests
  // store both kinds. The binary store call is needed for the same reason, as the plain one takes
  // C text.
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  // The attribute list is variadic: name and value pairs closed by a null pointer. Without that
  // last argument the call would read past its arguments.
  gboolean stored = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign item", value,
                                                      nullptr, &error, "target", target.c_str(), nullptr);
  // Released before the assertion, because a failing ASSERT returns from this function at once. It
  // leaves only this helper: the calling test is marked as failed but runs on.
  secret_value_unref(value);
  ASSERT_TRUE(stored) << (error ? error->message : "no error");
}

// Items of the target: {unlocked, locked}.
std::pair<std::size_t, std::size_t> count_items(const std::string& target) {
  // DONT_MATCH_NAME makes the search ignore the schema name, so the program's items and those from
  // store_foreign are counted together. With name matching, a leftover foreign item would go
  // unnoticed.
  static const SecretSchema any = {
      "unused", SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  // The table has no destroy functions and merely borrows its strings, so target has to outlive
  // the search.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  // Searching by path reports locked and unlocked items in separate lists and does not try to
  // unlock anything, so counting leaves the state under test as it was.
  secret_service_search_for_dbus_paths_sync(service, &any, attributes, nullptr, &unlocked, &locked, nullptr);
  // A list may be null, which counts as 0; g_strv_length must not be given a null pointer.
  std::pair<std::size_t, std::size_t> counts{unlocked ? g_strv_length(unlocked) : 0, locked ? g_strv_length(locked) : 0};
  g_strfreev(unlocked);
  g_strfreev(locked);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return counts;
}

void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  // The alias can be unset without any error, which gives a null path and a null error; the
  // assertion's message covers both cases.
  gchar* path = secret_service_read_alias_dbus_path_sync(service, "default", nullptr, &error);
  ASSERT_TRUE(path) << (error ? error->message : "no default collection");
  const gchar* paths[] = {path, nullptr};
  gchar** locked_paths = nullptr;
  // Returns how many of the given paths were locked. One path goes in, so success is exactly 1,
  // checked below once everything has been released.
  gint locked = secret_service_lock_dbus_paths_sync(service, paths, nullptr, &locked_paths, &error);
  g_strfreev(locked_paths);
  g_free(path);
  g_object_unref(service);
  ASSERT_EQ(locked, 1) << (error ? error->message : "");
}

// Every byte written under the folder.
std::string all_file_bytes(const std::filesystem::path& folder) {
  std::string bytes;
  // Joins the contents of all regular files into one string, so a single find can show whether a
  // key was written anywhere below the folder. File names are not part of the result.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes;
}

// Runs the commands in this process, with the core's app pointed at a real LinuxKeyring. Tests
// differ in what they store, so each one starts from two cleared keys.
class KeyringCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_KEYRING();
    core.app->keyring = &keyring;
    // The keyring outlives a single test within a session, so leftovers are removed first.
    // Clearing a key that isn't stored also has to succeed, or the first test would already stop
    // here.
    for (const auto& key : kBothKeys) ASSERT_TRUE(core.invoke(key.clear).ok());
  }
  Reply save(const KeyCommands& key, const std::string& text) { return core.invoke(key.save, Json{{"apiKey", text}}); }
  Reply get(const KeyCommands& key) { return core.invoke(key.get); }

  // Declared before core, so it is destroyed after it: the app inside core holds a pointer to this
  // object.
  LinuxKeyring keyring;
  CoreFixture core;
};

TEST_F(KeyringCommandsTest, RoundTripReplaceAndClearTwiceForEachTarget) {
  // Saved one after another under the same target, so each save after the first also tests
  // replacement. The last one needs its explicit length, 3 + 1 + 6 = 10 bytes; without it the
  // string would end at the NUL after 3.
  const std::string keys[] = {
      "gsk_live_0123456789abcdef",
      " ",                                        // never trimmed
      "  padded\t",                               // nor here
      "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-\xF0\x9F\x94\x91",  // non-ASCII
      std::string("nul\0inside", 10),
  };
  for (const auto& key : kBothKeys) {
    // Comparing addresses works because key is a reference into the array; with a copy the test
    // would pick the same row every time.
    const KeyCommands& other = &key == &kBothKeys[0] ? kBothKeys[1] : kBothKeys[0];
    EXPECT_EQ(*get(key), Json(nullptr)) << key.get;
    for (const std::string& text : keys) {
      Reply saved = save(key, text);
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(*saved, Json(nullptr));
      Reply read = get(key);
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(*read, Json(text)) << key.get;
    }
    // Holds in both rounds: the second key has not been saved during the first round, and the
    // first key was cleared at the end of it.
    EXPECT_EQ(*get(other), Json(nullptr)) << "saving " << key.save << " changed the other key";
    // Five saves must leave one unlocked item and no locked one.
    EXPECT_EQ(count_items(key.target), std::make_pair(std::size_t{1}, std::size_t{0})) << "replaced, not added";
    // The second round clears a key that is already gone, which must succeed with the same null
    // reply.
    for (int i = 0; i < 2; ++i) {
      Reply cleared = core.invoke(key.clear);
      ASSERT_TRUE(cleared.ok()) << cleared.error();
      EXPECT_EQ(*cleared, Json(nullptr));
      EXPECT_EQ(*get(key), Json(nullptr));
    }
  }
}

// The cases sit on both sides of a 2,560 byte limit. 2,558 letters plus one two-byte character
// make 2,560 bytes and pass, 2,561 letters fail, and 900 euro signs fail at 2,700 bytes although
// they are far fewer characters.
TEST_F(KeyringCommandsTest, LengthIsCountedInUtf8Bytes) {
  std::string euros;
  for (int i = 0; i < 900; ++i) euros += "\xE2\x82\xAC";  // 900 characters, 2,700 bytes
  const std::string too_long = "The API key is longer than the system keyring allows.";
  struct Case {
    std::string key;
    // Empty when the key must be accepted, otherwise the exact error text.
    std::optional<std::string> refusal;
  } cases[] = {
      {std::string(2560, 'k'), std::nullopt},
      {std::string(2558, 'k') + "\xC3\xA9", std::nullopt},
      {std::string(2561, 'k'), too_long},
      {euros, too_long},
      {"", std::string("Enter an API key before saving it.")},
  };
  for (const auto& key : kBothKeys) {
    ASSERT_TRUE(save(key, "earlier").ok());
    // Follows the last accepted key. After the second case it holds the 2,560 byte key with the
    // accent, and the three refusals that follow must all read back that one.
    std::string expected = "earlier";
    for (const auto& c : cases) {
      Reply saved = save(key, c.key);
      if (c.refusal) {
        ASSERT_FALSE(saved.ok()) << c.key.size() << " bytes";
        EXPECT_EQ(saved.error(), *c.refusal);
      } else {
        ASSERT_TRUE(saved.ok()) << saved.error();
        expected = c.key;
      }
      // A refused key leaves the earlier one as it was.
      EXPECT_EQ(*get(key), Json(expected)) << c.key.size() << " bytes";
    }
  }
}

TEST_F(KeyringCommandsTest, ItemsOtherProgramsWroteUnderTheSameTarget) {
  const KeyCommands& key = kBothKeys[1];
  // The byte E9 opens a three-byte sequence in UTF-8 and nothing follows it, so the stored text is
  // invalid. The read must report that rather than return damaged text or claim that no key
  // exists.
  store_foreign(key.target, "caf\xE9");
  Reply invalid = get(key);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "The saved API key is not valid UTF-8.");
  EXPECT_EQ(*get(kBothKeys[0]), Json(nullptr));

  // Saving replaces the other program's item: the target is the identity.
  ASSERT_TRUE(save(key, "mine").ok());
  EXPECT_EQ(*get(key), Json("mine"));
  EXPECT_EQ(count_items(key.target).first, 1u);
  ASSERT_TRUE(core.invoke(key.clear).ok());
  EXPECT_EQ(count_items(key.target).first, 0u);

  // An item with empty contents reads as an empty string, distinct from the null that means no
  // item. The save command refuses empty text, so this state has to come from store_foreign.
  store_foreign(key.target, "");
  EXPECT_EQ(*get(key), Json(""));
  ASSERT_TRUE(core.invoke(key.clear).ok());
  EXPECT_EQ(*get(key), Json(nullptr));
}

TEST(KeyringHostTest, TheProgramKeepsKeysInTheKeyringOnlyAndTheDiagnosisSendsThem) {
  REQUIRE_PRIVATE_KEYRING();
  LoopbackHttpServer speech;
  speech.always(ScriptedResponse::with_body(401, R"({"err_msg":"Invalid credentials."})", "application/json"));
  TempDir home;
  const std::string key = "dg-secret-4f1c9e";
  {
    // The inner scope ends the host process before its files and the keyring are examined. The
    // speech address points to the loopback server, which answers each request with 401.
    HostProcess host(home.str(), {"--set", "speech_api_base=" + speech.base_url()});
    ASSERT_TRUE(host.read_line()) << host.stderr_text();
    // Saved with two spaces on either side. The keyring must hold them unchanged, as read back
    // below, while the Authorization header must carry the trimmed key.
    Json saved = host.call("save_deepgram_api_key", {{"apiKey", "  " + key + "  "}});
    EXPECT_TRUE(saved.contains("ok") && saved["ok"].is_null()) << saved.dump();
    EXPECT_EQ(host.call("diagnose_deepgram", {{"query", "model=nova-3"}})["ok"], "HTTP 401: Invalid credentials.");
    EXPECT_EQ(host.finish(), 0);
  }
  ASSERT_EQ(speech.request_count(), 1u);
  EXPECT_EQ(speech.requests()[0].header("Authorization"), "Token " + key);

  LinuxKeyring keyring;
  auto stored = keyring.read(kDeepgramKeyTarget);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, "  " + key + "  ");
  // Searches for the key without its padding, which finds a padded copy as well as a trimmed one.
  EXPECT_EQ(all_file_bytes(home.path()).find(key), std::string::npos) << "the key was written to a file";
  // This test has no fixture that clears keys, so it removes its own item from the shared keyring.
  EXPECT_TRUE(keyring.remove(kDeepgramKeyTarget).ok());
}

// Needs no keyring: the host is pointed at a bus where nothing answers.
TEST(KeyringHostTest, WithoutASecretServiceEveryKeyCommandFailsAndNothingIsStored) {
  TempDir home;
  TempDir no_bus;
  // The socket path lies in a fresh empty folder, so connecting to the bus fails whatever session
  // the test itself runs in.
  HostProcess host(home.str(), {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + no_bus.str() + "/bus"}});
  ASSERT_TRUE(host.read_line()) << host.stderr_text();
  const std::string key = "chat-secret-77a0";
  // The diagnosis belongs in this list because it needs the stored key before it can send
  // anything.
  for (const auto& [cmd, args] : {std::pair<const char*, Json>{"save_api_key", Json{{"apiKey", key}}},
                                  {"get_api_key", Json::object()},
                                  {"clear_api_key", Json::object()},
                                  {"diagnose_deepgram", Json{{"query", ""}}}}) {
    Json reply = host.call(cmd, args);
    ASSERT_TRUE(reply.contains("err")) << cmd << ": " << reply.dump();
    EXPECT_FALSE(reply["err"].get<std::string>().empty()) << cmd;
  }
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(all_file_bytes(home.path()).find(key), std::string::npos) << "the key was written to a file";
}

// Run in a session of their own (see CMakeLists.txt): the keyring stays locked afterwards.
class LockedKeyringTest : public KeyringCommandsTest {};

// Locking hides an item's secret but not its existence, so the read must tell "locked" from "not
// stored". Saving and clearing must fail too, without changing what is stored.
TEST_F(LockedKeyringTest, ALockedKeyringIsReportedNeverTakenForNoKey) {
  const std::string locked = "The system keyring is locked.";
  LoopbackHttpServer speech;
  ASSERT_TRUE(save(kBothKeys[1], "dg-key").ok());
  lock_default_collection();
  // Checks the starting point: the saved item is still found, now as locked. Otherwise the errors
  // below could have another cause.
  ASSERT_EQ(count_items(kDeepgramKeyTarget), std::make_pair(std::size_t{0}, std::size_t{1}));

  for (const auto& key : kBothKeys) {
    Reply read = get(key);
    if (key.target == std::string(kDeepgramKeyTarget)) {
      ASSERT_FALSE(read.ok()) << read->dump();
      EXPECT_EQ(read.error(), locked);
    } else {
      // Nothing stored under this target, locked or not.
      EXPECT_EQ(*read, Json(nullptr));
    }
    // Fails for both targets, even the one with no item, since a new item would have to go into
    // the locked default collection.
    Reply saved = save(key, "new-key");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), locked);
  }
  Reply cleared = core.invoke("clear_deepgram_api_key");
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error(), locked);
  EXPECT_EQ(count_items(kDeepgramKeyTarget), std::make_pair(std::size_t{0}, std::size_t{1})) << "the key must stay";

  // The diagnosis rejects with the same text and sends nothing.
  CurlHttpClient http;
  // The address is set before the fixture is built, since the configuration goes in through its
  // constructor; hence a second fixture instead of core.
  AppConfig config;
  config.speech_api_base = speech.base_url();
  CoreFixture probe(config);
  probe.app->keyring = &keyring;
  probe.app->http = &http;
  Reply diagnosis = probe.invoke("diagnose_deepgram", Json{{"query", ""}});
  ASSERT_FALSE(diagnosis.ok());
  EXPECT_EQ(diagnosis.error(), locked);
  EXPECT_EQ(speech.request_count(), 0u);
}

// Reads lines until `done` says enough; every line is kept.
std::vector<Json> read_until(HostProcess& host, std::vector<Json>& seen, const std::function<bool()>& done) {
  // The condition is checked before each read, so no line is consumed once it holds. The loop also
  // ends when no line arrives, so callers must check the condition again afterwards.
  while (!done()) {
    auto line = host.read_line(std::chrono::seconds(20));
    if (!line) break;
    // The caller's conditions look at this same vector, which is why lines are added through the
    // reference and not to a copy.
    seen.push_back(*line);
  }
  return seen;
}

bool has_reply(const std::vector<Json>& lines, int id) {
  for (const auto& line : lines)
    if (line.contains("id") && line["id"] == id) return true;
  return false;
}

// Gives the number of lines when the id is missing, which is not a valid index. Callers first make
// sure with has_reply that the reply is there.
std::size_t position_of(const std::vector<Json>& lines, int id) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].contains("id") && lines[i]["id"] == id) return i;
  return lines.size();
}

// Run in a session of their own (see CMakeLists.txt): the Secret Service is
// stopped (SIGSTOP) to make it answer late, as a stalled or prompting one does.
TEST(StalledKeyringTest, WhileAKeyReadWaitsOtherCommandsAndEventsFlowAndReplyOrderIsKept) {
  REQUIRE_PRIVATE_KEYRING();
  StalledKeyring service;
  ASSERT_TRUE(service.found()) << "no Secret Service on the session bus";
  TempDir home;
  // A download address where nothing listens: its events come at once.
  HostProcess host(home.str(), {"--set", "model_archive_url=http://127.0.0.1:1/model.tar.bz2"});
  ASSERT_TRUE(host.read_line()) << host.stderr_text();
  // Stored while the service still answers, so the delayed read has a value to return.
  ASSERT_EQ(host.call("save_api_key", {{"apiKey", "chat-key-1"}})["ok"], Json(nullptr));

  service.stall();
  // Sends without waiting for the reply. host.call would block on the first key read, and the
  // later commands would not be under way at the same time.
  auto send = [&](int id, const char* cmd, const char* window, Json args = Json::object()) {
    host.send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}, {"window", window}}.dump());
  };
  send(10, "get_api_key", "main");
  send(11, "list_companies", "main");
  send(12, "list_companies", "coach");
  send(13, "download_local_asr_model", "coach");
  // Replies that run no command keep their place too.
  send(14, "no_such_command", "main");
  // Written out by hand because send has no "bytes" field; a number there makes the request itself
  // invalid.
  host.send_line(R"({"id": 15, "cmd": "list_companies", "window": "main", "bytes": 5})");
  std::vector<Json> seen;
  auto install_error_seen = [&] {
    for (const auto& line : seen)
      if (line.value("event", "") == "local-asr-install-status" && line["payload"]["state"] == "error") return true;
    return false;
  };
  // Waits for the three things that must get through during the stall. If one is held up, reading
  // stops after 20 seconds without a line and the checks below fail.
  read_until(host, seen, [&] { return has_reply(seen, 12) && has_reply(seen, 13) && install_error_seen(); });
  // The coach was answered and the download's events came while the read waits.
  EXPECT_TRUE(has_reply(seen, 12) && has_reply(seen, 13) && install_error_seen());
  // The main window's later reply keeps its place behind the key.
  for (int id : {10, 11, 14, 15}) EXPECT_FALSE(has_reply(seen, id)) << id;

  service.resume();
  auto main_replies = [&] { return has_reply(seen, 10) && has_reply(seen, 11) && has_reply(seen, 14) && has_reply(seen, 15); };
  read_until(host, seen, main_replies);
  ASSERT_TRUE(main_replies());
  EXPECT_EQ(seen[position_of(seen, 10)]["ok"], "chat-key-1");
  // Together these give the order 10, 11, 14, 15, the order in which the main window sent them,
  // although 14 and 15 need no keyring.
  EXPECT_LT(position_of(seen, 10), position_of(seen, 11));
  EXPECT_LT(position_of(seen, 11), position_of(seen, 14));
  EXPECT_LT(position_of(seen, 14), position_of(seen, 15));
  EXPECT_EQ(seen[position_of(seen, 14)]["err"], "Command no_such_command not found");
  EXPECT_EQ(seen[position_of(seen, 15)]["err"], "\"bytes\" must be base64 text");

  // Ending the program while a key read waits does not wait for the keyring.
  service.stall();
  // Two windows, so neither key read has to wait for the other's reply.
  send(20, "get_deepgram_api_key", "main");
  send(21, "get_api_key", "coach");
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_EQ(host.finish(), 0) << host.stderr_text();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
  // The time is printed for information and not compared with a limit.
  std::printf("[ timing ] end of input to exit while the keyring is stalled: %lld ms\n",
              static_cast<long long>(took.count()));
  service.resume();
  seen.clear();
  // The condition never holds, so this collects all remaining output until no further line comes.
  read_until(host, seen, [] { return false; });
  ASSERT_TRUE(has_reply(seen, 20) && has_reply(seen, 21));
  // For the first read any error text will do; the second must carry exactly the closing text.
  EXPECT_TRUE(seen[position_of(seen, 20)].contains("err"));
  EXPECT_EQ(seen[position_of(seen, 21)]["err"], kClosingText);
}

// prompting_secret_service.py, owning org.freedesktop.secrets on a bus of its
// own (see CMakeLists.txt): its prompts are shown but never complete.
class PromptingSecretService {
 public:
  // Does not wait for the service to come up; the caller polls the log for "ready". The argument
  // pointers refer into args, which must stay unchanged until the spawn call has returned.
  explicit PromptingSecretService(const std::string& dismiss) : log_(folder_.path() / "calls.log") {
    std::vector<std::string> args = {PROMPTING_SECRET_SERVICE, "--dismiss=" + dismiss, log_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PROMPTING_SECRET_SERVICE, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  // The guard matters: kill with a pid of -1 would signal every process this user may signal.
  // Waiting for the child also means it has ended before its log folder is removed.
  ~PromptingSecretService() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // Whether the log has a line beginning with `word`.
  bool logged(const std::string& word) const {
    // Opened anew on each call, so polling sees lines the service has added since.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(word, 0) == 0) return true;
    return false;
  }
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // Declared before log_, whose initial value is built from this folder's path.
  TempDir folder_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

struct PromptCase {
  const char* dismiss;  // how the service answers Dismiss
  const char* command;
  Json args;
};

class PromptingKeyringTest : public ::testing::TestWithParam<PromptCase> {};

// A key read (unlock) or save (create the default collection) is showing the
// service's prompt when the program ends: the call is cancelled at once, the
// prompt is dismissed, and exit waits neither for Dismiss's answer (up to the
// D-Bus time-out of 25 s) nor for a Completed signal that never comes.
TEST_P(PromptingKeyringTest, EndingTheProgramDismissesThePromptWithoutWaitingForIt) {
  // Asks for another variable than the tests above, because a bus that already has a keyring would
  // have the service's name taken.
  if (std::getenv("VELMARIND_PRIVATE_BUS") == nullptr)
    GTEST_SKIP() << "needs a private D-Bus session without a keyring (ctest -R keyring_prompt runs it)";
  const PromptCase& c = GetParam();
  PromptingSecretService service(c.dismiss);
  // The host starts only once the service is ready, so its first keyring call finds it there.
  ASSERT_TRUE(eventually([&] { return service.logged("ready"); }, std::chrono::seconds(20))) << service.log();
  TempDir home;
  HostProcess host(home.str());
  ASSERT_TRUE(host.read_line()) << host.stderr_text();
  host.send_line(Json{{"id", 1}, {"cmd", c.command}, {"args", c.args}, {"window", "main"}}.dump());
  // The input must not end before the prompt is open, or the test would pass without cancelling
  // anything. The command was sent without waiting because no reply comes while the prompt is
  // showing.
  ASSERT_TRUE(eventually([&] { return service.logged("prompt"); }, std::chrono::seconds(20))) << service.log();

  const auto closing = std::chrono::steady_clock::now();
  // Only a safety net: longer than the D-Bus time-out, so a wait for it shows.
  const int status = host.finish(std::chrono::seconds(40));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
  std::printf("[ timing ] %s, Dismiss %s: end of input to exit with the prompt open: %lld ms\n", c.command, c.dismiss,
              static_cast<long long>(took.count()));
  ASSERT_EQ(status, 0) << "the host did not end\n" << host.stderr_text();
  std::optional<Json> reply;
  // Goes through all remaining lines; lines without an id count as 0 and are passed over.
  for (auto line = host.read_line(std::chrono::seconds(5)); line; line = host.read_line(std::chrono::seconds(5)))
    if (line->value("id", 0) == 1) reply = line;
  ASSERT_TRUE(reply.has_value());
  // Cancelled, not failed by a time-out.
  EXPECT_EQ(reply->value("err", ""), "Operation was cancelled") << reply->dump();
  // Polled, because the service is a separate process and may log the dismissal after the host has
  // exited.
  EXPECT_TRUE(eventually([&] { return service.logged("dismiss"); }, std::chrono::seconds(10)))
      << "the prompt was left open\n" << service.log();
  EXPECT_FALSE(service.logged("other")) << service.log();
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptingKeyringTest,
    ::testing::Values(PromptCase{"answered", "get_api_key", Json::object()},
                      PromptCase{"unanswered", "get_api_key", Json::object()},
                      PromptCase{"answered", "save_deepgram_api_key", Json{{"apiKey", "dg-key"}}},
                      PromptCase{"unanswered", "save_deepgram_api_key", Json{{"apiKey", "dg-key"}}}),
    [](const auto& info) {
      // Gives names such as get_api_key_dismiss_answered; gtest allows just letters, digits and
      // underscores here.
      return std::string(info.param.command) + "_dismiss_" + info.param.dismiss;
    });

}  // namespace
}  // namespace velmarind
