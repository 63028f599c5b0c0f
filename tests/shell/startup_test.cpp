#include "shell/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell/fake_app.h"

namespace zorv::shell {
namespace {

using testing::Captured;
using testing::FakeApp;
using testing::FakeWindow;
using testing::TempDir;
using testing::test_environment;

class FakeBuilder : public Builder {
 public:
  void plugin(std::unique_ptr<Plugin> plugin) override { plugins.emplace_back(plugin->name()); }
  void invoke_handler(CommandHandler handler) override { commands = std::move(handler); }
  void setup(SetupHook hook) override { setup_hook = std::move(hook); }
  void on_window_event(WindowEventHandler handler) override { window_events = std::move(handler); }
  std::expected<int, std::string> run(AppContext context) override {
    ran_with = std::move(context);
    if (setup_hook) {
      if (auto done = setup_hook(app); !done) return std::unexpected(done.error());
    }
    return status;
  }

  TempDir dir;
  FakeApp app{test_environment(dir.path())};
  std::vector<std::string> plugins;
  CommandHandler commands;
  SetupHook setup_hook;
  WindowEventHandler window_events;
  std::optional<AppContext> ran_with;
  int status = 0;
};

TEST(Run, RegistersThePluginsInOrderAndRunsWithTheContext) {
  FakeBuilder builder;
  builder.status = 7;
  EXPECT_EQ(run(builder), 7);
  EXPECT_EQ(builder.plugins, (std::vector<std::string>{"shell", "dialog", "notification", "clipboard-manager",
                                                       "process", "fs", "autostart"}));
  ASSERT_TRUE(builder.ran_with);
  EXPECT_EQ(builder.ran_with->identifier, "dev.zorv.wallet");
  EXPECT_EQ(builder.ran_with->version, "0.1.0");
  EXPECT_EQ(builder.ran_with->window.label, "main");
  EXPECT_EQ(builder.ran_with->window.title, "ZoRV");
  EXPECT_EQ(builder.ran_with->window.width, 960);
  EXPECT_EQ(builder.ran_with->window.min_height, 600);
  EXPECT_EQ(builder.ran_with->granted_commands.size(), 56u);
  EXPECT_EQ(builder.ran_with->window_icon.rgba.size(), 4096u);
  // The setup hook built the tray.
  ASSERT_TRUE(builder.app.tray);
  EXPECT_EQ(builder.app.tray->id, "main-tray");
}

TEST(Run, TheCommandHandlerIsTheDispatcher) {
  FakeBuilder builder;
  run(builder);
  Captured unknown;
  EXPECT_FALSE(builder.commands("nope", {}, unknown.resolver()));
  EXPECT_EQ(unknown.text, "Command nope not found");
}

TEST(Run, CloseRequestsHideTheWindow) {
  FakeBuilder builder;
  run(builder);
  FakeWindow window;
  WindowEvent close{WindowEvent::Kind::CloseRequested};
  builder.window_events(window, close);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});

  WindowEvent other{WindowEvent::Kind::Other};
  builder.window_events(window, other);
  EXPECT_FALSE(other.close_prevented);
  EXPECT_EQ(window.calls.size(), 1u);
}

TEST(RunDeathTest, AFailingContextEndsStartUpWith101) {
  EXPECT_EXIT(
      {
        FakeBuilder builder;
        run(builder, []() -> AppContext { throw std::runtime_error("broken"); });
      },
      ::testing::ExitedWithCode(101), "the generated application context panicked during creation");
}

TEST(RunDeathTest, AFailedSetupEndsWith101AndItsText) {
  EXPECT_EXIT(
      {
        FakeBuilder builder;
        builder.app.tray_failure = "no status area";
        run(builder);
      },
      ::testing::ExitedWithCode(101), "error while running the application: no status area");
}

TEST(BuildContext, RunsOnAThreadWithAnEightMebibyteStack) {
  FakeBuilder builder;
  std::size_t stack = 0;
  run(builder, [&stack] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return build_app_context();
  });
  EXPECT_EQ(stack, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace zorv::shell
