#pragma once

#include <gtk/gtk.h>

#include "shell/app.h"

namespace zorv::shell::gtk {

// A monitor as the window plugin reports it, in physical pixels.
Monitor monitor_record(GdkMonitor* monitor);

}  // namespace zorv::shell::gtk
