#pragma once
// Keeps the replies to one window in the order its commands were sent, now
// that some commands finish on other threads. A command whose reply may
// overtake later ones (the network commands) still waits for earlier replies.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>

#include "shell/command.hpp"

namespace velmarind {

class ReplyOrder {
 public:
  using Responder = std::function<void(Reply)>;

  struct Ticket {
    int lane = 0;
    std::uint64_t number = 0;
  };

  // Taken when the invocation arrives, before anything of it runs. `holds`:
  // later replies of the same window wait for this one.
  Ticket take(std::optional<WindowLabel> caller, bool holds);

  // Hands the reply over once every earlier holding reply of the window has
  // been; may release replies that waited for this one. Any thread.
  void complete(const Ticket& ticket, Reply reply, Responder respond);

 private:
  struct Pending {
    std::uint64_t number;
    bool holds;
    std::optional<Reply> reply;
    Responder respond;
  };
  void release_ready(std::list<Pending>& lane);

  std::mutex mutex_;
  std::map<int, std::list<Pending>> lanes_;
  std::uint64_t next_number_ = 0;
};

}  // namespace velmarind
