#pragma once

// Start at login: an XDG autostart entry, written only when the user turns
// it on and removed when they turn it off.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::shell {

// $XDG_CONFIG_HOME (else ~/.config) /autostart/dev.zorv.wallet.desktop.
std::optional<std::filesystem::path> autostart_entry_path(
    const std::function<std::optional<std::string>(const char*)>& getenv);

// The entry that starts `executable` with no arguments.
std::expected<std::string, std::string> autostart_entry(std::string_view executable);

std::expected<void, std::string> enable_autostart(const std::filesystem::path& entry, std::string_view executable);
std::expected<void, std::string> disable_autostart(const std::filesystem::path& entry);
bool autostart_enabled(const std::filesystem::path& entry);

}  // namespace zorv::shell
