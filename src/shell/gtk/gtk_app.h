/*
 * Declares one object with two faces: start-up fills it through the Builder methods and calls
 * run(), and plugins reach the desktop through the App methods. What the Builder methods take in
 * is held in the members below, next to the GTK, WebKit and window objects of the running program.
 * The static functions are C callbacks for GTK and WebKit signals, which get the object back
 * through their `self` pointer.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/router.h"

namespace zorv::shell::gtk {

// Forward declarations are enough for the unique_ptr members, as long as the constructor and
// destructor are defined where both types are complete.
class MainWindow;
class TrayIndicator;

// The application on GTK 3 and WebKitGTK, as start-up builds it and the
// plugins use it: one GtkApplication (single instance), the window "main"
// with the page, the tray, and the platform services.
class GtkApp final : public Builder, public App {
 public:
  GtkApp();
  ~GtkApp() override;

  void plugin(std::unique_ptr<Plugin> plugin) override;
  void invoke_handler(CommandHandler handler) override;
  void setup(SetupHook hook) override;
  void on_window_event(WindowEventHandler handler) override;
  std::expected<int, std::string> run(AppContext app_context) override;

  Window* window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  void emit(std::string_view event, std::string payload_json) override;
  void exit(int code) override;
  std::expected<void, std::string> add_tray(tray::TrayIcon icon) override;
  void write_clipboard_text(const std::string& text) override;
  void choose_paths(const DialogOptions& options,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void notify(const std::string& title, const std::string& body) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  Position cursor_position() const override;
  const Environment& environment() const override { return env_; }
  // True once only: the first download of this run sweeps what an earlier
  // run left behind.
  bool first_download() { return !std::exchange(downloaded_, true); }

 private:
  static void on_activate(GtkApplication*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  void activate();
  WebKitWebContext* create_web_context();

  Environment env_;
  bool downloaded_ = false;
  GtkApplication* application_ = nullptr;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler commands_;
  SetupHook setup_;
  WindowEventHandler window_events_;
  // Empty at construction, since the context arrives only with run().
  std::optional<AppContext> app_context_;
  // Declared before main_window_ and so destroyed after it, because a MainWindow keeps a plain
  // reference to its router.
  std::unique_ptr<Router> router_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<MainWindow> main_window_;
  std::unique_ptr<TrayIndicator> tray_;
  int exit_code_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace zorv::shell::gtk
