#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv::shell {
namespace {

class EventQueueTest : public ::testing::Test {
 protected:
  std::vector<std::string> delivered;
  EventQueue queue{[this](const std::string& event, const std::string& payload) {
    delivered.push_back(event + " " + payload);
  }};
};

TEST_F(EventQueueTest, HoldsEventsUntilThePageIsReadyThenDeliversThemInOrder) {
  queue.emit("tray-lock", "null");
  queue.emit("tray-quit", "null");
  EXPECT_TRUE(delivered.empty());
  queue.page_ready();
  EXPECT_EQ(delivered, (std::vector<std::string>{"tray-lock null", "tray-quit null"}));
  queue.emit("tray-lock", "{\"a\":1}");
  EXPECT_EQ(delivered.back(), "tray-lock {\"a\":1}");
  queue.page_ready();  // a second ready changes nothing
  EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(EventQueueTest, ANewDocumentHoldsEventsAgain) {
  queue.page_ready();
  queue.page_loading();
  queue.emit("tray-lock", "null");
  EXPECT_TRUE(delivered.empty());
  queue.page_ready();
  EXPECT_EQ(delivered, std::vector<std::string>{"tray-lock null"});
}

}  // namespace
}  // namespace zorv::shell
