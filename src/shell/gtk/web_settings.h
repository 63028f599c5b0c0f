#pragma once

#include <webkit2/webkit2.h>

namespace zorv::shell::gtk {

// The WebKit settings of the page's view: what a single page of forms and
// lists needs, and no more. The caller owns the result.
WebKitSettings* page_settings();

// The cache model of a web context that shows one local page.
void use_page_cache_model(WebKitWebContext* web_context);

}  // namespace zorv::shell::gtk
