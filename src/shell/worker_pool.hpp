#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmarind {

// Threads for blocking work (network requests, keyring calls) off the event
// loop. With one thread, tasks run one at a time in the order submitted.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // `dropped` runs instead of `run` when the pool shuts down before the task
  // started. False (and neither runs) once shutdown has begun.
  bool submit(std::function<void()> run, std::function<void()> dropped = {});

  // Takes no more tasks and drops what is still queued (each task's `dropped`
  // runs here); the running ones go on.
  void close();

  // close(), then waits for the tasks that are running: cancel their
  // blocking calls between the two.
  void shutdown();

 private:
  struct Task {
    std::function<void()> run;
    std::function<void()> dropped;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmarind
