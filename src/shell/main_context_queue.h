#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zorv::shell {

// Carries items from any thread to the thread that runs a GLib main context,
// where `handle` takes them in the order they were pushed. Items ready at the
// same moment travel together: only a push that finds nothing waiting wakes
// the context, and that one wake-up hands over everything pushed until it
// runs. A burst of answers from the workers then costs the main loop a few
// dispatches instead of a source per answer, each with its own wake-up and
// its own round trips through the context's lock.
template <class Item>
class MainContextQueue : public std::enable_shared_from_this<MainContextQueue<Item>> {
 public:
  using Handler = std::function<void(Item&)>;

  // Always owned by a shared_ptr: a scheduled wake-up holds the queue too.
  static std::shared_ptr<MainContextQueue> create(GMainContext* context, Handler handle) {
    return std::shared_ptr<MainContextQueue>(new MainContextQueue(context, std::move(handle)));
  }

  ~MainContextQueue() { g_main_context_unref(context_); }
  MainContextQueue(const MainContextQueue&) = delete;
  MainContextQueue& operator=(const MainContextQueue&) = delete;

  // From any thread. On the thread that owns the context (inside one of its
  // dispatches) the items waiting are handed over before it returns, as
  // g_main_context_invoke does.
  void push(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
      if (scheduled_) return;
      scheduled_ = true;
      ++wakeups_;
    }
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, &MainContextQueue::hand_over,
                               new std::shared_ptr<MainContextQueue>(this->shared_from_this()),
                               &MainContextQueue::release);
  }

  // How many times a push woke the context.
  std::uint64_t wakeups() const {
    std::lock_guard lock(mutex_);
    return wakeups_;
  }

 private:
  MainContextQueue(GMainContext* context, Handler handle)
      : context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
        handle_(std::move(handle)) {}

  static gboolean hand_over(gpointer data) {
    MainContextQueue& self = **static_cast<std::shared_ptr<MainContextQueue>*>(data);
    // The batch's storage is kept for the next one: a burst does not grow a
    // fresh vector every time.
    std::vector<Item> batch = std::move(self.spare_);
    {
      std::lock_guard lock(self.mutex_);
      batch.swap(self.items_);
      // A push from now on wakes the context again.
      self.scheduled_ = false;
    }
    for (Item& item : batch) self.handle_(item);
    batch.clear();
    if (batch.capacity() > self.spare_.capacity()) self.spare_ = std::move(batch);
    return G_SOURCE_REMOVE;
  }

  static void release(gpointer data) { delete static_cast<std::shared_ptr<MainContextQueue>*>(data); }

  GMainContext* const context_;
  const Handler handle_;
  mutable std::mutex mutex_;
  std::vector<Item> items_;
  bool scheduled_ = false;
  std::uint64_t wakeups_ = 0;
  std::vector<Item> spare_;  // only on the context's thread
};

}  // namespace zorv::shell
