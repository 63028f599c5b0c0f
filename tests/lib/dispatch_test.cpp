/*
 * Follows a command from its name to its settlement: lookup in the table, dispatch, argument
 * checks, the run itself and shutdown. A call carries three callbacks, for a result, for a
 * structured error and for a plain refusal text, and the tests tell outcomes apart by which one
 * fires. Concurrency is tested with many calls at once and with a local HTTP server that holds
 * requests behind a gate. Callbacks may come from other threads, so the values they share with a
 * test are atomic or guarded by a mutex.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include "support/call.h"
#include "worker_client/memory_keychain.h"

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
    // No command has one of these lengths. A new command that has one fails here, so the list must
    // be changed along with the table.
    for (auto len : {4u, 18u, 21u, 23u}) EXPECT_NE(table[i].name.size(), len);
    if (i > 0) {
      // Strictly ascending order proves uniqueness too, since equal neighbours would fail.
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
  }
}

TEST(CommandTable, MatchesExactlyByBytes) {
  EXPECT_NE(find_command("get_settings"), nullptr);
  // Besides near misses of a real name, the list has an empty name and filler names of various
  // lengths, so a lookup that picks a candidate by length must still compare the bytes.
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
  // The first two callbacks fail the test if called; an unknown name goes to the third.
  bool handled = dispatcher.dispatch_command("nope", {}, {[](std::string) { FAIL(); }, [](std::string) { FAIL(); },
                                                            [&](std::string t) { refused = t; }});
  EXPECT_FALSE(handled);
  // The text is read straight after the call, so the refusal has to be delivered before
  // dispatch_command returns.
  EXPECT_EQ(refused, "Command nope not found");
}

TEST(Dispatcher, ManyOverlappingCallsAllSettle) {
  testing::TempDir dir;
  Dispatcher dispatcher(testing::test_environment(dir.path()));
  constexpr int kCalls = 500;
  std::mutex m;
  std::condition_variable cv;
  int settled = 0;
  auto done = [&](std::string) {
    std::lock_guard l(m);
    ++settled;
    cv.notify_one();
  };
  // The same callback is passed for the three outcomes, because the test counts settlements and
  // does not care how a call ends.
  for (int i = 0; i < kCalls; ++i) EXPECT_TRUE(dispatcher.dispatch_command("check_update", {}, {done, done, done}));
  std::unique_lock l(m);
  // The predicate reads the counter under the mutex, so calls that settled before the wait began
  // are counted as well.
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return settled == kCalls; }));
}

TEST(Dispatcher, ALocalCommandAnswersAtOnceWhileTwentyRequestsWaitOnASlowService) {
  // A service that holds every request until the test lets it go.
  httplib::Server slow;
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  // Guarded by gate_mutex; setting it without the lock could let a handler miss the wake-up.
  bool open = false;
  std::atomic<int> arrived{0};
  slow.Get("/_wallet/refs", [&](const httplib::Request&, httplib::Response& res) {
    ++arrived;
    std::unique_lock lock(gate_mutex);
    gate_cv.wait(lock, [&] { return open; });
    res.set_content(R"({"refs":{},"tier":"free","limits":null})", "application/json");
  });
  // The server needs a thread for each held request. With fewer than 20 the rest would queue, and
  // `arrived` could not reach 20.
  slow.new_task_queue = [] { return new httplib::ThreadPool(24); };
  // The port is bound before the serving thread starts, so its number is known when the
  // environment is built.
  int port = slow.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { slow.listen_after_bind(); });
  // The gate opens first: handlers still waiting on it would keep the server's threads busy, and
  // the join could not finish.
  auto release = [&] {
    {
      std::lock_guard lock(gate_mutex);
      open = true;
    }
    gate_cv.notify_all();
    slow.stop();
    serving.join();
  };

  testing::TempDir dir;
  auto env = testing::test_environment(dir.path());
  auto keychain = std::make_shared<testing::MemoryKeychain>();
  keychain->set_session(R"({"api_token":"t"})");
  env.keychain = keychain;
  // The port is captured by value, as the dispatcher may ask for it at any time. Other variables
  // read as unset, which keeps the real environment out of the test.
  env.getenv = [port](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "ZORV_WORKER_URL") return "http://127.0.0.1:" + std::to_string(port);
    return std::nullopt;
  };
  Dispatcher dispatcher(env);

  std::atomic<int> slow_settled{0};
  auto count = [&](std::string) { ++slow_settled; };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(dispatcher.dispatch_command("list_refs", {}, {count, count, count}));
  // Let the requests reach the service and wait there.
  for (int waited = 0; arrived < 20 && waited < 1000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(arrived, 20);

  std::mutex m;
  std::condition_variable cv;
  // Written by the callback and read by the wait below, both under m.
  std::optional<std::string> settings;
  auto started = std::chrono::steady_clock::now();
  auto got = [&](std::string text) {
    std::lock_guard l(m);
    settings = std::move(text);
    cv.notify_one();
  };
  ASSERT_TRUE(dispatcher.dispatch_command("get_settings", {}, {got, got, got}));
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return settings.has_value(); }));
  }
  // The bound fails if the twenty held requests occupy what a local command needs in order to run.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  EXPECT_TRUE(settings->starts_with(R"({"theme":"dark")")) << *settings;
  // Still zero, so the requests really were waiting while the settings were answered.
  EXPECT_EQ(slow_settled, 0);

  // Closing with the requests still waiting neither hangs nor crashes: they
  // give up, and every call is settled or dropped.
  auto closing = std::chrono::steady_clock::now();
  // The gate is still shut here, so the waiting requests must be given up from the client side;
  // calling release() first would prove nothing.
  dispatcher.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(3000));
  // Read without waiting: the callbacks must have run by the time shutdown() returns.
  EXPECT_EQ(slow_settled, 20);
  release();
}

TEST(Dispatcher, ACommandThatThrowsIsRefusedAsUnknownAndTheProcessLivesOn) {
  testing::TempDir dir;
  auto env = testing::test_environment(dir.path());
  // These entries are built by hand and passed straight to run_command, so the table needs no
  // command that throws.
  const CommandEntry throws_standard{"boom", [](const CommandCall&) -> Reply { throw std::runtime_error("gone"); }};
  // An int is not a std::exception and has no message to pass on, so the fixed text "Internal
  // error" is expected.
  const CommandEntry throws_anything{"boom", [](const CommandCall&) -> Reply { throw 7; }};
  struct Case {
    const CommandEntry* entry;
    const char* ipc_error;
  } cases[] = {
      {&throws_standard, R"({"code":"unknown","fix_command":null,"message":"gone"})"},
      {&throws_anything, R"({"code":"unknown","fix_command":null,"message":"Internal error"})"},
  };
  for (const auto& c : cases) {
    std::string rejected;
    run_command(*c.entry, {}, env,
                {[](std::string) { FAIL(); }, [&](std::string t) { rejected = t; }, [](std::string) { FAIL(); }});
    // run_command settles the call before it returns, so the text can be read at once.
    EXPECT_EQ(rejected, c.ipc_error);
  }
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
  // The cases are a missing argument, a wrong type inside the argument, which adds the path
  // `proxy_port`, and null where an object is required.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Answer a = call(env, "set_settings", c.args);
    // Argument errors arrive as plain text, unlike the JSON object that a throwing command
    // produces.
    EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
    EXPECT_EQ(a.text, c.text);
  }
  // The parent of the config folder does not exist either, which shows that no settings were
  // written.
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
