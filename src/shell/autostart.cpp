#include "shell/autostart.h"

#include "lib/atomic_file.h"
#include "lib/environment.h"

namespace zorv::shell {

std::optional<std::filesystem::path> autostart_entry_path(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  // The autostart folder sits beside the app's own configuration folder.
  auto app_dir = app_config_dir(getenv);
  if (!app_dir) return std::nullopt;
  return app_dir->parent_path() / "autostart" / (std::string(kAppId) + ".desktop");
}

std::expected<std::string, std::string> autostart_entry(std::string_view executable) {
  // Exec takes one quoted argument. Inside the quotes ", `, $ and \ take a
  // backslash; the value's own escaping then doubles every backslash, so a
  // $ is written \\$ and a \ four times; % becomes %%.
  std::string exec = "\"";
  for (char c : executable) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return std::unexpected(std::string("The program's path holds a control character"));
    if (c == '"' || c == '`' || c == '$') exec += "\\\\";
    if (c == '\\') exec += "\\\\\\";
    if (c == '%') exec += "%";
    exec += c;
  }
  exec += "\"";
  return "[Desktop Entry]\nType=Application\nName=ZoRV\nComment=ZoRV wallet\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> enable_autostart(const std::filesystem::path& entry, std::string_view executable) {
  auto text = autostart_entry(executable);
  if (!text) return std::unexpected(text.error());
  if (auto made = create_private_dirs(entry.parent_path()); !made) return made;
  return write_file_atomic(entry, *text, 0644);
}

std::expected<void, std::string> disable_autostart(const std::filesystem::path& entry) {
  std::error_code ec;
  std::filesystem::remove(entry, ec);
  if (ec) return std::unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return {};
}

bool autostart_enabled(const std::filesystem::path& entry) {
  std::error_code ec;
  return std::filesystem::is_regular_file(entry, ec);
}

}  // namespace zorv::shell
