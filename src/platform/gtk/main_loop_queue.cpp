#include "platform/gtk/main_loop_queue.hpp"

#include <glib.h>

namespace velmarind {

MainLoopQueue::MainLoopQueue(EventHandler handler) : handler_(std::move(handler)) {}

MainLoopQueue::~MainLoopQueue() { close(); }

bool MainLoopQueue::post(std::function<void()> task) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    if (source_id_ == 0) source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::drain, this, nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

bool MainLoopQueue::emit(const std::string& event, Json payload, EventTarget target) noexcept {
  try {
    return post([this, event, payload = std::move(payload), target] { handler_(event, payload, target); });
  } catch (...) {
    return false;
  }
}

int MainLoopQueue::drain(void* data) {
  auto* self = static_cast<MainLoopQueue*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    self->source_id_ = 0;
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      // A failed delivery must not stop the ones after it.
    }
  }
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
