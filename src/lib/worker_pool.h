#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
//
// While tasks come less than `linger` apart, a worker that runs out of work
// keeps looking for up to `linger` before it parks, and counts as on its way
// to the queue meanwhile; one worker at a time does so. The page's calls in
// a burst, which the main thread hands over one by one, are then taken
// without a wake-up: no system call for the thread that spawns them, and no
// waiting for a sleeping thread (or an idle processor) to come back. Calls
// further apart cost no looking at all.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned max_workers, std::chrono::microseconds linger = std::chrono::microseconds(0));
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
  // Without the lock: returns when a task is queued, the pool stops or the
  // lingering time is over.
  void linger() const;

  const unsigned max_workers_;
  const std::chrono::microseconds linger_;
  mutable std::mutex mutex_;
  std::condition_variable parked_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  unsigned parked_ = 0;     // waiting for a wake-up
  unsigned searching_ = 0;  // awake (or starting) and about to look at the queue
  unsigned wake_tokens_ = 0;
  bool lingering_ = false;  // a searching worker is looking without the lock
  std::chrono::steady_clock::time_point last_spawn_{};
  bool close_together_ = false;  // the last task came less than `linger_` after the one before
  std::uint64_t wakeups_ = 0;
  // Written with the lock held; read without it by the lingering worker.
  std::atomic<std::size_t> queued_ = 0;
  std::atomic<bool> stopping_ = false;
};

}  // namespace zorv
