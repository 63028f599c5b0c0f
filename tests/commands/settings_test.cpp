/*
 * Exercises reading, saving and resetting the settings through the command table, and compares
 * both the answers and the files left on disk. Most tests start from a fresh environment whose
 * config folder does not exist yet, so they create it themselves or let a save do so. The reset
 * tests add an in-memory keychain and fill every place a sign-in or setting is kept. One test
 * calls the settings functions directly, because it needs their hooks to hold a save open while a
 * reset starts on another thread.
 */
#include "commands/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "lib/atomic_file.h"
#include "support/call.h"
#include "worker_client/memory_keychain.h"

namespace zorv {
namespace {

using testing::Answer;
using testing::call;

// The whole answer when nothing is stored, compared as text, so key order counts as well as
// values.
constexpr const char* kDefaults =
    R"({"theme":"dark","sidebar_mode":"expanded","proxy_port":9800,"cloud_router_port":9801,"start_on_launch":false,"session_ttl":"24h","inactivity_timeout":"30m","wallet_directory":"","version":"0.1.0"})";

class SettingsTest : public ::testing::Test {
 protected:
  // The fixture does not create the config folder, so it is made here. Each call replaces the
  // whole file, which lets a loop reuse it.
  void write(const std::string& bytes) {
    std::filesystem::create_directories(*env.config_dir);
    std::ofstream(*env.config_dir / "settings.json", std::ios::binary) << bytes;
  }
  // Dereferences the result unchecked: call it only once the file is known to exist.
  std::string file() { return *read_regular_file(*env.config_dir / "settings.json"); }

