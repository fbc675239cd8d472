#pragma once
// A value behind a mutex that stays poisoned once a body failed while holding it.
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "common/result.hpp"

namespace velmarind {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs body(T&) under the lock. A poisoned lock replies its text without
  // running the body. A body that throws, or returns an error through
  // `poison()`, leaves the lock poisoned and the exception is passed on.
  template <class Fn>
  auto with(Fn&& body) -> std::invoke_result_t<Fn, T&> {
    std::unique_lock lock(mutex_);
    if (poisoned_) return Error{kPoisonedLockText};
    try {
      return std::forward<Fn>(body)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace velmarind
