#pragma once

// Small helpers for spreading work over the machine's cores. Whatever a
// worker throws stops the work and is rethrown to the caller once every
// thread has ended, so it reaches the command's own error handling instead
// of ending the process.

#include <cstddef>
#include <functional>

namespace zorv {

// The threads worth starting: the cores, at least 1 and at most 16.
unsigned worker_count();

// Runs `work` on worker_count() threads at once, the calling thread being
// one of them, and returns when all have returned. Each thread runs it once;
// sharing the work out, and stopping the others early, is up to `work`.
void run_on_workers(const std::function<void()>& work);

// Runs fn(i) for every i below n, on several threads when n is large enough
// to pay for them. An exception thrown by fn stops the work.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn);

}  // namespace zorv
