/*
 * Runs queued closures on a fixed set of threads that share one queue and a stop flag under a
 * mutex. submit appends a task and wakes one thread; shutdown goes through close, which empties
 * the queue, then joins the threads.
 */
#include "shell/worker_pool.hpp"

#include "common/system.hpp"

namespace velmarind {

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::submit(std::function<void()> run, std::function<void()> dropped) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(Task{std::move(run), std::move(dropped)});
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Swapping the queue out lets the notices run without the mutex, so one that calls submit gets
    // false instead of deadlocking.
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  for (auto& task : dropped) {
    if (!task.dropped) continue;
    try {
      task.dropped();
    } catch (...) {
      // One failed notice must not keep the others from being sent.
    }
  }
}

void WorkerPool::shutdown() {
  close();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void WorkerPool::work() {
  set_current_thread_name("velmarind-worker");
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // The wait ended with nothing queued, so stopping_ must be set.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task.run();
  }
}

}  // namespace velmarind
