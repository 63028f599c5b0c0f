#pragma once

// The narrow interface between the program and its platform shell. Start-up,
// the tray and the plugins speak only to these classes; src/shell/gtk/ fills
// them in and is the only code that sees GTK or WebKit.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/tray_host.h"
#include "lib/dispatch.h"
#include "lib/json.h"
#include "shell/app_context.h"

namespace zorv::shell {

struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;

  static constexpr auto fields = json::fields(json::field("width", &Size::width), json::field("height", &Size::height));
};

struct Position {
  std::int64_t x = 0;
  std::int64_t y = 0;

  static constexpr auto fields = json::fields(json::field("x", &Position::x), json::field("y", &Position::y));
};

struct Monitor {
  std::optional<std::string> name;
  Size size;          // physical pixels
  Position position;  // physical pixels
  Size work_area_size;
  Position work_area_position;
  double scale_factor = 1.0;

  // As the page knows it: camelCase keys, the work area as one member.
  static json::OrderedJson work_area_json(const Monitor& monitor);
  static constexpr auto fields = json::fields(
      json::nullable_field("name", &Monitor::name), json::field("size", &Monitor::size),
      json::field("position", &Monitor::position), json::computed_field("workArea", &Monitor::work_area_json),
      json::field("scaleFactor", &Monitor::scale_factor));
};

// What the window plugin may ask of a window beyond showing and hiding.
struct WindowState {
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  Size inner_size;
  Size outer_size;
  Position inner_position;
  Position outer_position;
  double scale_factor = 1.0;
  std::optional<std::string> theme;  // "light" or "dark" when the platform says
};

// Showing, hiding and focusing come from the tray's window.
class Window : public tray::TrayWindow {
 public:
  virtual std::string_view label() const = 0;
  // Asks the platform to close the window, as its close button does: the
  // request reaches the window-event handler.
  virtual void request_close() = 0;
  // Moves the window with the pointer from a press that the page reported.
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  virtual WindowState state() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Other } kind = Kind::Other;
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;

  // The dialog plugin's `options` member (camelCase keys, as the page sends).
  static constexpr auto fields = json::fields(json::default_field("directory", &DialogOptions::directory),
                                              json::default_field("multiple", &DialogOptions::multiple),
                                              json::optional_field("title", &DialogOptions::title),
                                              json::optional_field("defaultPath", &DialogOptions::default_path));
};

// The application handle: what the setup hook, the tray and the plugins may
// do with the running application (events, exit and the tray icon come from
// the tray's host). Every call happens on the main thread.
class App : public tray::TrayHost {
 public:
  virtual Window* window(std::string_view label) = 0;
  Window* main_window() override { return window(kMainWindow); }
  virtual std::vector<std::string> window_labels() const = 0;

  virtual void write_clipboard_text(const std::string& text) = 0;
  // Answers the chosen paths, or nothing when the user cancels.
  virtual void choose_paths(const DialogOptions& options,
                            std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Hands an http or https URL to the system browser.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual Position cursor_position() const = 0;
  virtual const Environment& environment() const = 0;
};

// One platform-command request that passed the capability check.
struct PluginCall {
  std::string_view command;
  const json::Json& args;
  App& app;
  Window& window;
  Resolver resolver;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // The commands it answers, so the page capability can be checked against
  // what the plugins really offer.
  virtual std::vector<std::string_view> commands() const = 0;
  // Answers exactly once, now or later on the main thread.
  virtual void handle(PluginCall call) = 0;
};

using CommandHandler = std::function<bool(std::string name, CallArguments args, Resolver resolver)>;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

// Collects what start-up installs and then runs the application.
class Builder {
 public:
  virtual ~Builder() = default;
  virtual void plugin(std::unique_ptr<Plugin> plugin) = 0;
  virtual void invoke_handler(CommandHandler handler) = 0;
  virtual void setup(SetupHook hook) = 0;
  virtual void on_window_event(WindowEventHandler handler) = 0;
  // Builds the application, runs the event loop on the calling thread and
  // returns the exit code once it ends, or the reason it could not run.
  virtual std::expected<int, std::string> run(AppContext app_context) = 0;
};

}  // namespace zorv::shell
