#pragma once

// The platform commands the page may call, one small plugin per group. Each
// works through the App interface, so none of them sees GTK.

#include <memory>
#include <vector>

#include "shell/app.h"

namespace zorv::shell {

// Registered by start-up, in its order.
std::unique_ptr<Plugin> shell_plugin();
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> notification_plugin();
std::unique_ptr<Plugin> clipboard_plugin();
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> fs_plugin();
std::unique_ptr<Plugin> autostart_plugin();

// The shell's own command groups: window, event and path.
std::vector<std::unique_ptr<Plugin>> builtin_plugins();

}  // namespace zorv::shell
