/*
 * Wires the application together and runs it to its end. The builder collects plugins and
 * handlers, a helper thread produces the context, and the event loop then blocks until it yields a
 * status. The dispatcher is shut down before that status is looked at, and a failed step prints
 * its message and ends the process.
 */
#include "shell/startup.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "commands/tray.h"
#include "lib/dispatch.h"
#include "shell/plugins.h"

namespace zorv::shell {

namespace {

// The thread-creation error below spells this size out as text, so the two must change together.
constexpr std::size_t kAppContextStack = 8 * 1024 * 1024;

// Lives on the stack of the waiting function, which joins the thread before reading it. An empty
// context after the join means that the factory threw.
struct AppContextJob {
  const AppContextFactory* inner;
  std::optional<AppContext> app_context;
};

void* build_on_thread(void* data) {
  auto* job = static_cast<AppContextJob*>(data);
  try {
    job->app_context = (*job->inner)();
  } catch (...) {
    job->app_context.reset();
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << message << std::endl;
  // Skips destructors and exit handlers, so the message must be flushed before this, which
  // std::endl does.
  std::_Exit(kStartupFailure);
}

// The application context is built on a thread with an 8 MiB stack that start-up waits
// for; nothing else runs meanwhile.
AppContext build_app_context_on_thread(const AppContextFactory& inner) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kAppContextStack);
  AppContextJob job{&inner, std::nullopt};
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fail("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)) + " (os error " +
         std::to_string(error) + ")");
  // Must come before the join, after which the thread handle is no longer valid.
  pthread_setname_np(thread, "zorv-context");
  pthread_join(thread, nullptr);
  if (!job.app_context) fail("the generated application context panicked during creation");
  return std::move(*job.app_context);
}

}  // namespace

void handle_window_event(Window& window, WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::CloseRequested) return;
  event.prevent_close();
  window.hide();
}

int run(Builder& builder, const AppContextFactory& inner) {
  builder.plugin(system_open_plugin());
  builder.plugin(dialog_plugin());
  builder.plugin(notification_plugin());
  builder.plugin(clipboard_plugin());
  builder.plugin(process_plugin());
  builder.plugin(fs_plugin());
  builder.plugin(autostart_plugin());

  auto dispatcher = std::make_shared<Dispatcher>(Environment::from_process());
  // The handler shares ownership of the dispatcher, while the local pointer keeps it reachable for
  // the shutdown after the loop.
  builder.invoke_handler([dispatcher](std::string name, CallArguments args, Resolver resolver) {
    return dispatcher->dispatch_command(std::move(name), std::move(args), std::move(resolver));
  });
  builder.setup([](App& app) { return tray::setup_tray(app); });
  builder.on_window_event(handle_window_event);

  AppContext app_context = build_app_context_on_thread(inner);
  auto status = builder.run(std::move(app_context));
  // Calls still in flight must not outlive what they use: the pools are
  // joined here, before the shell and the program's static state go.
  dispatcher->shutdown();
  // Tested only after the shutdown, because fail does not return and would skip it.
  if (!status) fail("error while running the application: " + status.error());
  return *status;
}

}  // namespace zorv::shell
