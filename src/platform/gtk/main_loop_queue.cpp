/*
 * Collects tasks and events from other threads under a mutex and runs them in order on the GLib
 * main loop. The first item queued schedules one drain, which takes the whole queue at once and
 * runs it without the lock, so work may queue more work.
 */
#include "platform/gtk/main_loop_queue.hpp"

#include <glib.h>

namespace velmarind {

MainLoopQueue::MainLoopQueue(EventHandler handler) : handler_(std::move(handler)) {}

MainLoopQueue::~MainLoopQueue() { close(); }

bool MainLoopQueue::enqueue(Item item) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(item));
    // Later items join the drain already scheduled.
    if (source_id_ == 0) source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::drain, this, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

bool MainLoopQueue::post(std::function<void()> task) noexcept { return enqueue(std::move(task)); }

bool MainLoopQueue::emit(const std::string& event, Json payload, EventTarget target) noexcept {
  try {
    return enqueue(NativeEvent{event, std::move(payload), target});
  } catch (...) {
    return false;
  }
}

int MainLoopQueue::drain(void* data) {
  auto* self = static_cast<MainLoopQueue*>(data);
  std::deque<Item> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    // Cleared under the same lock as the swap, so an item queued from now on schedules a new
    // drain.
    self->source_id_ = 0;
  }
  // A failed delivery must not stop the ones after it.
  std::vector<NativeEvent> events;
  const auto deliver_events = [&] {
    if (events.empty()) return;
    try {
      self->handler_(events);
    } catch (...) {
    }
    events.clear();
  };
  // Events A, B, a task, then event C give handler(A, B), the task, handler(C).
  for (auto& item : batch) {
    if (auto* event = std::get_if<NativeEvent>(&item)) {
      events.push_back(std::move(*event));
      continue;
    }
    deliver_events();  // a task (a command's reply) comes after the events queued before it
    try {
      std::get<std::function<void()>>(item)();
    } catch (...) {
    }
  }
  deliver_events();
  return G_SOURCE_REMOVE;
}

void MainLoopQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  tasks_.clear();
  if (source_id_ != 0) {
    g_source_remove(source_id_);
    source_id_ = 0;
  }
}

}  // namespace velmarind
