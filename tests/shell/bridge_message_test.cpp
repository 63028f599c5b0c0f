/*
 * Feeds texts as the page would post them to read_bridge_message and checks which of three
 * outcomes comes back: a BridgeCall, a PageReady or a refusal text. The last test carries a parsed
 * call further, once into run_command and once through a Router, and reads each answer from a
 * Captured resolver. Both ways must reject a repeated key, which works only if parsing the message
 * does not quietly merge the two.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "lib/dispatch.h"
#include "shell/app_context.h"
#include "shell/fake_app.h"
#include "shell/plugins.h"
#include "shell/router.h"

namespace zorv::shell {
namespace {

// The result may hold a refusal or the other kind of message, so the second check tests for a
// value before it looks into the variant.
BridgeCall read_call(std::string_view text) {
  auto message = read_bridge_message(text);
  EXPECT_TRUE(message) << text;
  EXPECT_TRUE(message && std::holds_alternative<BridgeCall>(*message)) << text;
  return std::move(std::get<BridgeCall>(*message));
}

TEST(BridgeMessage, ACallKeepsItsNameAndItsArgumentValueAsSent) {
  struct Case {
    const char* text;
    const char* name;
    // A nullptr here becomes JSON null, which is a different value from the empty object expected
    // when "args" is left out.
    json::Json args;
  } cases[] = {
      {R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true}}})", "plugin:dialog|open",
       {{"options", {{"directory", true}}}}},
      // No arguments are an empty object.
      {R"({"cmd":"get_session"})", "get_session", json::Json::object()},
      // Whether they are one object is for the command's receiver to say.
      {R"({"cmd":"get_session","args":null})", "get_session", nullptr},
      {R"({"cmd":"get_session","args":[1]})", "get_session", json::Json::array({1})},
  };
  for (const auto& c : cases) {
    auto call = read_call(c.text);
    EXPECT_EQ(call.name, c.name) << c.text;
    EXPECT_EQ(call.args.value(), c.args) << c.text;
  }
}

TEST(BridgeMessage, TheReadySignal) {
  auto message = read_bridge_message(R"({"ready":true})");
  ASSERT_TRUE(message);
  EXPECT_TRUE(std::holds_alternative<PageReady>(*message));
}

TEST(BridgeMessage, AMessageThatIsNoCallGetsTheBridgeRefusal) {
  struct Case {
    const char* text;
    // Text that parses to something other than an object gets the bare sentence; text that does
    // not parse gets the parser's own error after a colon. That error is taken from json::parse on
    // the same text, so the parser's wording can change without breaking these cases.
    std::string refusal;
  } cases[] = {
      {"[]", "The bridge expects a JSON object"},
      {R"("get_session")", "The bridge expects a JSON object"},
      {R"({"cmd":"plugin:dialog|open","args":{)",
       "The bridge expects a JSON object: " + json::parse(R"({"cmd":"plugin:dialog|open","args":{)").error()},
      {"[[[[", "The bridge expects a JSON object: " + json::parse("[[[[").error()},
      {R"({"args":{}})", "The bridge expects a command name"},
      {R"({"cmd":5})", "The bridge expects a command name"},
  };
  for (const auto& c : cases) {
    auto message = read_bridge_message(c.text);
    // Stops here on success, because error() may be called only on a result that holds no value.
    ASSERT_FALSE(message) << c.text;
    EXPECT_EQ(message.error(), c.refusal) << c.text;
  }
}

// The arguments travel on in the document the message was parsed into, so a
// record among them that repeats a key is refused wherever it is read, as
// it is when read from text.
TEST(BridgeMessage, ARecordRepeatingAKeyInTheArgumentsIsRefusedByProgramAndPlatformCommands) {
  testing::TempDir dir;
  auto env = testing::test_environment(dir.path());
  testing::Captured program;
  run_command(*find_command("set_settings"),
              read_call(R"({"cmd":"set_settings","args":{"settings":{"theme":"light","theme":"dark"}}})").args, env,
              program.resolver());
  EXPECT_EQ(program.kind, testing::Answer::Kind::RejectedText);
  EXPECT_EQ(program.text, "invalid args `settings` for command `set_settings`: duplicate field `theme`");

  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(dialog_plugin());
  Router router(granted_commands(), std::move(plugins), nullptr);
  testing::FakeApp app{env};
  // Name and arguments are separate members, so moving the arguments out leaves the name usable in
  // the same call.
  auto call = read_call(R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true,"directory":false}}})");
  testing::Captured platform;
  router.route(call.name, std::move(call.args), app, *app.main, true, platform.resolver());
  EXPECT_EQ(platform.kind, testing::Answer::Kind::RejectedText);
  // The refusal names the command as `open`, without the "plugin:dialog|" part of the routed name.
  EXPECT_EQ(platform.text, "invalid args `options` for command `open`: duplicate field `directory`");
  // Still unset, so the refused call passed no dialog options on to the app.
  EXPECT_FALSE(app.dialog_options);
}

}  // namespace
}  // namespace zorv::shell
