/*
 * Draws the tray dot and joins the tray to the host application. setup_tray fills one TrayIcon
 * with picture, menu and two callbacks and moves it into the host; from then on control comes back
 * through those callbacks into handle_menu_event and handle_tray_click. Both ask the host for the
 * main window at the time of the event and cope with there being none.
 */
#include "commands/tray.h"

#include <algorithm>
#include <cmath>

namespace zorv::tray {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

Rgb state_colour(std::uint8_t state) {
  switch (state) {
    case 0: return {34, 197, 94};
    case 1: return {245, 158, 11};
    case 2: return {239, 68, 68};
    default: return {107, 114, 128};
  }
}

}  // namespace

IconImage generate_tray_icon(std::uint8_t state) {
  IconImage image{};
  Rgb colour = state_colour(state);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Distances run from the pixel's centre to the middle of the 22-pixel square: x = 0 gives
      // -10.5 and x = 21 gives 10.5. The 11 is half of kIconSize and has to change with it.
      float dx = static_cast<float>(x) - 11.0f + 0.5f;
      float dy = static_cast<float>(y) - 11.0f + 0.5f;
      float d = std::sqrt(dx * dx + dy * dy);
      std::uint8_t alpha = 0;
      // Solid up to radius 4, then a one-pixel fade: x = 15, y = 11 lies about 4.53 out and gets
      // alpha 120. Pixels beyond radius 5 keep the zeroes of image{}.
      if (d <= 4.0f) alpha = 255;
      else if (d <= 5.0f) alpha = static_cast<std::uint8_t>(std::clamp((5.0f - d) * 255.0f, 0.0f, 255.0f));
      else continue;
      auto* pixel = &image[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
      pixel[3] = alpha;
    }
  }
  return image;
}

std::expected<void, std::string> setup_tray(TrayHost& host) {
  IconImage image = generate_tray_icon(3);
  TrayIcon icon;
  icon.id = kTrayId;
  icon.rgba.assign(image.begin(), image.end());
  icon.width = kIconSize;
  icon.height = kIconSize;
  icon.template_image = true;
  icon.menu_on_left_click = true;
  icon.menu = {
      {"show", "Show ZoRV", true}, {}, {"lock", "Lock Wallet", true}, {"status", "Status: Idle", false},
      {},                          {"quit", "Quit", true},
  };
  icon.tooltip = "ZoRV Wallet";
  // Both callbacks hold the host by reference, so it must outlive the icon.
  icon.on_menu_event = [&host](std::string_view id) { handle_menu_event(host, id); };
  icon.on_click = [&host](const TrayClick& click) { handle_tray_click(host, click); };
  return host.add_tray(std::move(icon));
}

void handle_menu_event(TrayHost& host, std::string_view item_id) {
  TrayWindow* window = host.main_window();
  if (item_id == "show") {
    if (window == nullptr) return;
    window->show();
    window->focus();
  } else if (item_id == "lock") {
    if (window != nullptr) host.emit("tray-lock", "null");
  } else if (item_id == "quit") {
    // The event goes out before the exit; without a window only the exit happens.
    if (window != nullptr) host.emit("tray-quit", "null");
    host.exit(0);
  }
}

void handle_tray_click(TrayHost& host, const TrayClick& click) {
  if (click.kind != TrayClick::Kind::Click || click.button != TrayClick::Button::Left) return;
  TrayWindow* window = host.main_window();
  if (window == nullptr) return;
  if (window->is_visible()) {
    window->hide();
  } else {
    window->show();
    window->focus();
  }
}

}  // namespace zorv::tray
