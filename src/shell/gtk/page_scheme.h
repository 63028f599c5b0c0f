#pragma once

#include <webkit2/webkit2.h>

#include "shell/app_context.h"

namespace zorv::shell::gtk {

// Serves the embedded page on zorv://app/ as a secure, CORS-enabled origin.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& app_context);

}  // namespace zorv::shell::gtk
