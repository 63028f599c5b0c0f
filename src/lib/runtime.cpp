/*
 * Passes tasks through one locked queue that the workers empty from the front, each running its
 * task with the lock released.
 */
#include "lib/runtime.h"

namespace zorv {

Runtime::Runtime(unsigned workers) {
  // With 2 cores this gives 4 workers, with 8 it gives 8.
  if (workers == 0) workers = std::max(4u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
}

Runtime::~Runtime() {
  for (auto& w : workers_) w.request_stop();
  ready_.notify_all();
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void Runtime::work(std::stop_token stop) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // After a stop request this still returns true while tasks are queued, so workers drain the
      // queue before leaving.
      if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

Runtime& Runtime::shared() {
  // Never destroyed: detached tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace zorv
