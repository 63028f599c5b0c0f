#include "shell/gtk/web_settings.h"

namespace zorv::shell::gtk {

WebKitSettings* page_settings() {
  return webkit_settings_new_with_settings(
      // Painted in software: the page's forms and lists need no GPU
      // compositing, whose buffers cost the web process memory.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      // The page never goes back to an earlier document: its routes live
      // in one document.
      "enable-page-cache", FALSE,
      // Nothing in the page plays media or draws with WebGL.
      "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-media", FALSE, "enable-mediasource", FALSE,
      "enable-encrypted-media", FALSE, nullptr);
}

void use_page_cache_model(WebKitWebContext* web_context) {
  // Every page file is embedded in the program: caching what was loaded
  // for a later visit buys nothing.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

}  // namespace zorv::shell::gtk
