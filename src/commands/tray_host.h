#pragma once

// What the tray asks of the application it lives in: the icon with its menu,
// the main window to show and hide, events for the page and the way out.
// The shell's App and Window implement it, so the tray needs nothing of the
// shell itself.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::tray {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

struct TrayClick {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  enum class Button { Left, Right, Middle } button = Button::Left;
  bool pressed = false;  // press or release; the tray does not look at it
};

struct TrayIcon {
  std::string id;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  int width = 0;
  int height = 0;
  bool template_image = false;
  bool menu_on_left_click = true;
  std::vector<TrayMenuItem> menu;
  std::string tooltip;
  std::function<void(std::string_view item_id)> on_menu_event;
  std::function<void(const TrayClick&)> on_click;
};

class TrayWindow {
 public:
  virtual ~TrayWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool is_visible() const = 0;
};

// Every call happens on the main thread.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // The configured main window, or nullptr when there is none.
  virtual TrayWindow* main_window() = 0;
  // Sends an application event to every listener; the page gets events
  // emitted before it is ready once it says so.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
  virtual std::expected<void, std::string> add_tray(TrayIcon icon) = 0;
};

}  // namespace zorv::tray
