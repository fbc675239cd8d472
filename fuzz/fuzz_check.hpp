#pragma once
// What every target shares: a property check that stops the run with a message
// (libFuzzer keeps the input), and a sink that keeps the last events.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"

#define FUZZ_CHECK(condition, what)                                                       \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, __FILE__, __LINE__);    \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace velmarind::fuzz {

// Takes every event and writes it as the windows would receive it.
class TextEventSink final : public EventSink {
 public:
  bool emit(const std::string& event, Json payload, EventTarget) noexcept override {
    events.push_back({event, to_json_text(payload)});
    return true;
  }
  struct Event {
    std::string name;
    std::string payload_text;
  };
  std::vector<Event> events;
};

// Reads fixed-size values off the front of the input.
class InputReader {
 public:
  InputReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T>
  T take() {
    T value{};
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | static_cast<T>(byte()));
    return value;
  }
  // At most n bytes as text.
  std::string text(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  std::string rest() { return text(size_); }
  bool empty() const { return at_ >= size_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace velmarind::fuzz
