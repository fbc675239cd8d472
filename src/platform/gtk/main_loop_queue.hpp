#pragma once
// Work for the GTK main loop, posted from any thread. Events and command
// replies share the one queue, so each window sees them in the order they
// were produced. Events queued one after another reach the handler together,
// so a burst (a capture batch with its level) costs the page one task.
#include <deque>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

#include "common/event_sink.hpp"

namespace velmarind {

class MainLoopQueue final : public EventSink {
 public:
  using EventHandler = std::function<void(const std::vector<NativeEvent>& events)>;

  // Events go to handler on the main loop, each run of consecutive ones in one call.
  explicit MainLoopQueue(EventHandler handler);
  ~MainLoopQueue() override;
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // False once closed. Never blocks beyond a short lock.
  bool post(std::function<void()> task) noexcept;
  bool emit(const std::string& event, Json payload, EventTarget target) noexcept override;
  // Stops accepting work; what is still queued is dropped. Main thread only.
  void close();

 private:
  using Item = std::variant<std::function<void()>, NativeEvent>;
  bool enqueue(Item item) noexcept;
  static int drain(void* self);

  EventHandler handler_;
  std::mutex mutex_;
  std::deque<Item> tasks_;
  unsigned source_id_ = 0;
  bool closed_ = false;
};

}  // namespace velmarind
