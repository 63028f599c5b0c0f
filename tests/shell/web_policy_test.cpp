#include "shell/web_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "lib/json.h"
#include "shell/autostart.h"
#include "support/call.h"

namespace zorv::shell {
namespace {

TEST(WebPolicy, OnlyOurOriginStaysInTheWindowAndOnlyWebAddressesLeave) {
  struct Case {
    std::string url;
    bool app;
    bool web;
    bool data = false;
  };
  const std::vector<Case> cases{
      {"zorv://app/", true, false},
      {"zorv://app/vault?x=1", true, false},
      {"zorv://app", true, false},
      {"zorv://apps/", false, false},
      {"zorv://evil/", false, false},
      {"https://api.zorv.dev/_wallet/shield/pair?code=1", false, true},
      {"HTTP://Example.com", false, true},
      {"http://127.0.0.1:47801/", false, true},
      {"https://", false, false},
      {"https:///path", false, false},
      {"https://a b", false, false},
      {"file:///etc/passwd", false, false},
      {"about:blank", false, false},
      {"javascript:alert()", false, false},
      {"blob:zorv://app/1234", false, false, true},
      {"blob:https://example.com/1234", false, false},
      {"data:application/json,{}", false, false, true},
      {"DATA:text/plain,x", false, false, true},
      {"https://user:secret@checkout.example.com/c/1", false, false},
      {"https://checkout.example.com@evil.example/c/1", false, false},
      {"http://127.0.0.1@evil.example/", false, false},
      {"https://@evil.example/", false, false},
      {"https://evil.example\\@checkout.example.com/", false, true},
      {"https:/\\user@evil.example/", false, false},
      {"https://\\user@evil.example/", false, false},
      {"https://checkout.example.com/c/1?next=a@b.example#x@y", false, true},
      {"https://checkout.example.com/@user", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_url(c.url), c.app) << c.url;
    EXPECT_EQ(is_web_url(c.url), c.web) << c.url;
    EXPECT_EQ(is_page_data_url(c.url), c.data) << c.url;
  }
}

// The page's tests read the same table, so both read an address alike.
TEST(WebPolicy, OpensTheSharedAddressFormsAsThePageDoesAndNeverRepeatsARefusedOne) {
  std::ifstream in(ZORV_ADDRESS_FORMS);
  ASSERT_TRUE(in) << ZORV_ADDRESS_FORMS;
  auto forms = nlohmann::json::parse(in);
  ASSERT_FALSE(forms.empty());
  for (const auto& form : forms) {
    auto address = form.at("address").get<std::string>();
    bool opened = form.at("opened").get<bool>();
    EXPECT_EQ(is_web_url(address), opened) << address;
    for (bool names_program : {false, true}) {
      auto refusal = check_open_target(address, names_program);
      if (opened && !names_program) {
        EXPECT_EQ(refusal, std::nullopt) << address;
        continue;
      }
      ASSERT_TRUE(refusal.has_value()) << address;
      if (form.at("user_info").get<bool>()) {
        EXPECT_EQ(*refusal, "Addresses with user information are not opened") << address;
      }
      for (const std::string& secret : {std::string("hunter2"), std::string("evil"), address})
        EXPECT_EQ(refusal->find(secret), std::string::npos) << address << " -> " << *refusal;
    }
  }
}

TEST(DownloadName, KeepsOnlyAPlainFileName) {
  struct Case {
    std::string suggested;
    std::string name;
  };
  const std::vector<Case> cases{
      {"zorv-export-2026-01-02.json", "zorv-export-2026-01-02.json"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"report\n2026.json", "report_2026.json"},
      {"what?*:<>|\".txt", "what_______.txt"},
      {"...", "download"},
      {"", "download"},
      {"  spaced name.txt ", "spaced name.txt"},
      {"recovery codes ✓.txt", "recovery codes ✓.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_download_name(c.suggested), c.name) << c.suggested;
  std::string long_name(300, 'a');
  EXPECT_EQ(sanitize_download_name(long_name).size(), 200u);
  // The cut never splits a character: byte 200 is inside the last "é".
  std::string multibyte = "a";
  for (int i = 0; i < 100; ++i) multibyte += "é";
  EXPECT_EQ(sanitize_download_name(multibyte), multibyte.substr(0, 199));
}

TEST(DownloadName, NeverReusesATakenName) {
  std::set<std::string> taken{"/d/export.json", "/d/export (2).json", "/d/notes", "/d/.env"};
  auto is_taken = [&](const std::filesystem::path& p) { return taken.contains(p.string()); };
  EXPECT_EQ(unique_download_path("/d", "export.json", is_taken), "/d/export (3).json");
  EXPECT_EQ(unique_download_path("/d", "new.json", is_taken), "/d/new.json");
  EXPECT_EQ(unique_download_path("/d", "notes", is_taken), "/d/notes (2)");
  EXPECT_EQ(unique_download_path("/d", ".env", is_taken), "/d/.env (2)");
}

TEST(AutostartEntry, QuotesTheProgramPath) {
  struct Case {
    std::string executable;
    std::string exec;
  };
  const std::vector<Case> cases{
      {"/usr/bin/zorv", R"(Exec="/usr/bin/zorv")"},
      {"/opt/my apps/zorv", R"(Exec="/opt/my apps/zorv")"},
      {"/opt/$HOME/zorv", R"(Exec="/opt/\\$HOME/zorv")"},
      {"/opt/a\"b`c/zorv", R"(Exec="/opt/a\\"b\\`c/zorv")"},
      {"/opt/back\\slash/zorv", R"(Exec="/opt/back\\\\slash/zorv")"},
      {"/opt/100%/zorv", R"(Exec="/opt/100%%/zorv")"},
  };
  for (const auto& c : cases) {
    auto entry = autostart_entry(c.executable);
    ASSERT_TRUE(entry) << c.executable;
    EXPECT_NE(entry->find("\n" + c.exec + "\n"), std::string::npos) << *entry;
  }
  EXPECT_FALSE(autostart_entry("/opt/new\nline"));
}

TEST(AutostartEntry, LivesInTheUsersAutostartFolder) {
  auto env = [](std::optional<std::string> config, std::optional<std::string> home) {
    return [=](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_CONFIG_HOME") return config;
      if (std::string_view(name) == "HOME") return home;
      return std::nullopt;
    };
  };
  EXPECT_EQ(autostart_entry_path(env("/x/config", "/home/u")), "/x/config/autostart/dev.zorv.wallet.desktop");
  EXPECT_EQ(autostart_entry_path(env("relative", "/home/u")), "/home/u/.config/autostart/dev.zorv.wallet.desktop");
  EXPECT_EQ(autostart_entry_path(env(std::nullopt, "/home/u")), "/home/u/.config/autostart/dev.zorv.wallet.desktop");
  EXPECT_EQ(autostart_entry_path(env(std::nullopt, std::nullopt)), std::nullopt);
}

TEST(AutostartEntry, EnableWritesAndDisableRemoves) {
  testing::TempDir dir;
  auto entry = dir.path() / "config" / "autostart" / "dev.zorv.wallet.desktop";
  EXPECT_FALSE(autostart_enabled(entry));
  ASSERT_TRUE(enable_autostart(entry, "/usr/bin/zorv"));
  EXPECT_TRUE(autostart_enabled(entry));
  EXPECT_EQ(std::filesystem::status(entry).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  ASSERT_TRUE(enable_autostart(entry, "/usr/local/bin/zorv"));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Exec=\"/usr/local/bin/zorv\""), std::string::npos);
  ASSERT_TRUE(disable_autostart(entry));
  EXPECT_FALSE(autostart_enabled(entry));
  EXPECT_TRUE(disable_autostart(entry));
}

}  // namespace
}  // namespace zorv::shell
