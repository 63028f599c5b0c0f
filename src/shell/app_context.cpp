/*
 * Fills in the record the shell starts from. build_app_context takes the identity from fixed
 * constants and gets the policy, the icon and the set of granted commands from the helpers above
 * it; fields it doesn't set, such as the window's size, keep their defaults from the header. The
 * policy and the grants only say what is allowed: nothing here enforces them, so a change to
 * either list takes effect wherever the finished record is read.
 */
#include "shell/app_context.h"

#include <array>

#include "lib/environment.h"
#include "shell/page_files.h"

namespace zorv::shell {

namespace {

// Scheme, host and port of a URL: the setting may carry a path.
std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  // Text without a scheme comes back whole, path and all.
  if (scheme_end == std::string_view::npos) return std::string(url);
  // The search starts after the three characters of "://", since its slashes would otherwise end
  // the host at once: after a five-letter scheme it starts at index 8. With no path, query or
  // fragment host_end is npos, and substr then keeps everything.
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, host_end));
}

Image solid_image(int width, int height, std::array<std::uint8_t, 4> pixel) {
  Image image{width, height, {}};
  // The product is an int before it is widened, so width * height * 4 must fit in one; 32 by 32
  // gives 4096 bytes, four for each pixel.
  image.rgba.reserve(static_cast<std::size_t>(width * height * 4));
  for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

}  // namespace

std::string content_security_policy(std::string_view service_origin) {
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:; "
         "script-src 'self'; connect-src 'self' " +
         origin_of(service_origin);
}

std::set<std::string, std::less<>> granted_commands() {
  struct Group {
    const char* plugin;
    std::vector<const char*> commands;
  };
  const std::vector<Group> groups{
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"clipboard-manager", {"write_text"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"read_dir", "read_text_file", "write_text_file"}},
      {"notification", {"notify", "request_permission"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit"}},
      {"shell", {"execute", "open"}},
      {"window",
       {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "set_focus", "show", "start_dragging", "theme", "title"}},
  };
  std::set<std::string, std::less<>> granted;
  // Group "fs" with "read_dir" becomes "plugin:fs|read_dir". A command left out of the groups is
  // simply absent from the set.
  for (const auto& group : groups)
    for (const char* command : group.commands) granted.insert(std::string("plugin:") + group.plugin + "|" + command);
  return granted;
}

AppContext build_app_context() {
  AppContext app_context;
  app_context.version = kAppVersion;
  app_context.identifier = kAppId;
  app_context.content_security_policy = content_security_policy(ZORV_SERVICE_ORIGIN);
  app_context.script_hashes = page_script_hashes();
  app_context.window_icon = solid_image(32, 32, {99, 102, 241, 255});
  app_context.granted_commands = granted_commands();
  return app_context;
}

}  // namespace zorv::shell
