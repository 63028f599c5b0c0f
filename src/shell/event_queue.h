#pragma once

// Application events on their way to the page. A page that has not said it
// is ready (a document still loading, or React not yet mounted) would lose
// them, so they wait until it says so.

#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace zorv::shell {

class EventQueue {
 public:
  using Deliver = std::function<void(const std::string& event, const std::string& payload_json)>;

  explicit EventQueue(Deliver deliver) : deliver_(std::move(deliver)) {}

  void emit(std::string event, std::string payload_json);
  // The page said it is ready: everything held is delivered, in order.
  void page_ready();
  // A new document starts: hold events until it is ready.
  void page_loading() { ready_ = false; }

 private:
  Deliver deliver_;
  bool ready_ = false;
  std::deque<std::pair<std::string, std::string>> held_;
};

}  // namespace zorv::shell
