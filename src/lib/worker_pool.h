#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zorv {

// A pool of worker threads running detached tasks, one per command call.
// Threads start as work arrives, up to `max_workers`. A new task wakes a
// parked worker only when no worker is already on its way to the queue,
// and a worker that takes a task wakes the next one only when more are
// waiting: a burst of calls wakes as many workers as it keeps busy, not the
// whole pool for every call.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned max_workers);
  // Stops the pool (see stop()).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Once the pool is stopped, the task is dropped without running.
  void spawn(std::function<void()> task);

  // Drops the tasks that have not started, waits for the running ones and
  // joins every thread. Idempotent.
  void stop();

  // How many times a parked worker was woken or a new one started.
  std::uint64_t wakeups() const;

 private:
  void work();
  // With the lock held: gets one more worker on its way to the queue.
  void wake_one();

  const unsigned max_workers_;
  mutable std::mutex mutex_;
  std::condition_variable parked_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  unsigned parked_ = 0;     // waiting for a wake-up
  unsigned searching_ = 0;  // awake (or starting) and about to look at the queue
  unsigned wake_tokens_ = 0;
  std::uint64_t wakeups_ = 0;
  bool stopping_ = false;
};

}  // namespace zorv
