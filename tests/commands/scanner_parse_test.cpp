// The .env parser, the rewrite, and the classifier with its masking and
// suggested names.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/scanner_classify.h"
#include "commands/scanner_env.h"
#include "lib/json.h"
#include "support/turkish_locale.h"

namespace zorv::scanner {
namespace {

struct E {
  std::string key, value;
  std::uint64_t line;
  bool operator==(const E&) const = default;
};

std::ostream& operator<<(std::ostream& os, const E& e) {
  return os << "{" << e.key << ", " << e.value << ", " << e.line << "}";
}

std::vector<E> parsed(std::string_view text) {
  std::vector<E> out;
  for (const auto& e : parse_env_file(text)) out.push_back({e.key, e.value, e.line_number});
  return out;
}

TEST(EnvParser, ReadsLinesAsTheFileFormatSays) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<E> entries;
  } cases[] = {
      {"line numbers count blank and comment lines", "\n# comment\nA=1\n", {{"A", "1", 3}}},
      {"windows line ends", "A=1\r\n\r\nB=2\r\n", {{"A", "1", 1}, {"B", "2", 3}}},
      {"last line without line feed", "A=1\nB=2", {{"A", "1", 1}, {"B", "2", 2}}},
      {"lone carriage return stays in the line", "A=1\rB=2\n", {{"A", "1\rB=2", 1}}},
      {"inline comment after a space", "KEY=value # note", {{"KEY", "value", 1}}},
      {"hash without space is value", "KEY=value#note", {{"KEY", "value#note", 1}}},
      {"tab before hash is no comment", "KEY=value\t# note", {{"KEY", "value\t# note", 1}}},
      {"raw value trimmed before the comment search", "KEY= # note", {{"KEY", "# note", 1}}},
      {"double quotes keep a hash", "KEY=\"quoted # text\"", {{"KEY", "quoted # text", 1}}},
      {"single quotes keep padding", "KEY='  padded  '", {{"KEY", "  padded  ", 1}}},
      {"quote then comment keeps quotes", "KEY=\"a\" # note", {{"KEY", "\"a\"", 1}}},
      {"empty quotes are skipped", "A=\"\"\nB=''\n", {}},
      {"one quote character", "KEY=\"", {{"KEY", "\"", 1}}},
      {"mismatched quotes", "KEY=\"abc'", {{"KEY", "\"abc'", 1}}},
      {"first equals sign splits", "KEY=a=b", {{"KEY", "a=b", 1}}},
      {"spaces around the equals sign", "KEY = v", {{"KEY", "v", 1}}},
      {"export prefix", "export KEY=v\nexport   KEY2=v", {{"KEY", "v", 1}, {"KEY2", "v", 2}}},
      {"export as a key", "export=v", {{"export", "v", 1}}},
      {"export glued to key", "exportKEY=v", {{"exportKEY", "v", 1}}},
      {"upper-case export is part of the key", "EXPORT KEY=v", {{"EXPORT KEY", "v", 1}}},
      {"tab after export is kept", "export\tKEY=v", {{"export\tKEY", "v", 1}}},
      {"skipped lines", "\n# KEY=v\n   # indented\nKEY\n=v\nKEY=\nexport KEY\n", {}},
      {"multi-line quotes are not joined", "A=\"one\ntwo\"\nB=3\n", {{"A", "\"one", 1}, {"B", "3", 3}}},
      {"duplicates give one entry each", "K=1\nK=2\n", {{"K", "1", 1}, {"K", "2", 2}}},
      {"backslashes stay as written", "K=a\\nb", {{"K", "a\\nb", 1}}},
      {"non-ASCII keys and values", "CLÉ=välue # c", {{"CLÉ", "välue", 1}}},
      {"Unicode white space is trimmed", "\u00a0\u3000KEY\u2003=\u205fv\u202f", {{"KEY", "v", 1}}},
      {"bytes that are not UTF-8 pass through", "K=\xff\xfe\n\xc3=1", {{"K", "\xff\xfe", 1}, {"\xc3", "1", 2}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.text), c.entries);
  }
}

