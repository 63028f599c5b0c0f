#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/plugins.h"
#include "shell/startup.h"

namespace zorv::shell {
namespace {

// Keeps the plugins start-up registers and the context it runs with.
class RecordingBuilder : public Builder {
 public:
  void plugin(std::unique_ptr<Plugin> plugin) override { plugins.push_back(std::move(plugin)); }
  void invoke_handler(CommandHandler) override {}
  void setup(SetupHook) override {}
  void on_window_event(WindowEventHandler) override {}
  std::expected<int, std::string> run(AppContext context) override {
    ran_with = std::move(context);
    return 0;
  }

  std::vector<std::unique_ptr<Plugin>> plugins;
  std::optional<AppContext> ran_with;
};

// A grant without a plugin command behind it, or a plugin command the page
// is never granted, shows here rather than as a refusal in the window.
TEST(PageCapability, GrantsExactlyTheCommandsThatThePluginsOffer) {
  RecordingBuilder builder;
  run(builder);
  ASSERT_TRUE(builder.ran_with);
  auto plugins = std::move(builder.plugins);
  for (auto& builtin : builtin_plugins()) plugins.push_back(std::move(builtin));
  std::set<std::string, std::less<>> offered;
  for (const auto& plugin : plugins)
    for (auto command : plugin->commands())
      offered.insert("plugin:" + std::string(plugin->name()) + "|" + std::string(command));
  EXPECT_EQ(offered, builder.ran_with->granted_commands);
}

}  // namespace
}  // namespace zorv::shell
