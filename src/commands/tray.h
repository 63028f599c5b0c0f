#pragma once

// The tray icon and its menu: how the user brings the hidden window back,
// locks the wallet and quits.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "commands/tray_host.h"

namespace zorv::tray {

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr int kIconSize = 22;
using IconImage = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

// A round dot, RGBA, rows top to bottom: state 0 green, 1 amber, 2 red,
// 3 grey (any other state draws grey).
IconImage generate_tray_icon(std::uint8_t state);

// Builds the menu and the icon and hands them to the shell.
std::expected<void, std::string> setup_tray(TrayHost& host);

// What the menu items and a click on the icon do.
void handle_menu_event(TrayHost& host, std::string_view item_id);
void handle_tray_click(TrayHost& host, const TrayClick& click);

}  // namespace zorv::tray
