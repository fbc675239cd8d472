/*
 * Queues lines under a mutex and lets one thread write them out in batches. Once close has begun,
 * new lines are dropped, but those already queued are still written.
 */
#include "line_writer.hpp"

namespace velmarind {

LineWriter::LineWriter(std::FILE* out) : out_(out), thread_([this] { drain(); }) {}

LineWriter::~LineWriter() { close(); }

void LineWriter::write(const Json& line) {
  std::string text = to_json_text(line);
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    lines_.push_back(std::move(text));
  }
  wake_.notify_one();
}

bool LineWriter::emit(const std::string& event, Json payload, EventTarget target) noexcept {
  // emit is noexcept, so an exception escaping from building or queueing the line would end the
  // process.
  try {
    Json line = Json::object();
    line["event"] = event;
    line["payload"] = std::move(payload);
    line["target"] = event_target_name(target);
    write(line);
    return true;
  } catch (...) {
    return false;
  }
}

void LineWriter::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  // The check lets close run twice, once explicitly and again from the destructor.
  if (thread_.joinable()) thread_.join();
}

void LineWriter::drain() {
  for (;;) {
    std::deque<std::string> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !lines_.empty(); });
      // Tests the queue, not closing_, so lines left at closing are written before the thread
      // ends.
      if (lines_.empty()) return;
      // Taking the whole queue lets the slow file writes happen without the lock.
      batch.swap(lines_);
    }
    for (const auto& line : batch) {
      std::fwrite(line.data(), 1, line.size(), out_);
      std::fputc('\n', out_);
    }
    std::fflush(out_);
  }
}

}  // namespace velmarind
