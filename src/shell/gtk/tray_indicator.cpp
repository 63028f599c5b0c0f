/*
 * Shows a status icon with a menu through AppIndicator, starting from raw RGBA pixels. The
 * indicator is given an icon name and a folder instead of pixels, so create first saves the image
 * as a PNG, then builds the menu, and activates the indicator last. Menu items carry their entry
 * id as attached data, which the activate handler passes to the icon's callback.
 */
#include "shell/gtk/tray_indicator.h"

#include "lib/atomic_file.h"

namespace zorv::shell::gtk {

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(
    tray::TrayIcon icon, const std::filesystem::path& icon_folder) {
  // The pixbuf gets a bare pointer and no length, so the buffer must hold four bytes per pixel: a
  // 22 by 22 icon needs 1936.
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4))
    return std::unexpected(std::string("The tray image does not match its size"));
  if (auto made = create_private_dirs(icon_folder); !made)
    return std::unexpected("Cannot create the tray icon folder: " + made.error());
  std::string icon_name = "zorv-" + icon.id;
  std::filesystem::path icon_file = icon_folder / (icon_name + ".png");
  // The pixbuf borrows the pixels without copying them, so the icon may be moved only after the
  // save.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, icon_file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = "Cannot write the tray icon: " + std::string(error->message);
    g_error_free(error);
    return std::unexpected(text);
  }

  std::unique_ptr<TrayIndicator> tray(new TrayIndicator(std::move(icon)));
  tray->menu_ = gtk_menu_new();
  // A new menu has a floating reference; sinking it makes this object an owner, which the
  // destructor's unref relies on.
  g_object_ref_sink(tray->menu_);
  for (const auto& entry : tray->icon_.menu) {
    GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    if (!entry.id.empty()) {
      gtk_widget_set_sensitive(item, entry.enabled);
      g_object_set_data_full(G_OBJECT(item), "zorv-item-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), tray.get());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
  }
  gtk_widget_show_all(tray->menu_);

  // The icon is looked up by name inside the folder, hence the name without ".png".
  tray->indicator_ = app_indicator_new_with_path(tray->icon_.id.c_str(), icon_name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str());
  // The closest the indicator has to a tooltip.
  app_indicator_set_title(tray->indicator_, tray->icon_.tooltip.c_str());
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

TrayIndicator::~TrayIndicator() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

void TrayIndicator::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<TrayIndicator*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zorv-item-id"));
  if (id != nullptr && tray->icon_.on_menu_event) tray->icon_.on_menu_event(id);
}

}  // namespace zorv::shell::gtk
