#include "shell/web_policy.h"

#include <re2/re2.h>

#include <algorithm>

#include "lib/json.h"

namespace zorv::shell {

namespace {

bool has_prefix_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// A name or password before the host ("https://user:pw@host/",
// "https://shown.example@real.example/"): such an address shows one host and
// opens another, or hands a secret to the browser. Read as the URL parser
// reads it, which the page does too: blanks and controls at either end and
// tabs and line breaks anywhere are dropped, any run of "/" and "\\" after the
// scheme is skipped ("https:\\user@host", "https:user@host"), and the
// authority ends at the first "/", "\\", "?" or "#".
bool has_user_info(std::string_view url) {
  while (!url.empty() && is_blank_or_control(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_blank_or_control(url.back())) url.remove_suffix(1);
  std::string text;
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  std::string_view rest = text;
  if (has_prefix_ignoring_case(rest, "https:")) rest.remove_prefix(6);
  else if (has_prefix_ignoring_case(rest, "http:")) rest.remove_prefix(5);
  else return false;
  rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  return authority.find('@') != std::string_view::npos;
}

}  // namespace

bool is_app_url(std::string_view url) { return url == "zorv://app" || url.starts_with("zorv://app/"); }

bool is_page_data_url(std::string_view url) {
  return url.starts_with("blob:zorv://app/") || has_prefix_ignoring_case(url, "data:");
}

bool is_web_url(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!has_prefix_ignoring_case(url, scheme)) continue;
    std::string_view rest = url.substr(scheme.size());
    // Browsers read "\\" as "/" in web addresses: a host behind one could
    // hide user information from the check below.
    return !rest.empty() && rest.front() != '/' && rest.front() != '\\' &&
           std::ranges::none_of(url, is_blank_or_control) && !has_user_info(url);
  }
  return false;
}

std::optional<std::string> check_open_target(std::string_view target, bool names_program) {
  // The refusals say what kind of target was refused and never repeat it:
  // it may hold a password.
  if (has_user_info(target)) return std::string("Addresses with user information are not opened");
  if (names_program) return std::string("Opening with another program is not allowed");
  static const RE2 allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  if (!RE2::PartialMatch(re2::StringPiece(target.data(), target.size()), allowed) || !is_web_url(target))
    return std::string("Only web addresses are opened");
  return std::nullopt;
}

std::string sanitize_download_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name;
  for (unsigned char c : suggested) {
    if (c < 0x20 || c == 0x7f || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
      name.push_back('_');
    else
      name.push_back(static_cast<char>(c));
  }
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // Keep room for a counter within the usual 255-byte name limit, without
  // cutting a UTF-8 sequence in half.
  if (name.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name.empty() ? std::string("download") : name;
}

std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& name,
                                           const std::function<bool(const std::filesystem::path&)>& taken) {
  std::filesystem::path candidate = folder / name;
  if (!taken(candidate)) return candidate;
  auto dot = name.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 2;; ++n) {
    candidate = folder / (base + " (" + std::to_string(n) + ")" + extension);
    if (!taken(candidate)) return candidate;
  }
}

std::string download_ended_payload(std::string_view url, bool saved) {
  json::OrderedJson payload{{"url", json::sanitize_utf8(url)}, {"saved", saved}};
  return json::dump(payload);
}

}  // namespace zorv::shell
