/*
 * Holds events while the page loads, then releases them oldest first.
 */
#include "shell/event_queue.h"

namespace zorv::shell {

void EventQueue::emit(std::string event, std::string payload_json) {
  if (!ready_) {
    held_.emplace_back(std::move(event), std::move(payload_json));
    return;
  }
  deliver_(event, payload_json);
}

void EventQueue::page_ready() {
  ready_ = true;
  // ready_ is checked again each turn: a delivery that leads to page_loading leaves the rest held.
  while (ready_ && !held_.empty()) {
    auto [event, payload] = std::move(held_.front());
    held_.pop_front();
    deliver_(event, payload);
  }
}

}  // namespace zorv::shell
