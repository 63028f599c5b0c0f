#include "lib/dispatch.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "lib/refusal.h"

namespace zorv {

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> all;
    for (auto group : {settings_commands, auth_commands, user_commands, tokens_commands, vault_commands,
                       grants_commands, scanner_commands, devices_commands, cloud_commands}) {
      auto entries = group();
      all.insert(all.end(), entries.begin(), entries.end());
    }
    std::ranges::sort(all, {}, &CommandEntry::name);
    return all;
  }();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < 3 || name.size() > 24) return nullptr;
  const auto& table = command_table();
  auto it = std::ranges::lower_bound(table, name, {}, &CommandEntry::name);
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

void run_command(const CommandEntry& entry, const CallArguments& args, const Environment& env,
                 const Resolver& resolver) {
  answer_call(entry.name, args, resolver, [&](const json::Json& value) {
    Reply reply = entry.run(CommandCall(entry.name, value, env));
    if (reply) resolver.resolve(json::dump(*reply));
    else resolver.reject(json::dump(reply.error().to_ipc()));
  });
}

namespace {

// Local commands are short, but a locked keyring or a large folder scan can
// hold one for a while.
unsigned local_workers() { return std::max(4u, std::thread::hardware_concurrency()); }

// Every service request holds its thread while it waits; far more than the
// page ever has in flight at once.
constexpr unsigned kServiceWorkers = 32;

// The page's calls reach the pools one by one, a few tens of microseconds
// apart while it sends many at once: a worker that keeps looking that long
// takes the next one without being woken.
constexpr std::chrono::microseconds kLinger{200};

}  // namespace

Dispatcher::Dispatcher(Environment env)
    : env_(std::move(env)), local_(local_workers(), kLinger), service_(kServiceWorkers, kLinger) {
  env_.stopping = stopping_.get_token();
}

Dispatcher::~Dispatcher() { shutdown(); }

void Dispatcher::shutdown() {
  stopping_.request_stop();
  service_.stop();
  local_.stop();
}

bool Dispatcher::dispatch_command(std::string name, CallArguments args, Resolver resolver) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) {
    resolver.reject_text(refusal::not_found(name));
    return false;
  }
  WorkerPool& pool = entry->reach == Reach::Local ? local_ : service_;
  // The pool keeps its tasks as copyable functions; the arguments' document
  // is shared with the task rather than copied.
  auto shared = std::make_shared<const CallArguments>(std::move(args));
  pool.spawn([this, entry, args = std::move(shared), resolver = std::move(resolver)] {
    run_command(*entry, *args, env_, resolver);
  });
  return true;
}

}  // namespace zorv