TEST(EnvRewrite, ReplacesEveryLineOfTheKeyAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string out;
  } cases[] = {
      {"plain line", "KEY=old\n", "KEY=NEW\n"},
      {"prefix before the equals sign stays", "  export KEY = \"old\" # note\n", "  export KEY =NEW\n"},
      {"final line feed added", "A=1\nB=2", "A=1\nB=2\n"},
      {"carriage returns become line feeds", "A=1\r\nKEY=x\r\n", "A=1\nKEY=NEW\n"},
      {"empty text", "", ""},
      {"one line feed", "\n", "\n"},
      {"blank lines stay", "A=1\n\n\nB=2\n", "A=1\n\n\nB=2\n"},
      {"every line of the key, empty values too", "KEY=a\nX=1\nKEY=\n", "KEY=NEW\nX=1\nKEY=NEW\n"},
      {"key case matters", "key=a\n", "key=a\n"},
      {"comments stay", "# KEY=a\n", "# KEY=a\n"},
      {"tab after export does not strip it", "export\tKEY=a\n", "export\tKEY=a\n"},
      {"continuation lines of a quoted value stay", "KEY=\"a\nb\"\n", "KEY=NEW\nb\"\n"},
      {"other bytes kept", "A=\xff\nKEY=1", "A=\xff\nKEY=NEW\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_in_env(c.text, "KEY", "NEW"), c.out);
  }
}

struct Expect {
  const char* key;
  std::string value;
  const char* provider;
  double confidence;
  bool is_real = true;
};

void check(const Expect& c) {
  SCOPED_TRACE(std::string(c.key) + " = " + c.value);
  DiscoveredCredential d = identify_credential(c.key, c.value);
  EXPECT_EQ(d.provider, c.provider);
  EXPECT_EQ(d.confidence, c.confidence);
  EXPECT_EQ(d.is_real, c.is_real);
  EXPECT_EQ(d.env_key, c.key);
  EXPECT_EQ(d.masked_value, mask_value(c.value));
  EXPECT_EQ(d.suggested_ref_name, sanitize_ref_name(c.key));
  EXPECT_EQ(d.line_number, 0u);
}

std::string rep(char c, std::size_t n) { return std::string(n, c); }
std::string alnum(std::size_t n) {
  std::string s;
  const char* chars = "aB3dE5gH7jK9mN1pQ2sT4vW6yZ8";
  for (std::size_t i = 0; i < n; ++i) s.push_back(chars[i % 27]);
  return s;
}
std::string hex(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back("0123456789abcdef"[(i * 7) % 16]);
  return s;
}

TEST(Classifier, EveryProviderRowByKeywordAndPattern) {
  Expect cases[] = {
      {"OPENAI_API_KEY", "sk-" + alnum(24), "openai", 1.0},
      {"OPENAI_API_KEY", "sk-proj-" + alnum(24), "openai", 1.0},
      {"ANTHROPIC_API_KEY", "sk-ant-api03-" + alnum(30), "anthropic", 1.0},
      {"GEMINI_API_KEY", "AIza" + alnum(30) + "-_a1b", "google_ai", 1.0},
      {"HF_TOKEN", "hf_" + alnum(34), "huggingface", 1.0},
      {"STRIPE_SECRET_KEY", "sk_live_" + alnum(24), "stripe", 1.0},
      {"STRIPE_RESTRICTED", "rk_test_" + alnum(30), "stripe", 1.0},
      {"AWS_ACCESS_KEY_ID", "AKIA" + rep('Q', 12) + "2345", "aws", 1.0},
      {"AWS_SECRET_ACCESS_KEY", alnum(36) + "/+=a", "aws_secret", 1.0},
      {"GITHUB_TOKEN", "ghp_" + alnum(36), "github", 1.0},
      {"GH_PAT", "ghs_" + alnum(40), "github", 1.0},
      {"GITLAB_TOKEN", "glpat-" + alnum(18) + "-_", "gitlab", 1.0},
      {"SLACK_BOT_TOKEN", "xoxb-1234-5678-abcdef", "slack", 1.0},
      {"SENDGRID_API_KEY", "SG." + alnum(20) + "_-." + alnum(43), "sendgrid", 1.0},
      {"TWILIO_API_KEY", "SK" + hex(32), "twilio", 1.0},
      {"DATADOG_API_KEY", hex(32), "datadog", 1.0},
      {"SENTRY_DSN", "https://" + hex(12) + "@o42.ingest.sentry.io/4567", "sentry", 1.0},
      {"DATABASE_URL", "postgres://user:pw@db:5432/app", "database", 1.0},
      {"MONGO_URI", "mongodb://host.local/db", "database", 1.0},
      {"AUTH0_CLIENT_SECRET", "abc-" + alnum(32), "auth0", 1.0},
      {"CLERK_SECRET_KEY", "sk_test_" + alnum(20), "clerk", 1.0},
      {"VERCEL_TOKEN", alnum(24), "vercel", 1.0},
      {"SUPABASE_ANON_KEY", "eyJhbGciOi.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl", "supabase", 0.5},
      {"ALGOLIA_ADMIN_KEY", "not-a-pattern", "algolia", 0.5},
  };
  for (const auto& c : cases) check(c);
}

