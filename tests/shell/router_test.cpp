#include "shell/router.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/fake_app.h"

namespace zorv::shell {
namespace {

using testing::Answer;
using testing::Captured;
using testing::FakeApp;
using testing::FakeWindow;
using testing::TempDir;
using testing::test_environment;

// Answers every command it gets with its own name.
class EchoPlugin : public Plugin {
 public:
  explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::vector<std::string_view> commands() const override { return {}; }
  void handle(PluginCall call) override { call.resolver.resolve(json::dump(json::Json(call.command))); }

 private:
  std::string name_;
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (const char* name : {"autostart", "clipboard-manager", "dialog", "event", "fs", "notification", "path",
                             "process", "shell", "window"})
      plugins.push_back(std::make_unique<EchoPlugin>(name));
    router = std::make_unique<Router>(granted_commands(), std::move(plugins),
                                      [this](std::string name, CallArguments args, Resolver resolver) {
                                        commands.emplace_back(name, json::dump(args.value()));
                                        resolver.resolve("\"dispatched\"");
                                        return true;
                                      });
  }

  Captured route(std::string_view name, CallArguments args = {}, std::string_view label = "main",
                 bool local = true) {
    FakeWindow window{std::string(label)};
    Captured answer;
    router->route(name, std::move(args), app, window, local, answer.resolver());
    EXPECT_EQ(answer.answers, 1) << name;
    return answer;
  }

  TempDir dir;
  FakeApp app{test_environment(dir.path())};
  std::vector<std::pair<std::string, std::string>> commands;
  std::unique_ptr<Router> router;
};

TEST_F(RouterTest, GrantsExactlyTheFiftySixPlatformCommands) {
  auto granted = granted_commands();
  EXPECT_EQ(granted.size(), 56u);
  for (const auto& name : granted) {
    auto answer = route(name);
    EXPECT_EQ(answer.kind, Answer::Kind::Resolved) << name << ": " << answer.text;
    EXPECT_EQ(answer.text, json::dump(json::Json(name.substr(name.find('|') + 1)))) << name;
  }
}

TEST_F(RouterTest, RefusesEveryOtherPlatformCommandWithItsFullName) {
  const std::vector<std::string> refused{
      "plugin:dialog|save",       "plugin:dialog|ask",         "plugin:dialog|confirm",
      "plugin:dialog|message",    "plugin:shell|spawn",        "plugin:shell|kill",
      "plugin:shell|stdin_write", "plugin:resources|close",    "plugin:window|set_title",
      "plugin:fs|remove",         "plugin:clipboard-manager|read_text", "plugin:Dialog|open",
      "plugin:dialog|open ",      "plugin:dialog|open|x",      "plugin:dialog",
      "plugin:",                  "plugin:|",                  "plugin:window|start_dragging\n",
  };
  for (const auto& name : refused) {
    auto answer = route(name);
    EXPECT_EQ(answer.kind, Answer::Kind::RejectedText) << name;
    EXPECT_EQ(answer.text, "Command " + name + " not allowed by ACL");
  }
  EXPECT_TRUE(commands.empty());
}

TEST_F(RouterTest, AGrantHoldsOnlyForWindowMainOnOurOrigin) {
  EXPECT_EQ(route("plugin:window|start_dragging", {}, "main", true).kind, Answer::Kind::Resolved);
  for (auto [label, local] : {std::pair{"other", true}, {"main", false}, {"Main", true}}) {
    auto answer = route("plugin:window|start_dragging", {}, label, local);
    EXPECT_EQ(answer.text, "Command plugin:window|start_dragging not allowed by ACL") << label << local;
  }
}

TEST_F(RouterTest, ProgramCommandsGoToTheDispatcherUnchecked) {
  for (const char* name : {"get_session", "nope", "plugin_dialog", "Plugin:dialog|save"}) {
    auto answer = route(name, testing::arguments("{\"a\":1}"), "other", false);
    EXPECT_EQ(answer.text, "\"dispatched\"") << name;
  }
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands.front(), (std::pair<std::string, std::string>{"get_session", "{\"a\":1}"}));
}

TEST_F(RouterTest, PlatformArgumentsMustBeOneObject) {
  for (const char* args : {"[]", "null", "5"}) {
    auto answer = route("plugin:dialog|open", testing::arguments(args));
    EXPECT_EQ(answer.kind, Answer::Kind::RejectedText) << args;
    EXPECT_EQ(answer.text, "invalid args for command `open`: the arguments are not one JSON object") << args;
  }
  EXPECT_EQ(route("plugin:dialog|open").kind, Answer::Kind::Resolved);
}

// Throws what a faulty platform command might: a standard exception, or
// anything at all, before or after it answered.
class ThrowingPlugin : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  std::vector<std::string_view> commands() const override { return {"open", "save", "message"}; }
  void handle(PluginCall call) override {
    if (call.command == "open") throw std::runtime_error("no display");
    if (call.command == "save") throw 42;
    call.resolver.resolve("true");
    throw std::logic_error("after the answer");
  }
};

TEST(RouterWithAFaultyPlugin, APlatformCommandThatThrowsIsRefusedAndTheCallerLivesOn) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<ThrowingPlugin>());
  Router router({"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message"}, std::move(plugins), nullptr);
  TempDir dir;
  FakeApp app{test_environment(dir.path())};
  FakeWindow window{"main"};
  struct Case {
    const char* name;
    Answer::Kind kind;
    const char* text;
  } cases[] = {
      {"plugin:dialog|open", Answer::Kind::Rejected, R"({"code":"unknown","fix_command":null,"message":"no display"})"},
      {"plugin:dialog|save", Answer::Kind::Rejected,
       R"({"code":"unknown","fix_command":null,"message":"Internal error"})"},
      {"plugin:dialog|message", Answer::Kind::Resolved, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captured answer;
    router.route(c.name, {}, app, window, true, answer.resolver());
    EXPECT_EQ(answer.answers, 1);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.text, c.text);
  }
}

TEST(RouterWithoutPlugin, AGrantedCommandWithoutItsPluginIsNotFound) {
  TempDir dir;
  FakeApp app{test_environment(dir.path())};
  Router router(granted_commands(), {}, nullptr);
  FakeWindow window;
  Captured answer;
  router.route("plugin:fs|read_dir", {}, app, window, true, answer.resolver());
  EXPECT_EQ(answer.text, "Command plugin:fs|read_dir not found");
  Captured unknown;
  router.route("anything", {}, app, window, true, unknown.resolver());
  EXPECT_EQ(unknown.text, "Command anything not found");
}

TEST(ContentSecurityPolicy, AdmitsTheServiceOriginForConnections) {
  EXPECT_EQ(content_security_policy("https://api.zorv.dev"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:; "
            "script-src 'self'; connect-src 'self' https://api.zorv.dev");
  EXPECT_TRUE(content_security_policy("http://127.0.0.1:47801/base/path").ends_with("connect-src 'self' http://127.0.0.1:47801"));
}

}  // namespace
}  // namespace zorv::shell
