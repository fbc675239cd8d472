#pragma once
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace velmarind {

// Writes one JSON object a line from its own thread, so writers never block
// on a slow reader. Lines keep the order in which they were queued.
class LineWriter final : public EventSink {
 public:
  explicit LineWriter(std::FILE* out);
  ~LineWriter() override;

  void write(const Json& line);
  bool emit(const std::string& event, Json payload, EventTarget target) noexcept override;
  // Writes everything queued, then stops the thread.
  void close();

 private:
  void drain();

  std::FILE* out_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> lines_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace velmarind
