#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/app.h"

namespace zorv::shell::gtk {

// The tray icon as a StatusNotifier item with a D-Bus menu. AppIndicator
// reports no clicks on the icon: a click opens the menu.
class TrayIndicator {
 public:
  // Writes the icon as a PNG into `icon_folder` (private to the user).
  static std::expected<std::unique_ptr<TrayIndicator>, std::string> create(tray::TrayIcon icon,
                                                                            const std::filesystem::path& icon_folder);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

 private:
  explicit TrayIndicator(tray::TrayIcon icon) : icon_(std::move(icon)) {}
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  tray::TrayIcon icon_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace zorv::shell::gtk