TEST(Classifier, FirstScoringRowWins) {
  Expect cases[] = {
      {"MY_TOKEN", "sk-" + alnum(24), "openai", 0.5},
      {"OPENAI_ORG_ID", "org-1234", "openai", 0.5},
      {"ALGOLIA_API_KEY", hex(32), "datadog", 0.5},
      {"TWILIO_AUTH_TOKEN", hex(32), "twilio", 0.5},
      {"CLERK_SECRET_KEY", "sk_test_" + alnum(24), "stripe", 0.5},
      {"GIT_SHA", hex(40), "aws_secret", 0.5},
      {"MSG_TEMPLATE", "welcome", "sendgrid", 0.5},
      {"CHATGPT_MODEL", "gpt-4o", "openai", 0.5},
      {"openai_api_key", "whatever", "openai", 0.5},
      {"SERVICE_ROLE", "eyJ" + alnum(60), "auth0", 0.5},
      {"DATABASE_URL", "postgresql://user@host/db", "database", 1.0},
      {"DATABASE_URL", "postgres://short", "database", 0.5},
      {"DATABASE_URL", "postgres://a b c d e f g", "database", 0.5},
      {"DATABASE_URL", "postgres://abcdefghij\x0b", "database", 0.5},
      // "$" is the end of the text: a final line feed is not skipped.
      {"API", "sk-" + alnum(24) + "\n", "unknown", 0.3},
  };
  for (const auto& c : cases) check(c);
}

TEST(Classifier, HintsPlaceholdersAndOtherSettings) {
  Expect cases[] = {
      {"MONKEY", "banana", "unknown", 0.3},
      {"API_URL", "https://internal.local/v2", "unknown", 0.3},
      {"PORT", "3000", "non_secret", 0.0, false},
      {"DEBUG", "true", "non_secret", 0.0, false},
      {"API_KEY", "your_api_key_here", "unknown", 0.3, false},
      {"API_KEY", "${SECRET}", "unknown", 0.3, false},
      {"API_KEY", "<paste here>", "unknown", 0.3, false},
      {"API_KEY", "a>b", "unknown", 0.3, false},
      {"API_KEY", "do-it-ToDo", "unknown", 0.3, false},
      {"API_KEY", "an-Example-value", "unknown", 0.3, false},
      {"API_KEY", "abcXXXdef", "unknown", 0.3, false},
      {"API_KEY", "100%%", "unknown", 0.3, false},
      {"API_KEY", "test123", "unknown", 0.3, false},
      {"OPENAI_API_KEY", "sk-" + rep('x', 24), "openai", 1.0, false},
      {"STRIPE_KEY", "pk_test_xxx123", "stripe", 0.5, false},
      {"MY_SECRET", "FA\u212aE", "unknown", 0.3, false},  // Kelvin sign lower-cases to "k"
  };
  for (const auto& c : cases) check(c);
}

