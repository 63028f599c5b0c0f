#include "shell/plugins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/fake_app.h"
#include "shell/router.h"

namespace zorv::shell {
namespace {

using testing::Answer;
using testing::Captured;
using testing::FakeApp;
using testing::TempDir;

Environment environment_in(const std::filesystem::path& root) {
  Environment env = testing::test_environment(root);
  env.getenv = [root](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_CONFIG_HOME") return (root / "config").string();
    if (std::string_view(name) == "HOME") return (root / "home").string();
    return std::nullopt;
  };
  return env;
}

// The real plugins behind the real capability check, with a fake platform.
class PluginsTest : public ::testing::Test {
 protected:
  PluginsTest() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(system_open_plugin());
    plugins.push_back(dialog_plugin());
    plugins.push_back(notification_plugin());
    plugins.push_back(clipboard_plugin());
    plugins.push_back(process_plugin());
    plugins.push_back(fs_plugin());
    plugins.push_back(autostart_plugin());
    for (auto& builtin : builtin_plugins()) plugins.push_back(std::move(builtin));
    router = std::make_unique<Router>(granted_commands(), std::move(plugins), nullptr);
  }

  Captured call(std::string_view name, const std::string& args = "{}") {
    Captured answer;
    router->route(name, testing::arguments(args), app, *app.main, true, answer.resolver());
    EXPECT_EQ(answer.answers, 1) << name;
    return answer;
  }

  std::filesystem::path entry() const { return dir.path() / "config" / "autostart" / "dev.zorv.wallet.desktop"; }

