#pragma once

// How the embedded page answers a request: which stored file a URL path
// names, its media type, and the policy header of HTML answers.

#include <string>
#include <string_view>
#include <vector>

namespace zorv::shell {

// Keys to try, in order, for the path of a request ("/vault", "/assets/x.js"):
// the path itself, then with ".html", then with "/index.html", then
// "/index.html", so client-side routes survive a reload.
std::vector<std::string> page_lookup_keys(std::string_view url_path);

// By content where the bytes tell (PNG, JPEG, GIF, WebP), else by extension.
std::string media_type(std::string_view key, std::string_view bytes);

// The hash texts of the embedded page's scripts ("'sha256-<base64>'"),
// sorted; the build works them out from the page it embeds.
std::vector<std::string> page_script_hashes();

// The policy with the script hashes added to script-src after 'self'.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

}  // namespace zorv::shell
