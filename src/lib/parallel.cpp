#include "lib/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zorv {

namespace {

// Runs `work` once on each of `count` threads, the calling thread being one
// of them, and rethrows the first exception once all have returned.
void run_on_threads(std::size_t count, const std::function<void()>& work) {
  std::mutex error_mutex;
  std::exception_ptr error;
  auto guarded = [&] {
    try {
      work();
    } catch (...) {
      std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back(guarded);
    guarded();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace

unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

void run_on_workers(const std::function<void()>& work) { run_on_threads(worker_count(), work); }

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  run_on_threads(std::min<std::size_t>(worker_count(), (n + 15) / 16), [&] {
    try {
      for (std::size_t i; !stop && (i = next.fetch_add(1)) < n;) fn(i);
    } catch (...) {
      stop = true;
      throw;
    }
  });
}

}  // namespace zorv
