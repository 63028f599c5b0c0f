#include "shell/main_context_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace zorv::shell {
namespace {

// A private main context standing for the program's main loop; the test's
// thread runs it.
class MainContextQueueTest : public ::testing::Test {
 protected:
  struct Item {
    int sender = 0;
    int number = 0;
  };

  ~MainContextQueueTest() override { g_main_context_unref(context); }

  void run_until_idle() {
    while (g_main_context_iteration(context, FALSE)) {
    }
  }

  GMainContext* context = g_main_context_new();
  std::vector<std::pair<int, int>> handled;
  std::vector<std::thread::id> handled_on;
  std::shared_ptr<MainContextQueue<Item>> queue = MainContextQueue<Item>::create(context, [this](Item& item) {
    handled.emplace_back(item.sender, item.number);
    handled_on.push_back(std::this_thread::get_id());
  });
};

TEST_F(MainContextQueueTest, ItemsReadyTogetherTakeOneWakeUpAndKeepTheirOrder) {
  for (int i = 0; i < 1000; ++i) queue->push({0, i});
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(queue->wakeups(), 1u);
  run_until_idle();
  ASSERT_EQ(handled.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(handled[i].second, i);

  // Once handed over, the next item wakes the context again.
  queue->push({0, 1000});
  EXPECT_EQ(queue->wakeups(), 2u);
  run_until_idle();
  EXPECT_EQ(handled.back().second, 1000);
}

TEST_F(MainContextQueueTest, ItemsFromManyThreadsArriveOnceEachInTheirSendersOrderOnTheContextsThread) {
  constexpr int kSenders = 8;
  constexpr int kItems = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([this, s] {
      for (int i = 0; i < kItems; ++i) queue->push({s, i});
    });
  while (handled.size() < std::size_t{kSenders} * kItems) g_main_context_iteration(context, TRUE);
  for (auto& sender : senders) sender.join();
  run_until_idle();

  ASSERT_EQ(handled.size(), std::size_t{kSenders} * kItems);
  std::map<int, int> next;
  for (auto [sender, number] : handled) EXPECT_EQ(number, next[sender]++) << "sender " << sender;
  for (auto id : handled_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(MainContextQueueTest, APushInsideTheContextsOwnDispatchIsHandedOverAtOnce) {
  // As with g_main_context_invoke: an answer made on the main thread, while
  // it handles a message, does not wait for another turn of the loop.
  struct Turn {
    MainContextQueue<Item>& queue;
    const std::vector<std::pair<int, int>>& handled;
    std::size_t handled_when_push_returned = 0;
  } turn{*queue, handled};
  g_main_context_invoke(
      context,
      [](gpointer data) -> gboolean {
        auto& turn = *static_cast<Turn*>(data);
        turn.queue.push({0, 7});
        turn.handled_when_push_returned = turn.handled.size();
        return G_SOURCE_REMOVE;
      },
      &turn);
  run_until_idle();
  EXPECT_EQ(turn.handled_when_push_returned, 1u);
}

TEST_F(MainContextQueueTest, AScheduledWakeUpOutlivesTheQueuesOwner) {
  queue->push({0, 1});
  std::weak_ptr<MainContextQueue<Item>> alive = queue;
  queue.reset();
  EXPECT_FALSE(alive.expired());
  run_until_idle();
  EXPECT_EQ(handled, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace zorv::shell
