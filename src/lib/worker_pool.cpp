#include "lib/worker_pool.h"

namespace zorv {

WorkerPool::WorkerPool(unsigned max_workers) : max_workers_(std::max(1u, max_workers)) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // Released outside the lock: a task's captures may answer the page.
    lock.unlock();
    return;
  }
  queue_.push_back(std::move(task));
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
  for (;;) {
    if (stopping_) {
      --searching_;
      return;
    }
    if (queue_.empty()) {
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
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    --searching_;
    if (!queue_.empty() && searching_ == 0) wake_one();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    ++searching_;
  }
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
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
