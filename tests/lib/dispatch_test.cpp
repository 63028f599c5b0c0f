#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "support/call.h"

namespace zorv {
namespace {

using testing::Answer;
using testing::call;

TEST(CommandTable, NamesAreUniqueAndWithinTheirLengths) {
  const auto& table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table[i].name));
    EXPECT_GE(table[i].name.size(), 3u);
    EXPECT_LE(table[i].name.size(), 24u);
    for (auto len : {4u, 18u, 21u, 23u}) EXPECT_NE(table[i].name.size(), len);
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
  }
}

TEST(CommandTable, MatchesExactlyByBytes) {
  EXPECT_NE(find_command("get_settings"), nullptr);
  for (const char* name : {"Get_settings", "get_settings ", " get_settings", "get_setting", "get_settingss",
                           "ad", "", "abcd", "aaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaa",
                           "aaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr);
  }
}

TEST(Dispatcher, UnknownNameIsRefusedWithTheShellText) {
  testing::TempDir dir;
  Dispatcher dispatcher(testing::test_environment(dir.path()));
  std::string refused;
  bool handled = dispatcher.dispatch_command("nope", "{}", {[](std::string) { FAIL(); }, [](std::string) { FAIL(); },
                                                            [&](std::string t) { refused = t; }});
  EXPECT_FALSE(handled);
  EXPECT_EQ(refused, "Command nope not found");
}

TEST(Dispatcher, ManyOverlappingCallsAllSettle) {
  testing::TempDir dir;
  Runtime runtime(8);
  Dispatcher dispatcher(testing::test_environment(dir.path()), runtime);
  constexpr int kCalls = 500;
  std::mutex m;
  std::condition_variable cv;
  int settled = 0;
  auto done = [&](std::string) {
    std::lock_guard l(m);
    ++settled;
    cv.notify_one();
  };
  for (int i = 0; i < kCalls; ++i) EXPECT_TRUE(dispatcher.dispatch_command("check_update", "{}", {done, done, done}));
  std::unique_lock l(m);
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return settled == kCalls; }));
}

TEST(Arguments, BadArgumentObjectsAreRefusedBeforeTheCommandRuns) {
  testing::TempDir dir;
  auto env = testing::test_environment(dir.path());
  struct Case {
    const char* args;
    const char* text;
  } cases[] = {
      {R"({"theme":"light"})",
       "invalid args `settings` for command `set_settings`: command set_settings missing required key settings"},
      {R"({"settings":{"proxy_port":"9800"}})",
       "invalid args `settings` for command `set_settings`: invalid type: string, expected an integer at `proxy_port`"},
      {R"({"settings":null})", "invalid args `settings` for command `set_settings`: invalid type: null, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Answer a = call(env, "set_settings", c.args);
    EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
    EXPECT_EQ(a.text, c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(env.config_dir->parent_path()));
}

TEST(Arguments, ExtraKeysAreIgnored) {
  testing::TempDir dir;
  auto env = testing::test_environment(dir.path());
  Answer a = call(env, "check_update", R"({"unexpected":[1,2,3]})");
  EXPECT_EQ(a.text, R"({"update_available":false,"current_version":"0.1.0","latest_version":null,"download_url":null})");
}

}  // namespace
}  // namespace zorv
