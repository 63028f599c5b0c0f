#pragma once

// Start-up: registers the plugins, the command handler, the setup hook and
// the window-event handler, builds the application context on a thread of
// its own and hands everything to the shell, whose event loop then owns the
// main thread.

#include <functional>

#include "shell/app.h"

namespace zorv::shell {

inline constexpr int kStartupFailure = 101;

using AppContextFactory = std::function<AppContext()>;

// Runs the application until its event loop ends and gives the exit status.
int run(Builder& builder, const AppContextFactory& inner = build_app_context);

// A close request hides the window instead of closing it.
void handle_window_event(Window& window, WindowEvent& event);

}  // namespace zorv::shell
