/*
 * Drives the local transcription commands through the dispatcher, with a fake recognizer in place
 * of the real one, and compares replies and emitted events. Start fills a slot with an engine,
 * feed decodes a packet and hands it to that engine, and stop finishes the streams and empties the
 * slot. The tests fix the order of the checks on that path, what a failure inside the lock does to
 * later commands, and that a slow model load does not hold up the caller. A last test sends the
 * refusals through the separate host program.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "local_asr/model_folder.hpp"
#include "support/core_fixture.hpp"
#include "support/host_process.hpp"
#include "unit/local_asr/fake_recognizer.hpp"

namespace velmarind {
namespace {

using testing::CoreFixture;

constexpr const char* kNotStarted = "Local transcription has not been started.";

// 100 ms of a loud square wave.
std::string speech_base64() {
  // The wave flips at each sample. 1600 two-byte samples in 100 ms make 16 kHz, or 3200 bytes
  // before encoding.
  std::string bytes;
  for (int i = 0; i < 1600; ++i) bytes += (i % 2) ? std::string("\x48\xf4", 2) : std::string("\xb8\x0b", 2);
  return base64_encode(bytes);
}

Json feed(const std::string& speaker, const std::string& audio) {
  return Json{{"speaker", speaker}, {"audioBase64", audio}};
}

// The constructor points the app at the fake factory, so it must run before any start command. The
// tests then script the fake through the factory and read the results from the recorded events.
class LocalAsrCommandsTest : public ::testing::Test {
 protected:
  LocalAsrCommandsTest() { core.app->recognizers = &factory; }
  // Without this call start is refused, so tests that need an engine call it first.
  void install_model() {
    testing::install_test_model(core.data_home.path() / "com.halvyn.velmarind" / "models" /
                                std::string(kLocalModelName));
  }
  // Counts over all events recorded since the fixture was made, so a second successful start gives
  // 2, not 1.
  std::size_t ready_events() {
    std::size_t n = 0;
    for (const auto& e : core.events.events()) n += e.event == "transcription-engine-status";
    return n;
  }
  // A failed assertion here returns from this helper only; the calling test carries on.
  static void expect_null(const Reply& reply) {
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value(), nullptr);
  }
  static void expect_error(const Reply& reply, const std::string& text) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), text);
  }

  CoreFixture core;
  testing::FakeRecognizerFactory factory;
};

// Both speaker names get the same answers, which shows the order: the packet is decoded first,
// then the engine is looked for, and the speaker name matters only once there is one. In "AAB="
// the B has value 1, so the two low bits that padding discards are not zero.
TEST_F(LocalAsrCommandsTest, PacketDecodingComesFirstAndIsStrict) {
  struct {
    const char* text;
    const char* error;  // nullptr: decodes, so the not-started refusal follows
  } cases[] = {
      {"AAAA", nullptr},
      {"AAA=", nullptr},
      {"", nullptr},
      {"AAA", "Invalid input length."},
      {"AA=", "Invalid input length."},
      {"AAAAA", "Invalid input length."},
      {"AA AA", "Invalid symbol 32, offset 2."},
      {"AAAA\n", "Invalid symbol 10, offset 4."},
      {"AA-_", "Invalid symbol 45, offset 2."},
      {"AAB=", "Invalid last symbol 66, offset 2."},
  };
  for (const auto& c : cases) {
    for (const char* speaker : {"Agent", "nobody"}) {
      auto reply = core.invoke("feed_local_audio", feed(speaker, c.text));
      expect_error(reply, c.error ? std::string("Invalid audio packet: ") + c.error : kNotStarted);
    }
  }
  // A missing argument is refused before the packet is looked at, with the command's name in the
  // text.
  expect_error(core.invoke("feed_local_audio", Json{{"audioBase64", "AAAA"}}),
               "invalid args `speaker` for command `feed_local_audio`: command feed_local_audio missing required key "
               "speaker");
}

// Stopping with nothing running succeeds. The refused start must neither emit an event nor leave
// an engine behind, which the following feed shows.
TEST_F(LocalAsrCommandsTest, StartWithoutTheModelLeavesTheSlotEmpty) {
  expect_null(core.invoke("stop_local_transcription"));
  EXPECT_EQ(core.invoke("local_asr_model_installed").value(), false);
  expect_error(core.invoke("start_local_transcription"),
               "Download the local English backup model in Settings before using offline transcription.");
  expect_error(core.invoke("feed_local_audio", feed("Agent", speech_base64())), kNotStarted);
  EXPECT_TRUE(core.events.events().empty());
}

TEST_F(LocalAsrCommandsTest, EngineLifecycle) {
  install_model();
  EXPECT_EQ(core.invoke("local_asr_model_installed").value(), true);
  expect_null(core.invoke("start_local_transcription", Json{{"ignored", 1}}));
  EXPECT_EQ(ready_events(), 1u);

  factory.agent().set_text("hello");
  expect_null(core.invoke("feed_local_audio", feed("Agent", speech_base64())));
  // A second start keeps the running engine and its caption state.
  auto recognizer = factory.last;
  expect_null(core.invoke("start_local_transcription"));
  EXPECT_EQ(ready_events(), 1u);
  EXPECT_EQ(factory.last, recognizer);
  expect_null(core.invoke("feed_local_audio", feed("Agent", speech_base64())));
  // Everything that is not a status event is counted as a caption.
  std::size_t captions = core.events.events().size() - ready_events();
  EXPECT_EQ(captions, 1u);  // "hello" was not sent twice

  // Speaker names are case sensitive, and the name is judged now because an engine is running.
  expect_error(core.invoke("feed_local_audio", feed("agent", speech_base64())), "Unknown transcription speaker.");
  expect_null(core.invoke("feed_local_audio", feed("Agent", "")));
  // The text is still "hello", but the endpoint makes a final of it, so the rule against repeating
  // a caption does not suppress it.
  factory.agent().endpoint = true;
  expect_null(core.invoke("feed_local_audio", feed("Agent", speech_base64())));
  EXPECT_EQ(core.events.events().back().payload["isFinal"], true);

  expect_null(core.invoke("stop_local_transcription"));
  EXPECT_TRUE(recognizer->destroyed);
  expect_null(core.invoke("stop_local_transcription"));
  expect_error(core.invoke("feed_local_audio", feed("Agent", speech_base64())), kNotStarted);

  expect_null(core.invoke("start_local_transcription"));
  EXPECT_EQ(ready_events(), 2u);
  // Stop discards the recognizer, so starting again must build a new one and announce it.
  EXPECT_NE(factory.last, recognizer);
}

// Stop ends each speaker's utterance: what the recognizer still holds
// becomes that speaker's final before the engine goes.
TEST_F(LocalAsrCommandsTest, StopSendsEachSpeakersLastWordsAsAFinal) {
  install_model();
  expect_null(core.invoke("start_local_transcription"));
  factory.agent().set_text("where is my");
  expect_null(core.invoke("feed_local_audio", feed("Agent", speech_base64())));
  // Set after the feed, so this longer text can only come from finishing the stream at stop.
  factory.agent().finished_text = "where is my order";
  factory.customer().set_text("ghost");  // no speech heard: never a caption
  expect_null(core.invoke("feed_local_audio", feed("Customer", "")));
  auto recognizer = factory.last;
  // Taken after both feeds, so the partial caption is left out and only what stop emits is
  // compared.
  std::size_t before = core.events.events().size();

  expect_null(core.invoke("stop_local_transcription"));
  auto all = core.events.events();
  std::vector<std::string> captions;
  for (std::size_t k = before; k < all.size(); ++k) captions.push_back(to_json_text(all[k].payload));
  EXPECT_EQ(captions, std::vector<std::string>{R"({"engine":"sherpa-onnx","isFinal":true,"speaker":"Agent","text":"where is my order"})"});
  // Each stream is finished, the silent customer's too, although that one yields no caption.
  for (const auto& stream : recognizer->streams) EXPECT_TRUE(stream->input_finished);
  EXPECT_TRUE(recognizer->destroyed);
}

// The decode throws while the lock is held, so later commands that take the lock get the poisoned
// answer, even for the other speaker. A malformed packet still gets its own error, because
// decoding happens before the lock is taken.
TEST_F(LocalAsrCommandsTest, APoisonedLockAnswersEveryCommand) {
  install_model();
  expect_null(core.invoke("start_local_transcription"));
  factory.agent().throw_on_decode = true;
  auto failed = core.invoke("feed_local_audio", feed("Agent", speech_base64()));
  ASSERT_FALSE(failed.ok());
  const std::string poisoned = "poisoned lock: another task failed inside";
  expect_error(core.invoke("start_local_transcription"), poisoned);
  expect_error(core.invoke("feed_local_audio", feed("Customer", speech_base64())), poisoned);
  expect_error(core.invoke("stop_local_transcription"), poisoned);
  expect_error(core.invoke("feed_local_audio", feed("Agent", "AA=")), "Invalid audio packet: Invalid input length.");
  EXPECT_FALSE(factory.last->destroyed);  // the slot keeps its engine
}

// Checking and loading the model run on the recognizer's own thread: the
// event loop answers meanwhile, and the local commands sent after the start,
// without waiting for its reply, still find the engine it made.
TEST_F(LocalAsrCommandsTest, StartRunsOffTheEventLoopAndLaterLocalCommandsFollowIt) {
  install_model();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> loading;
  // Two gates hold the load in place: loading tells the test that creation has begun, and released
  // keeps it there until the test has looked around.
  factory.before_create = [&loading, released] {
    loading.set_value();
    released.wait();
  };
  std::mutex mutex;
  std::vector<std::string> replies;
  // Replies may arrive on another thread than the one that sent the command, so the list is
  // guarded. The name is copied because the callback outlives this call.
  auto record = [&](std::string name) {
    return [&, name](Reply reply) {
      std::lock_guard lock(mutex);
      replies.push_back(name + ":" + (reply.ok() ? reply->dump() : reply.error()));
    };
  };
  auto send = [&](const char* command, const Json& args, const char* name) {
    core.dispatcher->dispatch_or_refuse(Invocation{command, args, WindowLabel::kMain}, record(name));
  };
  // This thread stands for the event loop.
  std::promise<void> dispatched;
  // All three are sent without waiting for a reply; dispatched is set only if none of the sends
  // blocked on the load.
  std::thread event_loop([&] {
    send("start_local_transcription", Json::object(), "start");
    send("feed_local_audio", feed("Agent", speech_base64()), "feed");
    send("stop_local_transcription", Json::object(), "stop");
    dispatched.set_value();
  });
  // The time limit turns a blocked load or dispatch into a failed check instead of a test that
  // hangs.
  auto ready = [](auto future) { return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready; };
  bool loading_now = ready(loading.get_future());
  bool returned = loading_now && ready(dispatched.get_future());
  EXPECT_TRUE(loading_now);
  EXPECT_TRUE(returned) << "the model load held the event loop";
  if (returned) {
    // The model is still loading; the other window is answered.
    EXPECT_TRUE(core.invoke("list_companies", Json::object(), WindowLabel::kCoach).ok());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(replies.empty());
  }
  // Must come before the join whatever the checks found: if a send did block on the load, the
  // thread could not end until the load is let go.
  release.set_value();
  event_loop.join();
  expect_null(core.invoke("stop_local_transcription"));  // after the three above
  std::lock_guard lock(mutex);
  // "feed:null" shows that the feed waited for the engine; run too early, it would have answered
  // that transcription was not started.
  EXPECT_EQ(replies, (std::vector<std::string>{"start:null", "feed:null", "stop:null"}));
  EXPECT_TRUE(factory.last->destroyed);
  EXPECT_EQ(ready_events(), 1u);
}

// The same commands through the headless program, with its real recognizer seam.
TEST(LocalAsrHostTest, RefusalsBeforeAnyStart) {
  // The fresh home holds no model, so start is refused here as well, and no event may appear.
  testing::TempDir home;
  testing::HostProcess host(home.str());
  // The program's first line is read before any call, so a failed launch is reported with its
  // error output.
  ASSERT_TRUE(host.read_line()) << host.stderr_text();
  EXPECT_EQ(host.call("feed_local_audio", feed("Agent", "AAAA"))["err"], kNotStarted);
  EXPECT_EQ(host.call("feed_local_audio", feed("Agent", "AAAA="))["err"], "Invalid audio packet: Invalid input length.");
  EXPECT_EQ(host.call("stop_local_transcription")["ok"], nullptr);
  EXPECT_EQ(host.call("stop_local_transcription")["ok"], nullptr);
  EXPECT_EQ(host.call("local_asr_model_installed")["ok"], false);
  EXPECT_EQ(host.call("start_local_transcription")["err"],
            "Download the local English backup model in Settings before using offline transcription.");
  EXPECT_TRUE(host.events().empty());
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace velmarind