  testing::TempDir dir;
  Environment env = testing::test_environment(dir.path());
};

TEST_F(SettingsTest, NoFileGivesDefaultsAndCreatesNothing) {
  Answer a = call(env, "get_settings");
  EXPECT_EQ(a.text, kDefaults);
  // Reading must have no side effect: the folder appears with the first save, not with the first
  // look.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
}

// One bad field discards the whole record, not just that field. The theme is "light" in most cases
// because it differs from the default: with proxy_port 70000, above the 16-bit limit of 65535, the
// theme falls back to "dark" too. Repeated keys, trailing text and a value that is not an object
// do the same. Unknown keys are ignored, as "extra" in the last case shows.
TEST_F(SettingsTest, FileContentsDecideField) {
  struct Case {
    const char* file;
    const char* theme;
    int proxy_port;
  } cases[] = {
      {R"({"theme":"light"})", "light", 9800},
      {R"({"theme":"light","proxy_port":"9800"})", "dark", 9800},
      {R"({"theme":"light","proxy_port":70000})", "dark", 9800},
      {R"({"theme":"light","proxy_port":1.5})", "dark", 9800},
      {R"({"theme":"light","theme":"light"})", "dark", 9800},
      {R"({"theme":"light"} x)", "dark", 9800},
      {R"({"theme":null})", "dark", 9800},
      {"", "dark", 9800},
      {"\"light\"", "dark", 9800},
      {R"({"theme":"system","extra":[1],"proxy_port":1})", "system", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file);
    Answer a = call(env, "get_settings");
    ASSERT_TRUE(a.ok()) << a.text;
    EXPECT_EQ(a.value()["theme"], c.theme);
    EXPECT_EQ(a.value()["proxy_port"], c.proxy_port);
  }
}

TEST_F(SettingsTest, BytesThatAreNotUtf8AreAnIoError) {
  // Unlike broken JSON, which quietly gives the defaults, bytes that are not UTF-8 count as a
  // failed read and reach the page as an error.
  write("{\"theme\":\"\xff\"}");
  Answer a = call(env, "get_settings");
  ASSERT_EQ(a.kind, Answer::Kind::Rejected);
  auto e = a.value();
  EXPECT_EQ(e["code"], "io_error");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("I/O error: Failed to read settings: "));
}

TEST_F(SettingsTest, SaveWritesTheIndentedRecordAndFillsDefaults) {
  Answer a = call(env, "set_settings", R"({"settings":{"start_on_launch":true,"unknown":1}})");
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.text, "null");
  // The file holds the complete record: missing fields get their defaults, the unknown key is
  // dropped, and there is no newline at the end.
  EXPECT_EQ(file(),
            "{\n  \"theme\": \"dark\",\n  \"sidebar_mode\": \"expanded\",\n  \"proxy_port\": 9800,\n"
            "  \"cloud_router_port\": 9801,\n  \"start_on_launch\": true,\n  \"session_ttl\": \"24h\",\n"
            "  \"inactivity_timeout\": \"30m\",\n  \"wallet_directory\": \"\",\n  \"version\": \"0.1.0\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(env.config_dir->c_str(), &st), 0);
  // The save created this folder, and only its owner may enter it. The mask strips the file type
  // bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsTest, RoundTripKeepsEveryFieldIncludingNonAscii) {
  // Every value differs from its default, so a field lost on the way would show. The ports sit at
  // 1 and 65535, and the version is kept as stored, not replaced by the build's.
  const char* record =
      R"({"theme":"light","sidebar_mode":"icons","proxy_port":1,"cloud_router_port":65535,"start_on_launch":true,"session_ttl":"1h","inactivity_timeout":"15m","wallet_directory":"/home/zoë/wallet","version":"9"})";
  ASSERT_TRUE(call(env, "set_settings", std::string(R"({"settings":)") + record + "}").ok());
  EXPECT_EQ(call(env, "get_settings").text, record);
  EXPECT_NE(file().find("zoë"), std::string::npos);
}

TEST_F(SettingsTest, RefusedSaveLeavesTheFileAlone) {
  write(R"({"theme":"light"})");
  // The arguments lack the "settings" wrapper, so the call is refused before anything is written.
  Answer a = call(env, "set_settings", R"({"theme":"dark"})");
  EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
  EXPECT_EQ(file(), R"({"theme":"light"})");
}

TEST_F(SettingsTest, UnwritableFolderIsAnIoError) {
  // A regular file in the middle of the path makes creating the folder fail even for root, whom
  // permissions would not stop.
  env.config_dir = dir.path() / "blocker" / "dev.zorv.wallet";
  std::ofstream(dir.path() / "blocker") << "a file where a folder belongs";
  Answer a = call(env, "set_settings", R"({"settings":{}})");
  ASSERT_EQ(a.kind, Answer::Kind::Rejected);
  EXPECT_TRUE(a.value()["message"].get<std::string>().starts_with("I/O error: Failed to create settings directory: "));
}

TEST_F(SettingsTest, AFifoInPlaceOfTheFileIsAnErrorNotAHang) {
  std::filesystem::create_directories(*env.config_dir);
  // Opening a FIFO to read normally blocks until a writer turns up, and none does here, so the
  // file type has to be noticed without waiting.
  ASSERT_EQ(::mkfifo((*env.config_dir / "settings.json").c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  Answer a = call(env, "get_settings");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  ASSERT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
  EXPECT_EQ(a.value()["message"], "I/O error: Failed to read settings: not a regular file");
}

// Runs the test in another working folder and returns to the first.
class WorkingFolder {
 public:
  // The old folder is saved by the initialiser, before the body changes it.
  explicit WorkingFolder(const std::filesystem::path& path) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  // Runs on every way out of the scope, including an exception from the command.
  ~WorkingFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// Without app folders every command that keeps a file says so (the keys
// list is merely empty) and leaves the working folder alone, whatever lies
// there under the same names.
TEST(NoAppFolder, NoCommandReadsOrWritesTheWorkingFolder) {
  testing::TempDir dir;
  Environment env = testing::test_environment(dir.path());
  env.config_dir.reset();
  env.data_dir.reset();
  // Both the bait and the expected result. The contents are valid and telling, so a command that
  // read them would answer with the light theme, the token or the key "a" instead of the error.
  const std::map<std::string, std::string> kFiles = {
      {"settings.json", R"({"theme":"light"})"},
      {"session.json", R"({"api_token":"from-the-working-folder"})"},
      {"zorv_keys.json", R"({"a":{"zorvw_key":"k","env_key":"E","file_path":"f","created_at":"1s"}})"},
  };
  struct Case {
    const char* command;
    const char* args;
    std::optional<std::string> message;  // nothing: the empty answer
  } cases[] = {
      {"get_settings", "{}", "No config dir"},
      {"set_settings", R"({"settings":{"theme":"dark"}})", "No config dir"},
      {"reset_wallet", "{}",
       "Could not remove the session file (session.json): No config dir; the keys cache (zorv_keys.json): No data "
       "dir; the settings file (settings.json): No config dir"},
      {"get_session", "{}", "No config dir"},
      {"save_session", R"({"api_token":"t","user_id":"u","username":"n","tier":"free"})", "No config dir"},
      {"clear_session", "{}", "Could not remove the session file (session.json): No config dir"},
      {"get_zorv_keys", "{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto working = dir.path() / c.command;
    std::filesystem::create_directories(working);
    for (const auto& [name, bytes] : kFiles) std::ofstream(working / name) << bytes;
    ::testing::internal::CaptureStderr();
    // The lambda limits the change of folder to the call itself, so the process is back in its old
    // folder before the checks run.
    Answer a = [&] {
      WorkingFolder in(working);
      return call(env, c.command, c.args);
    }();
    ::testing::internal::GetCapturedStderr();
    if (c.message) {
      ASSERT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
      EXPECT_EQ(a.value()["code"], "unknown");
      EXPECT_EQ(a.value()["message"], *c.message);
    } else {
      EXPECT_EQ(a.text, "{}");
    }
    std::map<std::string, std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(working))
      left[entry.path().filename()] = read_regular_file(entry.path()).value_or("(not a file)");
    EXPECT_EQ(left, kFiles);
  }
}

// Starts each test with a sign-in in both the keychain and the session file, plus a settings file
// and a keys cache, so that a reset has something to remove everywhere.
class ResetWalletTest : public SettingsTest {
 protected:
  void SetUp() override {
    env.keychain = keychain;
    keychain->set_session(R"({"api_token":"k"})");
    for (const auto& path : {session_file(), settings_file(), keys_cache()}) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << R"({"api_token":"f"})";
    }
  }
  std::filesystem::path session_file() const { return *env.config_dir / "session.json"; }
  std::filesystem::path settings_file() const { return *env.config_dir / "settings.json"; }
  std::filesystem::path keys_cache() const { return *env.data_dir / "zorv_keys.json"; }

  // Shared with env, so a test can look into the same keychain the commands use and make it refuse
  // removals.
  std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
};

TEST_F(ResetWalletTest, RemovesTheStoredSignInTheKeysCacheAndTheSettingsFile) {
  // A set-aside copy of the cache. Only the exact file name is removed, so this one has to
  // survive.
  std::ofstream(*env.data_dir / "zorv_keys.json.damaged_1") << "kept";
  EXPECT_EQ(call(env, "reset_wallet").text, "null");
  EXPECT_FALSE(keychain->session());
  for (const auto& path : {session_file(), settings_file(), keys_cache()}) EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(*env.data_dir / "zorv_keys.json.damaged_1"));
  EXPECT_EQ(call(env, "get_session").text, "null");
  EXPECT_EQ(call(env, "get_settings").text, kDefaults);
  // What is already gone is no failure.
  EXPECT_EQ(call(env, "reset_wallet").text, "null");
}

// A folder with something in it stands in for a file that cannot be
// removed: it holds for root as well, where permissions do not.
TEST_F(ResetWalletTest, SaysWhatCouldNotBeRemovedAndRemovesTheRest) {
  const std::string kFolder = "Is a directory (os error 21)";
  // Bit flags, so that one number can name several stuck parts. Keychain | Session | Settings is 1
  // + 2 + 8 = 11; the bit for Cache (4) is clear, so that file must be gone afterwards.
  enum Stuck { Keychain = 1, Session = 2, Cache = 4, Settings = 8 };
  struct Case {
    int stuck;
    std::string message;
  } cases[] = {
      {Keychain, "Could not remove the keychain entry: Cannot delete from a locked collection"},
      {Session, "Could not remove the session file (session.json): " + kFolder},
      {Cache, "Could not remove the keys cache (zorv_keys.json): " + kFolder},
      {Settings, "Could not remove the settings file (settings.json): " + kFolder},
      {Keychain | Session | Settings, "Could not remove the keychain entry: Cannot delete from a locked collection; "
                                      "the session file (session.json): " + kFolder +
                                      "; the settings file (settings.json): " + kFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    keychain->refuse_removes = false;
    // Called again by hand because the previous pass removed the entry and the files.
    SetUp();
    keychain->refuse_removes = (c.stuck & Keychain) != 0;
    const std::pair<int, std::filesystem::path> files[] = {
        {Session, session_file()}, {Cache, keys_cache()}, {Settings, settings_file()}};
    for (const auto& [flag, path] : files) {
      if (!(c.stuck & flag)) continue;
      std::filesystem::remove(path);
      // SetUp() has put a file here, so it is removed first. The inner folder matters: an empty
      // folder could be removed like a file.
      std::filesystem::create_directories(path / "kept");
    }
    auto a = call(env, "reset_wallet");
    ASSERT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
    EXPECT_EQ(a.value()["code"], "unknown");
    EXPECT_EQ(a.value()["message"], c.message);
    EXPECT_EQ(keychain->session().has_value(), (c.stuck & Keychain) != 0);
    // One stuck part must not stop the others: exactly the flagged paths are still there.
    for (const auto& [flag, path] : files) EXPECT_EQ(std::filesystem::exists(path), (c.stuck & flag) != 0) << path;
    for (const auto& [flag, path] : files) std::filesystem::remove_all(path);
  }
}

// A save that has begun writes the file before the reset removes it:
// otherwise the save would put the file back after the reset said it was gone.
TEST_F(ResetWalletTest, WaitsForTheSettingsSaveUnderWay) {
  std::mutex m;
  std::condition_variable changed;
  bool reset_waits = false, reset_returned = false, returned_during_save = false;
  std::expected<void, ZorvCommandError> reset_result;
  // Sets the flag under the mutex and then wakes the waiting save, so the change cannot slip in
  // between its check and its sleep.
  auto note = [&](bool& flag) {
    std::lock_guard lock(m);
    flag = true;
    changed.notify_all();
  };
  // Declared after the mutex, the flags and the result, so it is destroyed, and therefore joined,
  // while they still exist.
  std::jthread reset;
  settings::SaveHooks during_save;
  // Runs inside the save, just before the file is written, and starts the reset at the point where
  // the two could collide.
  during_save.before_write = [&] {
    reset = std::jthread([&] {
      settings::ResetHooks hooks;
      hooks.waiting_for_save = [&] { note(reset_waits); };
      reset_result = settings::reset_wallet(env, hooks);
      note(reset_returned);
    });
    std::unique_lock lock(m);
    // Waits for either outcome. Waiting for reset_waits alone would hang the test if the reset
    // went ahead without waiting.
    changed.wait(lock, [&] { return reset_waits || reset_returned; });
    // Read while the lock is still held. True would mean that the reset finished before the save
    // had written its file.
    returned_during_save = reset_returned;
  };
  settings::Settings light;
  light.theme = "light";
  ASSERT_TRUE(settings::set_settings(env, light, during_save));
  // After the join, reset_result can be read without a lock, and the reset is known to have come
  // last.
  reset.join();
  EXPECT_FALSE(returned_during_save);
  EXPECT_TRUE(reset_result);
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST(CheckUpdate, AlwaysTheFixedRecord) {
  testing::TempDir dir;
  EXPECT_EQ(call(testing::test_environment(dir.path()), "check_update").text,
            R"({"update_available":false,"current_version":"0.1.0","latest_version":null,"download_url":null})");
  // The version is the build's, the one the configuration carries too.
  EXPECT_EQ(settings::check_update().current_version, kAppVersion);
  // The literal 0.1.0 above and in kDefaults therefore has to change together with kAppVersion.
  EXPECT_EQ(settings::Settings{}.version, kAppVersion);
}

}  // namespace
}  // namespace zorv