TEST(Classifier, KeysAreUpperCasedWithTheFullUnicodeMapping) {
  Expect cases[] = {
      {"\u017flack_token", "v", "slack", 0.5},  // long s
      {"\ufb06ripe_key", "v", "stripe", 0.5},   // "st" ligature
      {"stra\u00dfe_passwd", "v", "unknown", 0.3},
      {"caf\u00e9", "v", "non_secret", 0.0, false},
  };
  for (const auto& c : cases) check(c);
  EXPECT_EQ(to_upper("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");
}

TEST(EnvRewrite, AKeyStartingWithAHashNeverRewritesACommentLine) {
  EXPECT_EQ(replace_in_env("#FOO=keep\nexport #FOO=old\n  # FOO=keep\n", "#FOO", "NEW"),
            "#FOO=keep\nexport #FOO=NEW\n  # FOO=keep\n");
  EXPECT_EQ(assigned_key("  #FOO=x"), "");
}

TEST(EnvRewrite, MigrationReadsTheValueInsideQuotesBeforeAComment) {
  struct Case {
    std::string raw;
    std::optional<std::string> value;
  } cases[] = {
      {"plain", "plain"},
      {"plain # note", "plain"},
      {"\"quoted # text\"", "quoted # text"},
      {"\"value\" # note", "value"},
      {"'value'\t# note", "value"},
      {"\"\" # note", ""},
      {"\"value\"# note", std::nullopt},  // no space before the comment
      {"\"value\" trailing", std::nullopt},
      {"\"unclosed", std::nullopt},
      {"\"abc'", std::nullopt},
      {"\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto value = migration_value(c.raw);
    EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.value);
  }
}

TEST(Classifier, EveryRowWithItsProviderUpstreamAndInjectMethod) {
  struct Row {
    const char* key;
    std::string value;
    const char* provider;
    const char* upstream;
    const char* inject;
  } rows[] = {
      {"OPENAI_API_KEY", "sk-" + alnum(24), "openai", "https://api.openai.com/v1", "bearer"},
      {"ANTHROPIC_API_KEY", "sk-ant-" + alnum(30), "anthropic", "https://api.anthropic.com", "bearer"},
      {"GEMINI_API_KEY", "AIza" + alnum(35), "google_ai", "https://generativelanguage.googleapis.com", "query"},
      {"HF_TOKEN", "hf_" + alnum(34), "huggingface", "https://api-inference.huggingface.co", "bearer"},
      {"STRIPE_SECRET_KEY", "sk_live_" + alnum(24), "stripe", "https://api.stripe.com/v1", "bearer"},
      {"AWS_ACCESS_KEY_ID", "AKIA" + rep('Q', 16), "aws", "https://sts.amazonaws.com", "bearer"},
      {"AWS_SECRET_ACCESS_KEY", alnum(40), "aws_secret", "https://sts.amazonaws.com", "bearer"},
      {"GITHUB_TOKEN", "ghp_" + alnum(36), "github", "https://api.github.com", "bearer"},
      {"GITLAB_TOKEN", "glpat-" + alnum(20), "gitlab", "https://gitlab.com/api/v4", "bearer"},
      {"SLACK_BOT_TOKEN", "xoxb-" + alnum(10), "slack", "https://slack.com/api", "bearer"},
      {"SENDGRID_API_KEY", "SG." + alnum(22) + "." + alnum(43), "sendgrid", "https://api.sendgrid.com/v3", "bearer"},
      {"TWILIO_API_KEY", "SK" + hex(32), "twilio", "https://api.twilio.com", "basic"},
      {"DATADOG_API_KEY", hex(32), "datadog", "https://api.datadoghq.com", "bearer"},
      {"SENTRY_DSN", "https://" + hex(8) + "@o1.ingest.sentry.io/1", "sentry", "https://sentry.io/api", "bearer"},
      {"DATABASE_URL", "redis://cache.internal:6379", "database", "", "bearer"},
      {"AUTH0_CLIENT_SECRET", alnum(32), "auth0", "https://auth0.com", "bearer"},
      {"CLERK_SECRET_KEY", "sk_live_" + alnum(20), "clerk", "https://api.clerk.com", "bearer"},
      {"VERCEL_TOKEN", alnum(24), "vercel", "https://api.vercel.com", "bearer"},
      // Rows 16 and 13 match every value of these two rows' patterns first.
      {"SUPABASE_SERVICE_KEY", "eyJ.a.b", "supabase", "", "bearer"},
      {"ALGOLIA_ADMIN_KEY", "admin.key", "algolia", "https://www.algolia.com", "bearer"},
  };
  ASSERT_EQ(std::size(rows), 20u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    DiscoveredCredential d = identify_credential(r.key, r.value);
    EXPECT_EQ(d.provider, r.provider);
    EXPECT_EQ(d.suggested_upstream_url, r.upstream);
    EXPECT_EQ(d.suggested_inject_method, r.inject);
    EXPECT_TRUE(d.is_real);
  }
}

TEST(Classifier, EveryHintAndEveryPlaceholderMarker) {
  for (const char* hint :
       {"KEY", "SECRET", "TOKEN", "PASSWORD", "PASSWD", "API", "AUTH", "CREDENTIAL", "DSN", "CONNECTION"}) {
    std::string key = std::string("my_") + hint + "_x";
    check({key.c_str(), "plainvalue", "unknown", 0.3});
  }
  check({"MY_SETTING", "plainvalue", "non_secret", 0.0, false});
  // Each marker in upper case inside a value: compared without regard to case.
  for (const char* marker : {"YOUR_", "XXX", "TODO", "FIXME", "CHANGEME", "REPLACE_", "INSERT_", "EXAMPLE",
                             "PLACEHOLDER", "DUMMY", "TEST123", "FAKE", "<", ">", "${", "#{", "%%", "SK-YOUR",
                             "SK-XXX", "PK_TEST_XXX"}) {
    std::string value = std::string("a") + marker + "b";
    check({"MY_SECRET", value, "unknown", 0.3, false});
  }
  check({"MY_SECRET", "aYOURb", "unknown", 0.3, true});  // "your" alone is no marker
}

TEST(Classifier, ATurkishLocaleChangesNoCaseMapping) {
  testing::TurkishLocale turkish;
  if (!turkish.active()) GTEST_SKIP() << turkish.why_not();
  EXPECT_EQ(to_upper("openai_api_key"), "OPENAI_API_KEY");
  EXPECT_EQ(to_lower("OPENAI_API_KEY"), "openai_api_key");
  EXPECT_EQ(sanitize_ref_name("OPENAI_API_KEY"), "openai_api_key");
  check({"openai_key", "whatever", "openai", 0.5});
  check({"MY_SECRET", "FIXME", "unknown", 0.3, false});
  check({"MY_SECRET", "this-is-Fine", "unknown", 0.3, true});
  EXPECT_EQ(to_upper("\u0131"), "I");  // the full mapping outside ASCII still applies
}

TEST(Classifier, WritesTheRecordInFieldOrder) {
  DiscoveredCredential d = identify_credential("OPENAI_API_KEY", "sk-" + alnum(24));
  d.line_number = 7;
  EXPECT_EQ(json::dump(json::to_json(d)),
            R"({"env_key":"OPENAI_API_KEY","provider":"openai","masked_value":"sk-a...4vW6","confidence":1.0,)"
            R"("suggested_ref_name":"openai_api_key","suggested_upstream_url":"https://api.openai.com/v1",)"
            R"("suggested_inject_method":"bearer","is_real":true,"line_number":7})");
  DiscoveredCredential g = identify_credential("GEMINI_API_KEY", "v");
  EXPECT_EQ(g.suggested_inject_method, "query");
  EXPECT_EQ(identify_credential("TWILIO_SID", "v").suggested_inject_method, "basic");
  EXPECT_EQ(identify_credential("DATABASE_URL", "v").suggested_upstream_url, "");
  EXPECT_EQ(identify_credential("AWS_SECRET_X", "v").suggested_upstream_url, "https://sts.amazonaws.com");
}

TEST(MaskValue, ShowsAtMostFourBytesAtEachEnd) {
  struct Case {
    std::string value, masked;
  } cases[] = {
      {"", ""},
      {"12345678", "********"},
      {"123456789", "1234...6789"},
      {"abcdefghijkl", "abcd...ijkl"},
      {"\u00e9\u00e9\u00e9\u00e9", "********"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9...\u00e9\u00e9"},
      {"\u65e5\u672c\u8a9e\u3067\u3059", "\u65e5...\u3059"},
      {"abc\u00e9defgh", "abc...efgh"},
      {"\U0001F511\U0001F511\U0001F511", "\U0001F511...\U0001F511"},
      {"\U0001F511x\U0001F511", "\U0001F511...\U0001F511"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(mask_value(c.value), c.masked);
  }
}

TEST(SanitizeRefName, KeepsLettersDigitsAndUnderscore) {
  std::string digits63 = "1" + alnum(62);
  struct Case {
    std::string key, name;
  } cases[] = {
      {"OPENAI_API_KEY", "openai_api_key"},
      {"my-key.v2", "mykeyv2"},
      {"2FA_SECRET", "k_2fa_secret"},
      {"---", ""},
      {rep('A', 70), rep('a', 64)},
      {digits63, "k_" + to_lower(digits63.substr(0, 62))},
      {"Stra\u00dfe-\u216b", "stra\u00dfe\u217b"},  // letter number kept
      {"\u0661\u0662KEY", "\u0661\u0662key"},       // non-ASCII digits: no prefix
      {"\u00bd_x \U0001F511", "\u00bd_x"},          // other number kept, emoji dropped
      {"a" +
           [] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += "\u00e9";
             return s;
           }(),
       "a" +
           [] {
             std::string s;
             for (int i = 0; i < 31; ++i) s += "\u00e9";
             return s;
           }()},
      {"K\xff\xfe", "k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(sanitize_ref_name(c.key), c.name);
  }
}

}  // namespace
}  // namespace zorv::scanner
