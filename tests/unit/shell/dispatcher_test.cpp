/*
 * Drives the command table and the dispatcher in process, with no host program around them. The
 * fixture first gives each command a body that echoes its decoded arguments, so a test can read
 * the decoding from the reply; a test that needs other behaviour rebinds the command before it
 * sends anything. The later tests hold a body on a future, send more requests while it is blocked,
 * and compare the order in which replies arrive. That order is the contract under test: a window
 * gets its replies in the order it sent the requests, without holding up other windows.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "unit/shell/refusal_cases.hpp"
#include "platform/keyring.hpp"
#include "support/core_fixture.hpp"
#include "support/echo_args.hpp"

namespace velmarind {
namespace {

using testing::CoreFixture;

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    for (const CommandSpec& spec : core.table.commands()) {
      // The body keeps a reference to the spec, not a copy, so the table's specs must stay where
      // they are for as long as a bound body may run.
      core.table.bind(spec.name, [&spec](const Args& args, CallContext&) -> Reply { return testing::echo_args(spec, args); });
    }
  }
  CoreFixture core;
};

// Pins the number of commands and the thread each runs on. The comparisons work both ways: a
// command on the worker pool that is not named here fails just as a named one elsewhere does. A
// new command therefore needs the count changed and, if it leaves the default thread, a name that
// these rules match.
TEST_F(DispatcherTest, TableHasTheFortyTwoCommands) {
  EXPECT_EQ(core.table.commands().size(), 42u);
  for (const CommandSpec& spec : core.table.commands()) {
    bool pool = spec.name == "fetch_website" || spec.name == "diagnose_deepgram";
    bool keyring = spec.name.find("api_key") != std::string::npos;
    // The suffix covers the start and stop commands; feed_local_audio lacks it and is named by
    // itself. download_local_asr_model matches neither, so it must not be on the recognizer's
    // thread.
    bool recognizer = spec.name.ends_with("_local_transcription") || spec.name == "feed_local_audio";
    EXPECT_EQ(spec.thread == CommandThread::kWorkerPool, pool) << spec.name;
    EXPECT_EQ(spec.thread == CommandThread::kInOrderWorker, keyring) << spec.name;
    EXPECT_EQ(spec.thread == CommandThread::kRecognizerWorker, recognizer) << spec.name;
  }
  // The program binds a body to every command: none answers "not built yet".
  CommandTable built = CommandTable::with_all_commands();
  // A separate table is needed because the fixture's echo bodies would hide a command that has no
  // real one.
  bind_all_commands(built);
  for (const CommandSpec& spec : built.commands()) EXPECT_TRUE(spec.body) << spec.name << " has no body";
}

// Since the bodies only echo, a bad argument that slips through decoding shows up as a successful
// reply and stops the test at that case.
TEST_F(DispatcherTest, RefusalTable) {
  for (const auto& c : testing::refusal_cases()) {
    Reply reply = core.invoke(c.command, Json::parse(c.args));
    ASSERT_FALSE(reply.ok()) << c.command << " " << c.args;
    EXPECT_EQ(reply.error(), c.error);
  }
}

// Each case pairs the arguments sent with what the body receives. Unknown keys such as "extra" are
// dropped, an absent or null optional arrives as null, and of two equal keys the last one counts.
// Settings may come as an object or as three values in field order, so ["a","b","c"] fills
// ai_provider, speech_provider and processing_mode. A command that reads no key accepts even an
// array or null as its arguments.
TEST_F(DispatcherTest, AcceptedArguments) {
  struct Case {
    const char* command;
    const char* args;
    const char* decoded;
  } cases[] = {
      {"delete_company", R"({"id":7})", R"({"id":7})"},
      {"delete_company", R"({"id":-9223372036854775808,"extra":[1]})", R"({"id":-9223372036854775808})"},
      {"start_system_audio_capture", R"({"chunkSeconds":5})", R"({"chunkSeconds":5})"},
      {"start_system_audio_capture", R"({"chunkSeconds":4294967295})", R"({"chunkSeconds":4294967295})"},
      {"save_transcript_segment", R"({"callId":1,"speaker":"Agent","timestampMs":2,"text":"","processingLatencyMs":null})",
       R"({"callId":1,"speaker":"Agent","timestampMs":2,"text":"","captureLatencyMs":null,"processingLatencyMs":null})"},
      {"save_transcript_segment", R"({"callId":1,"speaker":"x","timestampMs":-2,"text":" a ","captureLatencyMs":9})",
       R"({"callId":1,"speaker":"x","timestampMs":-2,"text":" a ","captureLatencyMs":9,"processingLatencyMs":null})"},
      {"create_company", R"({"name":"  N\u0000\u00e9 ","description":"","name":"last"})", R"({"name":"last","description":""})"},
      {"save_settings", R"({"settings":["a","b","c"]})",
       R"({"settings":{"ai_provider":"a","speech_provider":"b","processing_mode":"c"}})"},
      {"save_settings", R"({"settings":{"processing_mode":"c","x":1,"speech_provider":"","ai_provider":" a"}})",
       R"({"settings":{"ai_provider":" a","speech_provider":"","processing_mode":"c"}})"},
      {"list_companies", "[1,2]", "{}"},
      {"get_settings", "null", "{}"},
  };
  for (const auto& c : cases) {
    Reply reply = core.invoke(c.command, Json::parse(c.args));
    ASSERT_TRUE(reply.ok()) << c.command << " " << c.args << ": " << reply.error();
    EXPECT_EQ(*reply, Json::parse(c.decoded)) << c.command << " " << c.args;
  }
}

// The JSON library stores a parsed 8 as unsigned but an 8 built from a C++ int as signed. Decoding
// has to go by the value and not by the stored type, so a signed 8 passes for u32, -8 is refused,
// and an unsigned 7 passes for i64.
TEST_F(DispatcherTest, IntegersBuiltInCodeDecodeLikeParsedOnes) {
  EXPECT_EQ(*core.invoke("start_system_audio_capture", Json{{"chunkSeconds", 8}}), Json({{"chunkSeconds", 8}}));
  Reply negative = core.invoke("start_system_audio_capture", Json{{"chunkSeconds", -8}});
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error(),
            "invalid args `chunkSeconds` for command `start_system_audio_capture`: invalid value: integer `-8`, expected u32");
  EXPECT_EQ(*core.invoke("delete_company", Json{{"id", 7u}}), Json({{"id", 7}}));
}

// Raw bytes have no keys, so they are refused only when a command looks one up. Commands that take
// nothing, or only what the program itself supplies, still run.
TEST_F(DispatcherTest, BytesPayloadOnlyRefusedWhereAKeyIsRead) {
  Invocation bytes;
  bytes.payload = BytesPayload{"\x01\x02"};
  // With a known sender, commands that need the calling window are not refused for lacking one,
  // which would mask the result checked here.
  bytes.caller = WindowLabel::kMain;
  for (const CommandSpec& spec : core.table.commands()) {
    bytes.command = spec.name;
    Reply reply = core.invoke(bytes);
    // Becomes the first argument that is read from the payload. Decoding stops there, so the
    // refusal names that key alone; for create_company it is `name`.
    const ArgSpec* first = nullptr;
    for (const ArgSpec& arg : spec.args)
      if (arg.kind != ArgKind::kAppState && arg.kind != ArgKind::kAppHandle && arg.kind != ArgKind::kCallingWindow) {
        first = &arg;
        break;
      }
    if (!first) {
      EXPECT_TRUE(reply.ok()) << spec.name;
    } else {
      ASSERT_FALSE(reply.ok()) << spec.name;
      EXPECT_EQ(reply.error(), "invalid args `" + first->key + "` for command `" + spec.name + "`: command " + spec.name +
                                   " expected a value for key " + first->key + " but the IPC call used a bytes payload");
    }
  }
}

// The sender reaches the body through the call context and not through the arguments. Without a
// sender the command is refused in the same form as a bad argument, under the name `window`.
TEST_F(DispatcherTest, CallingWindowIsPassedAndRequired) {
  std::optional<WindowLabel> seen;
  core.table.bind("minimize_window", [&](const Args&, CallContext& call) -> Reply {
    seen = call.calling_window();
    return Json(nullptr);
  });
  EXPECT_TRUE(core.invoke("minimize_window", Json::object(), WindowLabel::kCoach).ok());
  EXPECT_EQ(seen, WindowLabel::kCoach);
  Reply unknown_sender = core.invoke("minimize_window", Json::object(), std::nullopt);
  ASSERT_FALSE(unknown_sender.ok());
  EXPECT_EQ(unknown_sender.error(),
            "invalid args `window` for command `minimize_window`: the command was not sent by a window of this program");
  // Commands that do not act on the calling window do not need one.
  EXPECT_TRUE(core.invoke("list_companies", Json::object(), std::nullopt).ok());
}

TEST_F(DispatcherTest, UnboundBodiesSayNotBuilt) {
  // An empty body leaves the command in the table, so the reply differs from the "not found" given
  // for an unknown name.
  core.table.bind("list_companies", {});
  Reply reply = core.invoke("list_companies");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Command list_companies is not built yet.");
}

// The dispatcher turns an exception into an error reply that carries the command's name. The
// exception also passes through the database lock, which from then on refuses every later user,
// here list_companies. The recognizer's state has a lock of its own and keeps working.
TEST_F(DispatcherTest, AThrowingBodyRepliesTextAndPoisonsItsLock) {
  core.table.bind("get_settings", [](const Args&, CallContext& call) -> Reply {
    return call.state.db.with([](auto&) -> Reply { throw std::runtime_error("disk on fire"); });
  });
  core.table.bind("list_companies", [](const Args&, CallContext& call) -> Reply {
    return call.state.db.with([](auto&) -> Reply { return Json::array(); });
  });
  core.table.bind("stop_local_transcription", [](const Args&, CallContext& call) -> Reply {
    return call.state.local_asr.with([](auto&) -> Reply { return Json(nullptr); });
  });
  Reply failed = core.invoke("get_settings");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "command get_settings failed: disk on fire");
  Reply after = core.invoke("list_companies");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(core.invoke("stop_local_transcription").ok());
}

TEST_F(DispatcherTest, NetworkCommandsReplyAfterLaterCommands) {
  std::promise<void> release;
  // A shared_future can be copied into the body; a plain future can only be moved.
  std::shared_future<void> released = release.get_future().share();
  core.table.bind("fetch_website", [released](const Args& args, CallContext&) -> Reply {
    released.wait();
    return Json("page of " + args.text("url"));
  });
  // Shared with the responder: the pool thread may still be inside it (unlocking,
  // setting the promise) when the test body has already returned.
  struct Order {
    std::mutex mutex;
    std::vector<std::string> replies;
    std::promise<void> fetched;
  };
  auto order = std::make_shared<Order>();
  // Taken before the request is sent, so the test never touches the promise while the responder
  // may be setting it.
  std::future<void> fetched = order->fetched.get_future();
  Invocation fetch{"fetch_website", Json{{"url", "https://slow"}}, WindowLabel::kMain};
  // This call has to return while the body is still blocked. If the page were fetched on the
  // dispatching thread, the test would hang here, because the release comes further down.
  core.dispatcher->dispatch_or_refuse(fetch, [order](Reply reply) {
    {
      std::lock_guard lock(order->mutex);
      order->replies.push_back(reply.ok() ? reply->get<std::string>() : reply.error());
    }
    order->fetched.set_value();
  });
  Reply quick = core.invoke("list_companies");
  {
    std::lock_guard lock(order->mutex);
    order->replies.push_back(quick.ok() ? "quick" : quick.error());
  }
  // Released only after "quick" is in the list, so the expected order does not depend on timing.
  release.set_value();
  fetched.wait();
  std::lock_guard lock(order->mutex);
  EXPECT_EQ(order->replies, (std::vector<std::string>{"quick", "page of https://slow"}));
}


// Replies as they reach the window, in arrival order.
struct ReplyLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;

  // The responder holds a pointer to this log, so the log must outlive every request it was given
  // to. A successful reply is written as JSON and an error as plain text: Json("key") gives
  // main-key:"key" with quotes, while an error gives none-refused:unreadable.
  Responder record(std::string name) {
    return [this, name](Reply reply) {
      std::lock_guard lock(mutex);
      lines.push_back(name + ":" + (reply.ok() ? reply->dump() : reply.error()));
      // Notified with the mutex held: a waiter needs the mutex to see the count, so it cannot
      // return and destroy the log while notify_all is still running.
      changed.notify_all();
    };
  }
  // Returns true as soon as at least count replies are in, at once if they already are. After 30
  // seconds it returns false, so a lost reply fails the test instead of hanging it.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return lines.size() >= count; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// A body that answers late (a Secret Service that stalls) until released.
struct StalledBody {
  // Binds the command to a body that reports its start and then blocks until release(). The body
  // uses this object, which must therefore outlive the run. It may run only once, as setting the
  // started promise a second time throws; release() is limited to one call for the same reason.
  StalledBody(CommandTable& table, const std::string& command, Reply reply) {
    table.bind(command, [this, reply, released = released](const Args&, CallContext&) -> Reply {
      started.set_value();
      released.wait();
      return reply;
    });
  }
  void release() { releasing.set_value(); }

  // The order of these members matters: each future is taken from the promise declared before it.
  std::promise<void> releasing;
  std::shared_future<void> released = releasing.get_future().share();
  std::promise<void> started;
  std::future<void> entered = started.get_future();
};

TEST_F(DispatcherTest, AStalledKeyCommandHoldsNoOneButItsOwnWindowsLaterReplies) {
  StalledBody key(core.table, "get_api_key", Json("key"));
  ReplyLog log;
  auto send = [&](const char* command, WindowLabel window, const char* name) {
    core.dispatcher->dispatch_or_refuse(Invocation{command, Json::object(), window}, log.record(name));
  };
  send("get_api_key", WindowLabel::kMain, "main-key");
  key.entered.wait();  // off the dispatching thread: dispatch returned
  // Sent before the coach's command, yet it must not be answered first: the main window is still
  // owed the reply about the key.
  send("list_companies", WindowLabel::kMain, "main-list");
  send("get_settings", WindowLabel::kCoach, "coach-settings");
  ASSERT_TRUE(log.wait_for(1));
  // The other window is answered; the main window's later reply waits for the key.
  EXPECT_EQ(log.snapshot().size(), 1u);
  // Only the prefix is compared, since the point is who was answered and not the echoed content.
  EXPECT_EQ(log.snapshot()[0].rfind("coach-settings:", 0), 0u);
  key.release();
  ASSERT_TRUE(log.wait_for(3));
  auto lines = log.snapshot();
  EXPECT_EQ(lines[1], "main-key:\"key\"");
  EXPECT_EQ(lines[2], "main-list:{}");
}

// An unknown command and a ready-made reply run no body and could be answered at once, but they
// still take their place in the window's queue. The same unknown command from the coach window is
// answered immediately, as nothing is pending there.
TEST_F(DispatcherTest, RepliesThatRunNoCommandWaitBehindTheWindowsEarlierReplies) {
  StalledBody key(core.table, "get_api_key", Json("key"));
  ReplyLog log;
  core.dispatcher->dispatch_or_refuse(Invocation{"get_api_key", Json::object(), WindowLabel::kMain},
                                      log.record("main-key"));
  key.entered.wait();
  core.dispatcher->dispatch_or_refuse(Invocation{"list_companies", Json::object(), WindowLabel::kMain},
                                      log.record("main-list"));
  core.dispatcher->dispatch_or_refuse(Invocation{"no_such_command", Json::object(), WindowLabel::kMain},
                                      log.record("main-unknown"));
  core.dispatcher->reply_in_order(WindowLabel::kMain, Json(nullptr), log.record("main-emit"));
  core.dispatcher->dispatch_or_refuse(Invocation{"no_such_command", Json::object(), WindowLabel::kCoach},
                                      log.record("coach-unknown"));
  // A reply with no window belongs to no queue, so it is not held back.
  core.dispatcher->reply_in_order(std::nullopt, Error{"unreadable"}, log.record("none-refused"));
  ASSERT_TRUE(log.wait_for(2));
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"coach-unknown:Command no_such_command not found",
                                                      "none-refused:unreadable"}));
  key.release();
  ASSERT_TRUE(log.wait_for(6));
  auto lines = log.snapshot();
  // The first two lines were checked above; the rest must be the main window's four replies in the
  // order sent.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"main-key:\"key\"", "main-list:{}", "main-unknown:Command no_such_command not found",
                                      "main-emit:null"}));
}

TEST_F(DispatcherTest, KeyCommandsRunOneAtATimeInTheOrderSent) {
  // The real bodies on an in-memory keyring: a read sent after a save sees it.
  CommandTable real = CommandTable::with_all_commands();
  bind_all_commands(real);
  // Replaces the fixture's echo bodies with the real ones, since the test depends on what is
  // stored and not on the arguments.
  for (const CommandSpec& spec : real.commands()) core.table.bind(spec.name, spec.body);
  MemoryKeyring keyring;
  core.app->keyring = &keyring;
  ReplyLog log;
  for (int i = 0; i < 20; ++i) {
    std::string key = "key-" + std::to_string(i);
    core.dispatcher->dispatch_or_refuse(Invocation{"save_api_key", Json{{"apiKey", key}}, WindowLabel::kMain},
                                        log.record("save"));
    // Read from the other window on purpose: the order of replies within one window then cannot
    // explain the result, only the order in which the commands run can.
    core.dispatcher->dispatch_or_refuse(Invocation{"get_api_key", Json::object(), WindowLabel::kCoach},
                                        log.record("get"));
  }
  // Twenty saves and twenty reads. Waiting for all of them also ensures that no command still
  // needs the keyring when it goes out of scope.
  ASSERT_TRUE(log.wait_for(40));
  std::vector<std::string> reads;
  for (const auto& line : log.snapshot())
    if (line.rfind("get:", 0) == 0) reads.push_back(line);
  ASSERT_EQ(reads.size(), 20u);
  // Read 3 must give key-3. An earlier key would mean it overtook its save, a later one that the
  // next save overtook it.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(reads[i], "get:\"key-" + std::to_string(i) + "\"");
}

// Shutdown has to answer waiting commands before it waits for the running one. Both commands here
// use the in-order worker, so the second stays queued while the first blocks, and it comes from
// the other window so that its reply is not held behind the first.
TEST_F(DispatcherTest, ShutdownAnswersQueuedCommandsAndWaitsOnlyForRunningOnes) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  core.table.bind("clear_api_key", [&, released](const Args&, CallContext&) -> Reply {
    entered.set_value();
    released.wait();
    return Json(nullptr);
  });
  ReplyLog log;
  core.dispatcher->dispatch_or_refuse(Invocation{"clear_api_key", Json::object(), WindowLabel::kMain},
                                      log.record("running"));
  // Without this wait the shutdown could find the first command still queued and refuse it as
  // well.
  entered.get_future().wait();
  core.dispatcher->dispatch_or_refuse(Invocation{"get_api_key", Json::object(), WindowLabel::kCoach},
                                      log.record("queued"));
  // The running call ends (its owner cancels it) once the queued one is answered.
  std::thread canceller([&] {
    // shutdown() blocks until the running body ends, so the release must come from another thread.
    // If shutdown waited for the body first, this wait would time out after 30 seconds and the log
    // below would come out in the wrong order.
    log.wait_for(1);
    release.set_value();
  });
  core.dispatcher->shutdown();
  canceller.join();
  ASSERT_TRUE(log.wait_for(2));
  EXPECT_EQ(log.snapshot(),
            (std::vector<std::string>{std::string("queued:") + kClosingText, "running:null"}));
  // Commands after the shutdown are answered as well, never dropped.
  Reply late = core.invoke("fetch_website", Json{{"url", "https://x"}});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), kClosingText);
}

}  // namespace
}  // namespace velmarind
