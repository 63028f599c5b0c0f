#include "commands/scanner_classify.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>

#include <re2/re2.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zorv::scanner {

namespace {

struct ProviderPattern {
  const char* name;
  const char* value_pattern;
  std::initializer_list<std::string_view> key_keywords;
  const char* upstream_url;
  const char* inject_method;
};

// Tried in this order; the first row that scores wins.
const ProviderPattern kProviderPatterns[] = {
    {"openai", R"(^sk-(?:proj-)?[A-Za-z0-9]{20,}$)", {"OPENAI", "GPT", "CHATGPT"}, "https://api.openai.com/v1", "bearer"},
    {"anthropic", R"(^sk-ant-[A-Za-z0-9\-]{24,}$)", {"ANTHROPIC", "CLAUDE"}, "https://api.anthropic.com", "bearer"},
    {"google_ai", R"(^AIza[A-Za-z0-9\-_]{35}$)", {"GOOGLE_API", "GEMINI", "PALM"},
     "https://generativelanguage.googleapis.com", "query"},
    {"huggingface", R"(^hf_[A-Za-z0-9]{34}$)", {"HUGGING", "HF_"}, "https://api-inference.huggingface.co", "bearer"},
    {"stripe", R"(^[sr]k_(?:test|live)_[A-Za-z0-9]{24,}$)", {"STRIPE"}, "https://api.stripe.com/v1", "bearer"},
    {"aws", R"(^AKIA[A-Z0-9]{16}$)", {"AWS_ACCESS", "AWS_KEY"}, "https://sts.amazonaws.com", "bearer"},
    {"aws_secret", R"(^[A-Za-z0-9/+=]{40}$)", {"AWS_SECRET"}, "https://sts.amazonaws.com", "bearer"},
    {"github", R"(^gh[ps]_[A-Za-z0-9]{36,}$)", {"GITHUB", "GH_TOKEN", "GH_PAT"}, "https://api.github.com", "bearer"},
    {"gitlab", R"(^glpat-[A-Za-z0-9\-_]{20,}$)", {"GITLAB"}, "https://gitlab.com/api/v4", "bearer"},
    {"slack", R"(^xox[baprs]-[A-Za-z0-9\-]{10,}$)", {"SLACK"}, "https://slack.com/api", "bearer"},
    {"sendgrid", R"(^SG\.[A-Za-z0-9_\-]{22}\.[A-Za-z0-9_\-]{43}$)", {"SENDGRID", "SG_"}, "https://api.sendgrid.com/v3",
     "bearer"},
    {"twilio", R"(^SK[a-f0-9]{32}$)", {"TWILIO"}, "https://api.twilio.com", "basic"},
    {"datadog", R"(^[a-f0-9]{32}$)", {"DATADOG", "DD_API", "DD_APP"}, "https://api.datadoghq.com", "bearer"},
    {"sentry", R"(^https://[a-f0-9]+@[a-z0-9.]+\.ingest\.sentry\.io/[0-9]+$)", {"SENTRY_DSN"}, "https://sentry.io/api",
     "bearer"},
    // White space here is the ASCII set with the vertical tab, which RE2's \s leaves out.
    {"database", R"(^(?:postgres|mysql|mongodb|redis)(?:ql)?://[^\t\n\x0B\f\r ]{10,}$)",
     {"DATABASE_URL", "DB_URL", "REDIS_URL", "MONGO", "POSTGRES", "MYSQL"}, "", "bearer"},
    {"auth0", R"(^[a-zA-Z0-9_\-]{32,}$)", {"AUTH0"}, "https://auth0.com", "bearer"},
    {"clerk", R"(^sk_(?:test|live)_[A-Za-z0-9]{20,}$)", {"CLERK"}, "https://api.clerk.com", "bearer"},
    {"vercel", R"(^[a-zA-Z0-9]{24,}$)", {"VERCEL"}, "https://api.vercel.com", "bearer"},
    {"supabase", R"(^eyJ[A-Za-z0-9_\-]{50,}$)", {"SUPABASE", "SUPA_"}, "", "bearer"},
    {"algolia", R"(^[a-f0-9]{32}$)", {"ALGOLIA"}, "https://www.algolia.com", "bearer"},
};
constexpr std::size_t kRowCount = std::size(kProviderPatterns);

// Already in lower case, as the comparison wants them.
constexpr std::string_view kPlaceholderMarkers[] = {
    "your_", "xxx",   "todo", "fixme",   "changeme", "replace_", "insert_", "example",  "placeholder", "dummy",
    "test123", "fake", "<",   ">",       "${",       "#{",       "%%",      "sk-your", "sk-xxx",      "pk_test_xxx",
};

constexpr std::string_view kGenericSecretHints[] = {
    "KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD", "API", "AUTH", "CREDENTIAL", "DSN", "CONNECTION",
};

// The patterns are compiled once and shared; RE2 matching is thread-safe.
const std::array<std::unique_ptr<RE2>, kRowCount>& compiled_patterns() {
  static const auto patterns = [] {
    std::array<std::unique_ptr<RE2>, kRowCount> out;
    RE2::Options options;
    options.set_log_errors(false);
    for (std::size_t i = 0; i < kRowCount; ++i)
      out[i] = std::make_unique<RE2>(kProviderPatterns[i].value_pattern, options);
    return out;
  }();
  return patterns;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string map_case(std::string_view text, bool upper) {
  // By arithmetic, not std::toupper: GTK sets the process locale, and under
  // a Turkish one "i" and "I" would map to each other's dotted forms.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
  if (upper) icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  else icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::string_view (&words)[N]) {
  return std::ranges::any_of(words, [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool keeps_in_ref_name(UChar32 c) {
  if (c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, true); }
std::string to_lower(std::string_view text) { return map_case(text, false); }

bool is_real_value(std::string_view value) { return !contains_any(to_lower(value), kPlaceholderMarkers); }

std::string mask_value(std::string_view value) {
  std::size_t n = value.size();
  if (n < 9) return std::string(n, '*');
  // A cut inside a multi-byte character moves inward, so no more than four
  // bytes show at either end.
  std::size_t head = 4;
  while (head > 0 && is_continuation(value[head])) --head;
  std::size_t tail = n - 4;
  while (tail < n && is_continuation(value[tail])) ++tail;
  std::string out;
  out.reserve(head + 3 + (n - tail));
  out.append(value.substr(0, head)).append("...").append(value.substr(tail));
  return out;
}

std::string sanitize_ref_name(std::string_view key) {
  std::string lower = to_lower(key);
  std::string out;
  out.reserve(lower.size() + 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
  int32_t length = static_cast<int32_t>(lower.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && keeps_in_ref_name(c)) out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  if (!out.empty() && out.front() >= '0' && out.front() <= '9') out.insert(0, "k_");
  if (out.size() > 64) {
    std::size_t cut = 64;
    while (cut > 0 && is_continuation(out[cut])) --cut;
    out.resize(cut);
  }
  return out;
}

DiscoveredCredential identify_credential(std::string_view key, std::string_view value) {
  DiscoveredCredential result;
  result.env_key = std::string(key);
  result.masked_value = mask_value(value);
  result.suggested_ref_name = sanitize_ref_name(key);
  result.suggested_inject_method = "bearer";

  std::string upper_key = to_upper(key);
  bool is_real = is_real_value(value);
  const auto& patterns = compiled_patterns();
  for (std::size_t i = 0; i < kRowCount; ++i) {
    const ProviderPattern& row = kProviderPatterns[i];
    double score = contains_any(upper_key, row.key_keywords) ? 0.5 : 0.0;
    if (patterns[i]->ok() && RE2::PartialMatch(value, *patterns[i])) score += 0.5;
    if (score > 0.0) {
      result.provider = row.name;
      result.confidence = std::min(score, 1.0);
      result.suggested_upstream_url = row.upstream_url;
      result.suggested_inject_method = row.inject_method;
      result.is_real = is_real;
      return result;
    }
  }
  if (contains_any(upper_key, kGenericSecretHints)) {
    result.provider = "unknown";
    result.confidence = 0.3;
    result.is_real = is_real;
  } else {
    result.provider = "non_secret";
    result.confidence = 0.0;
    result.is_real = false;
  }
  return result;
}

}  // namespace zorv::scanner
