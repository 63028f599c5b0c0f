#include "lib/worker_pool.h"

namespace zorv {

WorkerPool::WorkerPool(unsigned max_workers, std::chrono::microseconds linger)
    : max_workers_(std::max(1u, max_workers)), linger_(linger) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // Released outside the lock: a task's captures may answer the page.
    lock.unlock();
    return;
  }
  queue_.push_back(std::move(task));
  queued_ = queue_.size();
  auto now = std::chrono::steady_clock::now();
  close_together_ = now - last_spawn_ < linger_;
  last_spawn_ = now;
  if (searching_ == 0) wake_one();
}

void WorkerPool::wake_one() {
  if (parked_ > 0) {
    --parked_;
    ++searching_;
    ++wake_tokens_;
    ++wakeups_;
    parked_cv_.notify_one();
  } else if (workers_.size() < max_workers_) {
    ++searching_;
    ++wakeups_;
    workers_.emplace_back([this] { work(); });
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  // Every worker starts out searching: whoever started or woke it said so.
  bool lingered = false;
  for (;;) {
    if (stopping_) {
      --searching_;
      return;
    }
    if (queue_.empty()) {
      if (!lingered && !lingering_ && close_together_) {
        // Still searching: a task spawned meanwhile wakes nobody.
        lingering_ = true;
        lock.unlock();
        linger();
        lock.lock();
        lingering_ = false;
        lingered = true;
        continue;
      }
      lingered = false;
      --searching_;
      ++parked_;
      parked_cv_.wait(lock, [this] { return wake_tokens_ > 0 || stopping_; });
      if (wake_tokens_ > 0) {
        --wake_tokens_;
      } else {
        // Woken by stop(): still counted as parked.
        --parked_;
        return;
      }
      continue;
    }
    lingered = false;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    queued_ = queue_.size();
    --searching_;
    if (!queue_.empty() && searching_ == 0) wake_one();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    ++searching_;
  }
}

void WorkerPool::linger() const {
  auto until = std::chrono::steady_clock::now() + linger_;
  // Yielding, not spinning flat out: on a busy machine the processor goes
  // to whoever needs it.
  while (queued_.load() == 0 && !stopping_.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    queued_ = 0;
    workers.swap(workers_);
  }
  parked_cv_.notify_all();
  dropped.clear();
  for (auto& worker : workers) worker.join();
}

std::uint64_t WorkerPool::wakeups() const {
  std::lock_guard lock(mutex_);
  return wakeups_;
}

}  // namespace zorv