  TempDir dir;
  FakeApp app{environment_in(dir.path())};
  std::unique_ptr<Router> router;
};

TEST_F(PluginsTest, ClipboardWritesTheText) {
  EXPECT_EQ(call("plugin:clipboard-manager|write_text", R"({"label":null,"text":"zorvw_key ✓"})").text, "null");
  EXPECT_EQ(app.clipboard, "zorvw_key ✓");
  auto missing = call("plugin:clipboard-manager|write_text", "{}");
  EXPECT_EQ(missing.kind, Answer::Kind::RejectedText);
  EXPECT_EQ(missing.text, "invalid args `text` for command `write_text`: command write_text missing required key text");
}

TEST_F(PluginsTest, DialogAnswersThePathOrNullWhenCancelled) {
  const std::string folder_picker = R"({"options":{"directory":true,"multiple":false,"title":"Select folder to scan"}})";
  app.chosen_paths = std::vector<std::string>{"/home/u/project"};
  EXPECT_EQ(call("plugin:dialog|open", folder_picker).text, "\"/home/u/project\"");
  ASSERT_TRUE(app.dialog_options);
  EXPECT_TRUE(app.dialog_options->directory);
  EXPECT_FALSE(app.dialog_options->multiple);
  EXPECT_EQ(app.dialog_options->title, "Select folder to scan");

  app.chosen_paths.reset();
  EXPECT_EQ(call("plugin:dialog|open", folder_picker).text, "null");

  app.chosen_paths = std::vector<std::string>{"/a", "/b"};
  EXPECT_EQ(call("plugin:dialog|open", R"({"options":{"multiple":true}})").text, R"(["/a","/b"])");
  EXPECT_EQ(call("plugin:dialog|open", R"({"options":{"directory":"yes"}})").kind, Answer::Kind::RejectedText);
}

TEST_F(PluginsTest, ShellOpensOnlyWebAddressesInTheBrowser) {
  struct Case {
    std::string args;
    std::string refusal;  // empty: opened
  };
  const std::vector<Case> cases{
      {R"({"path":"https://api.zorv.dev/_wallet/shield/pair?code=AB%2012"})", ""},
      {R"({"path":"http://127.0.0.1:8080/x"})", ""},
      {R"({"path":"https://example.com","with":null})", ""},
      {R"({"path":"file:///etc/passwd"})", "Only web addresses are opened"},
      {R"({"path":"/usr/bin/xterm"})", "Only web addresses are opened"},
      {R"({"path":"javascript:void%200"})", "Only web addresses are opened"},
      {R"({"path":"https://"})", "Only web addresses are opened"},
      {R"({"path":"HTTPS://example.com"})", "Only web addresses are opened"},
      {R"({"path":"mailto:someone@example.com"})", "Only web addresses are opened"},
      {R"({"path":"tel:12345"})", "Only web addresses are opened"},
      {R"({"path":"https://example.com","with":"firefox"})", "Opening with another program is not allowed"},
      {R"({"path":"https://user:hunter2@checkout.example.com/c/1"})", "Addresses with user information are not opened"},
      {R"({"path":"https://checkout.example.com@evil.example/c/1"})", "Addresses with user information are not opened"},
      {R"({"path":"https://@evil.example/"})", "Addresses with user information are not opened"},
      {R"({"path":"https://:hunter2@evil.example/"})", "Addresses with user information are not opened"},
      {R"({"path":"HTTPS://user:hunter2@evil.example/"})", "Addresses with user information are not opened"},
      {R"({"path":"https:/\\user:hunter2@evil.example/"})", "Addresses with user information are not opened"},
      {R"({"path":"http:user:hunter2@evil.example/"})", "Addresses with user information are not opened"},
      {R"({"path":"https://user:hunter2@evil.example/","with":"firefox"})",
       "Addresses with user information are not opened"},
      {R"({"path":42})", "invalid args `path` for command `open`: invalid type: number, expected a string"},
  };
  for (const auto& c : cases) {
    app.opened.clear();
    auto answer = call("plugin:shell|open", c.args);
    if (c.refusal.empty()) {
      EXPECT_EQ(answer.text, "null") << c.args;
      EXPECT_EQ(app.opened.size(), 1u) << c.args;
    } else {
      EXPECT_EQ(answer.kind, Answer::Kind::RejectedText) << c.args;
      EXPECT_EQ(answer.text, c.refusal) << c.args;
      EXPECT_TRUE(app.opened.empty()) << c.args;
    }
  }
}

TEST_F(PluginsTest, GrantedFileAndProgramCommandsRefuseEverything) {
  EXPECT_EQ(call("plugin:shell|execute", R"({"program":"sh","args":["-c","id"]})").text,
            "Running the program sh is not allowed");
  EXPECT_EQ(call("plugin:fs|read_text_file", R"({"path":"/etc/hostname"})").text,
            "Access to the path /etc/hostname is not allowed");
  EXPECT_EQ(call("plugin:fs|read_dir", R"({"path":"."})").text, "Access to the path . is not allowed");
  auto written = call("plugin:fs|write_text_file", R"({"path":")" + (dir.path() / "x").string() + R"("})");
  EXPECT_EQ(written.kind, Answer::Kind::RejectedText);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

TEST_F(PluginsTest, NotificationsAreBestEffort) {
  EXPECT_EQ(call("plugin:notification|notify", R"({"options":{"title":"Migrated","body":"3 keys"}})").text, "null");
  EXPECT_EQ(app.notified, (std::vector<std::pair<std::string, std::string>>{{"Migrated", "3 keys"}}));
  EXPECT_EQ(call("plugin:notification|request_permission").text, "\"granted\"");
}

TEST_F(PluginsTest, ProcessExitEndsWithTheCode) {
  EXPECT_EQ(call("plugin:process|exit", R"({"code":3})").text, "null");
  EXPECT_EQ(app.exit_code, 3);
  call("plugin:process|exit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(PluginsTest, AutostartWritesTheEntryOnlyWhenEnabled) {
  EXPECT_EQ(call("plugin:autostart|is_enabled").text, "false");
  EXPECT_EQ(call("plugin:autostart|disable").text, "null");
  EXPECT_FALSE(std::filesystem::exists(entry()));

  EXPECT_EQ(call("plugin:autostart|enable").text, "null");
  EXPECT_EQ(call("plugin:autostart|is_enabled").text, "true");
  std::ifstream in(entry());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=ZoRV\n")) << text;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(text.find("\nExec=\"" + exe + "\"\n"), std::string::npos) << text;

  EXPECT_EQ(call("plugin:autostart|disable").text, "null");
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(call("plugin:autostart|is_enabled").text, "false");
}

TEST_F(PluginsTest, WindowCommandsActOnTheRequestingWindow) {
  app.main->state_.inner_size = {960, 700};
  app.main->state_.outer_position = {160, 162};
  struct Case {
    std::string command;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"is_visible", "true"},
      {"inner_size", R"({"width":960,"height":700})"},
      {"outer_position", R"({"x":160,"y":162})"},
      {"is_maximized", "false"},
      {"internal_toggle_maximize", "null"},
      {"is_maximized", "true"},
      {"get_all_windows", R"(["main"])"},
      {"title", "\"ZoRV\""},
      {"is_resizable", "true"},
      {"is_always_on_top", "false"},
      {"cursor_position", R"({"x":12,"y":34})"},
      {"current_monitor", "null"},
      {"available_monitors", "[]"},
      {"start_dragging", "null"},
      {"hide", "null"},
      {"is_visible", "false"},
      {"show", "null"},
      {"set_focus", "null"},
      {"close", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("plugin:window|" + c.command).text, c.answer) << c.command;
  EXPECT_EQ(app.main->calls, (std::vector<std::string>{"toggle_maximize", "start_dragging", "hide", "show", "focus",
                                                       "close"}));
}

TEST_F(PluginsTest, MonitorsAreFoundByPoint) {
  app.screens = {Monitor{"left", {1920, 1080}, {0, 0}, {1920, 1040}, {0, 40}, 1.0},
                 Monitor{std::nullopt, {2560, 1440}, {1920, 0}, {2560, 1440}, {1920, 0}, 2.0}};
  EXPECT_EQ(call("plugin:window|monitor_from_point", R"({"x":2000,"y":10})").text,
            R"({"name":null,"size":{"width":2560,"height":1440},"position":{"x":1920,"y":0},)"
            R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":2560,"height":1440}},"scaleFactor":2.0})");
  EXPECT_EQ(call("plugin:window|monitor_from_point", R"({"x":-5,"y":10})").text, "null");
  EXPECT_EQ(json::Json::parse(call("plugin:window|primary_monitor").text)["name"], "left");
}

TEST_F(PluginsTest, EventsAreEmittedToTheApplication) {
  EXPECT_EQ(call("plugin:event|emit", R"({"event":"tray-lock","payload":{"b":1,"a":2}})").text, "null");
  EXPECT_EQ(call("plugin:event|emit_to", R"({"target":{"kind":"Any"},"event":"x"})").text, "null");
  EXPECT_EQ(app.emitted, (std::vector<std::pair<std::string, std::string>>{{"tray-lock", R"({"a":2,"b":1})"},
                                                                           {"x", "null"}}));
  EXPECT_EQ(call("plugin:event|listen", R"({"event":"x","handler":1})").text,
            "Events reach the page through window.zorv.listen");
}

TEST_F(PluginsTest, PathCommandsWorkOnTheText) {
  struct Case {
    std::string command;
    std::string args;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"basename", R"({"path":"/a/b/report.json"})", "\"report.json\""},
      {"basename", R"({"path":"/a/b/report.json","ext":".json"})", "\"report\""},
      {"basename", R"({"path":"/a/b/"})", "\"b\""},
      {"dirname", R"({"path":"/a/b/report.json"})", "\"/a/b\""},
      {"dirname", R"({"path":"report.json"})", "\".\""},
      {"dirname", R"({"path":"/"})", "The path has no parent folder"},
      {"extname", R"({"path":"x.tar.gz"})", "\"gz\""},
      {"extname", R"({"path":"Makefile"})", "The path has no extension"},
      {"is_absolute", R"({"path":"/x"})", "true"},
      {"is_absolute", R"({"path":"x"})", "false"},
      {"join", R"({"paths":["/a","b/../c","d"]})", "\"/a/c/d\""},
      {"normalize", R"({"path":"/a/./b//c/../d/"})", "\"/a/b/d\""},
      {"resolve", R"({"paths":["/a","../b"]})", "\"/b\""},
      {"resolve_directory", R"({"directory":7})", "Named base folders are not resolved on this platform"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("plugin:path|" + c.command, c.args).text, c.answer) << c.command << c.args;
}

}  // namespace
}  // namespace zorv::shell
