#pragma once

// What the page may open and where its downloads go. The main frame only
// ever shows our own origin; everything else goes to the system browser, and
// only when it is a web address.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorv::shell {

// A URL of the page's own origin (zorv://app/...).
bool is_app_url(std::string_view url);

// Data made by the page itself: a blob: URL of our origin or a data: URL.
bool is_page_data_url(std::string_view url);

// An http: or https: URL with a host and no user information: the only kind
// handed to the browser.
bool is_web_url(std::string_view url);

// The shell plugin's check of an open request: the target must look like a
// mail, phone or web address, and of those only web addresses are opened,
// never with a program the page names. Gives the refusal text, which says
// what kind of target was refused and never repeats it, or nothing.
std::optional<std::string> check_open_target(std::string_view target, bool names_program);

// A file name that is safe to create in the downloads folder: no folders,
// no control characters, no leading dots, never empty.
std::string sanitize_download_name(std::string_view suggested);

// `name` in `folder`, or "base (2).ext", "base (3).ext", … when taken.
std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& name,
                                           const std::function<bool(const std::filesystem::path&)>& taken);

// The application event that tells the page how one of its downloads ended,
// named by the address the page downloaded (its object URL).
inline constexpr std::string_view kDownloadEndedEvent = "download-ended";
std::string download_ended_payload(std::string_view url, bool saved);

}  // namespace zorv::shell
