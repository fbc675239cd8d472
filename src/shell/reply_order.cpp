#include "shell/reply_order.hpp"

namespace velmarind {
namespace {

// Commands sent by no window (the host's "window": null) share one lane.
int lane_of(std::optional<WindowLabel> caller) { return caller ? static_cast<int>(*caller) : -1; }

}  // namespace

ReplyOrder::Ticket ReplyOrder::take(std::optional<WindowLabel> caller, bool holds) {
  std::lock_guard lock(mutex_);
  Ticket ticket{lane_of(caller), next_number_++};
  lanes_[ticket.lane].push_back(Pending{ticket.number, holds, std::nullopt, {}});
  return ticket;
}

void ReplyOrder::complete(const Ticket& ticket, Reply reply, Responder respond) {
  // Responders only queue the reply, so calling them under the lock is what
  // keeps two threads' replies from crossing.
  std::lock_guard lock(mutex_);
  auto& lane = lanes_[ticket.lane];
  for (auto& pending : lane) {
    if (pending.number != ticket.number) continue;
    pending.reply = std::move(reply);
    pending.respond = std::move(respond);
    break;
  }
  release_ready(lane);
}

void ReplyOrder::release_ready(std::list<Pending>& lane) {
  for (auto it = lane.begin(); it != lane.end();) {
    if (!it->reply) {
      if (it->holds) return;
      ++it;  // a reply allowed to come late holds nothing up
      continue;
    }
    Responder respond = std::move(it->respond);
    Reply reply = std::move(*it->reply);
    it = lane.erase(it);
    respond(std::move(reply));
  }
}

}  // namespace velmarind
