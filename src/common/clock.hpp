/*
 * Lets code ask for the time through an interface, answered either by the system clock or by a
 * settable one. The settable clock guards its time with a mutex, so one thread can move it while
 * others read it.
 */
#pragma once
#include <chrono>
#include <mutex>

namespace velmarind {

// Wall clock, injectable so tests control time stamps.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = {}) : now_(start) {}
  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  void advance(std::chrono::system_clock::duration d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }

 private:
  // Mutable because now() is const yet has to lock.
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
};

}  // namespace velmarind
