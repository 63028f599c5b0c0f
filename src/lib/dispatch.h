#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command.h"
#include "lib/environment.h"
#include "lib/worker_pool.h"

namespace zorv {

// Every command the page can call, sorted by name.
const std::vector<CommandEntry>& command_table();

class Dispatcher {
 public:
  explicit Dispatcher(Environment env);
  // Shuts down (see shutdown()).
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Matches the name exactly and starts the command as a detached task on
  // the pool of its reach. An unknown name is refused at once ("Command
  // <name> not found") and false is returned; the call never waits for a
  // command.
  bool dispatch_command(std::string name, CallArguments args, Resolver resolver);

  // For the end of the program: service requests in flight give up, calls
  // not yet started are dropped, running ones are waited for and the pools'
  // threads joined. Later calls are dropped.
  void shutdown();

  const Environment& environment() const { return env_; }
  const WorkerPool& local_pool() const { return local_; }

 private:
  std::stop_source stopping_;
  Environment env_;
  WorkerPool local_;
  WorkerPool service_;
};

// Runs one command on the calling thread and produces its answer; shared by
// the dispatcher's tasks and by tests that want no threads.
void run_command(const CommandEntry& entry, const CallArguments& args, const Environment& env,
                 const Resolver& resolver);

const CommandEntry* find_command(std::string_view name);

}  // namespace zorv
