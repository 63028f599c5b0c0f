#pragma once

// The platform commands the page may call, one small plugin per group. Each
// works through the App interface, so none of them sees GTK.

#include <memory>
#include <vector>

#include "shell/app.h"

namespace zorv::shell {

// Registered by start-up, in its order.
// Hands web addresses to the system browser and runs no program; the page
// calls it by its name, "shell".
std::unique_ptr<Plugin> system_open_plugin();
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> notification_plugin();
std::unique_ptr<Plugin> clipboard_plugin();
std::unique_ptr<Plugin> process_plugin();
std::unique_ptr<Plugin> fs_plugin();
std::unique_ptr<Plugin> autostart_plugin();

// The shell's own command groups: window, event and path.
std::vector<std::unique_ptr<Plugin>> builtin_plugins();

}  // namespace zorv::shell
