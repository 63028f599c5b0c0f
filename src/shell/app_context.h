#pragma once

// The application context: the fixed record the shell starts from (identity,
// the one window, the page's security policy, the window icon, the page
// capability and the script hashes of the embedded page).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAppScheme = "zorv";
inline constexpr std::string_view kAppOrigin = "zorv://app";
// Where the page files live inside the embedded resource bundle.
inline constexpr std::string_view kPageResourcePrefix = "/dev/zorv/wallet/page";

struct WindowConfig {
  std::string label{kMainWindow};
  std::string title = "ZoRV";
  int width = 960;
  int height = 700;
  int min_width = 960;
  int min_height = 600;
  bool center = true;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  std::string product_name = "ZoRV";
  std::string version;
  std::string identifier;
  WindowConfig window;
  // The policy as configured; script hashes are added when an HTML file is
  // served.
  std::string content_security_policy;
  std::vector<std::string> script_hashes;
  Image window_icon;
  // Full names ("plugin:<plugin>|<command>") of the platform commands the
  // page in window "main" may call.
  std::set<std::string, std::less<>> granted_commands;
};

// The configured policy with `connect-src` admitting the service origin.
std::string content_security_policy(std::string_view service_origin);

// The platform commands granted to window "main".
std::set<std::string, std::less<>> granted_commands();

// Builds the application context, with the script hashes of the embedded page.
AppContext build_app_context();

}  // namespace zorv::shell
