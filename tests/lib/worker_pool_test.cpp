/*
 * Tests the scheduling promises of WorkerPool: few wake-ups for a burst, lingering for tasks that
 * come close together, a bound on threads, and a stop that finishes running tasks and drops queued
 * ones. Tasks report to a shared counter that the test waits on, so progress is seen without
 * guessing at sleeps. Several checks compare wake-up counts, CPU time or elapsed time with
 * generous bounds, since exact scheduling varies from run to run.
 */
#include "lib/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

namespace zorv {
namespace {

using namespace std::chrono_literals;

// Counts finished tasks and lets a test wait for a number of them.
class Tally {
 public:
  void done() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // Returns false when the limit passes first. Comparing with >= lets a waiter that wakes late
  // still succeed after the count has gone past n.
  bool wait_for(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(WorkerPool, ABurstWakesFewWorkersNotTheWholePoolForEveryTask) {
  WorkerPool pool(16);
  Tally tally;
  constexpr int kTasks = 1000;
  for (int i = 0; i < kTasks; ++i) pool.spawn([&] { tally.done(); });
  ASSERT_TRUE(tally.wait_for(kTasks));
  // A wake-up per task would be 1,000; waking only when nobody is on the
  // way to the queue keeps it near the number of workers the burst used.
  EXPECT_LT(pool.wakeups(), 200u);
}

TEST(WorkerPool, AWorkerLingersForTasksComingCloseTogetherAndTakesThemWithoutAWakeUp) {
  // Tasks 5 ms apart: long enough for an idle worker to park, well within
  // a long linger, and too far apart for a short one.
  struct Case {
    std::chrono::microseconds linger;
    std::uint64_t fewest_wakeups;
    std::uint64_t most_wakeups;
  };
  constexpr int kTasks = 40;
  // 40 * 3 / 4 is 30, so with no linger or 1 ms at least 30 of the 40 tasks need a wake-up. With
  // 10 s a worker is still looking when the next task comes, and 4 wake-ups at most are allowed.
  for (auto [linger, fewest, most] :
       {Case{0us, kTasks * 3 / 4, kTasks}, Case{1ms, kTasks * 3 / 4, kTasks}, Case{10s, 1, 4}}) {
    SCOPED_TRACE(linger.count());
    WorkerPool pool(4, linger);
    Tally tally;
    for (int i = 0; i < kTasks; ++i) {
      pool.spawn([&] { tally.done(); });
      // Waiting for each task before the next keeps the pool idle between them, so tasks cannot
      // share a wake-up by piling up.
      ASSERT_TRUE(tally.wait_for(i + 1));
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(pool.wakeups(), fewest);
    EXPECT_LE(pool.wakeups(), most);
  }
}

TEST(WorkerPool, TasksComingFarApartCostNoLingering) {
  // The 100 ms between tasks is twice the linger, so lingering could not catch the next one.
  WorkerPool pool(2, 50ms);
  Tally tally;
  auto cpu_ms = [] {
    // This clock adds up the CPU time of the process's threads, so a worker that spins shows up
    // while one that sleeps does not.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
  };
  double start = cpu_ms();
  for (int i = 0; i < 5; ++i) {
    pool.spawn([&] { tally.done(); });
    ASSERT_TRUE(tally.wait_for(i + 1));
    std::this_thread::sleep_for(100ms);
  }
  // Looking for 50 ms after each of these lone tasks would cost far more.
  EXPECT_LT(cpu_ms() - start, 50.0);
}

TEST(WorkerPool, ALingeringWorkerDoesNotHoldUpStop) {
  WorkerPool pool(2, 60s);
  Tally tally;
  pool.spawn([&] { tally.done(); });
  ASSERT_TRUE(tally.wait_for(1));
  auto started = std::chrono::steady_clock::now();
  pool.stop();
  // Far below the 60 s linger, so stop() has to interrupt a worker that is still looking for
  // tasks.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(WorkerPool, TasksThatBlockDoNotHoldUpTheOthers) {
  WorkerPool pool(4);
  std::mutex gate;
  // Held by the test thread, so the three tasks below block on it. That takes three of the four
  // workers and leaves one for the quick tasks.
  std::unique_lock closed(gate);
  Tally blocked, quick;
  for (int i = 0; i < 3; ++i)
    pool.spawn([&] {
      std::lock_guard wait(gate);
      blocked.done();
    });
  for (int i = 0; i < 50; ++i) pool.spawn([&] { quick.done(); });
  EXPECT_TRUE(quick.wait_for(50, 5s));
  EXPECT_EQ(blocked.count(), 0);
  // Must come before the wait and before the pool is destroyed, or the blocked tasks could not
  // finish.
  closed.unlock();
  EXPECT_TRUE(blocked.wait_for(3));
}

TEST(WorkerPool, NeverRunsMoreThreadsThanItsBound) {
  WorkerPool pool(3);
  std::mutex m;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0}, most{0};
  Tally tally;
  for (int i = 0; i < 30; ++i)
    pool.spawn([&] {
      int now = ++running;
      // Raises `most` to `now` unless it is already as high. A failed exchange reloads `seen`, so
      // the loop compares again with what another task has stored.
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // Keeps tasks running long enough to overlap; otherwise the bound might hold just because
      // they are short.
      std::this_thread::sleep_for(2ms);
      {
        std::lock_guard lock(m);
        threads.insert(std::this_thread::get_id());
      }
      --running;
      tally.done();
    });
  ASSERT_TRUE(tally.wait_for(30));
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(threads.size(), 3u);
}

TEST(WorkerPool, StopWaitsForRunningTasksAndDropsTheRest) {
  WorkerPool pool(1);
  std::atomic<bool> started{false}, finished{false};
  std::atomic<int> later_ran{0};
  pool.spawn([&] {
    started = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  while (!started) std::this_thread::yield();
  // The single worker is known to be inside the first task by now, so these ten have to queue.
  for (int i = 0; i < 10; ++i) pool.spawn([&] { ++later_ran; });
  pool.stop();
  // The task sleeps 100 ms, so this holds only if stop() waited for it.
  EXPECT_TRUE(finished);
  EXPECT_EQ(later_ran, 0);
  // A task given to a stopped pool is dropped, and stopping a second time is allowed.
  pool.spawn([&] { ++later_ran; });
  pool.stop();
  EXPECT_EQ(later_ran, 0);
}

}  // namespace
}  // namespace zorv
