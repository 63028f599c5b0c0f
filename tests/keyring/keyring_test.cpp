// The session store against the real Secret Service. Run through run.sh,
// which gives each suite its own world; run directly they would touch the
// user's keyring.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "fake_service/fake_service.h"
#include "lib/atomic_file.h"
#include "support/call.h"

namespace zorv {
namespace {

using testing::Answer;
using testing::call;

// The fields of kSaveArgs in alphabetical order, as the session is stored; the tests compare the
// text exactly, so the order matters.
const std::string kSession =
    R"({"api_token":"zorv_tok_sekrit","tier":"free","token_obtained_at":12,"user_id":"u1","username":"user1"})";
const std::string kSaveArgs =
    R"({"api_token":"zorv_tok_sekrit","user_id":"u1","username":"user1","tier":"free","token_obtained_at":12})";

// What another program sees in the keyring, through libsecret's own tool.
std::string secret_tool(const std::string& args) {
  std::string out;
  if (FILE* p = ::popen(("secret-tool " + args + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  // A missing item and a failing tool both give an empty string, since the error output is
  // discarded and the exit status ignored.
  return out;
}
std::string keyring_item() { return secret_tool("lookup service dev.zorv.wallet account session"); }

class RealKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.keychain = make_secret_service_keychain();
    service.start();
    // Only the worker URL is answered, pointing at the fake service; any other variable asked for
    // through env reads as unset, whatever the real environment holds.
    env.getenv = [url = service.url()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "ZORV_WORKER_URL") return url;
      return std::nullopt;
    };
  }
  // The keyring outlives the fixture, unlike the temporary directory, so an item left behind would
  // show up in the next test.
  void TearDown() override { call(env, "clear_session"); }

  std::filesystem::path file() const { return *env.config_dir / "session.json"; }

  testing::TempDir dir;
  Environment env = testing::test_environment(dir.path());
  fake::FakeService service;
};

using UnlockedKeyring = RealKeychainTest;

TEST_F(UnlockedKeyring, SaveLandsInTheKeyringAndWritesNoFile) {
  ::testing::internal::CaptureStderr();
  Answer a = call(env, "save_session", kSaveArgs);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(keyring_item(), kSession);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
  EXPECT_EQ(call(env, "get_session").text, kSession);
}

TEST_F(UnlockedKeyring, SavingAgainReplacesTheOneItemAndDropsAStaleFile) {
  std::filesystem::create_directories(*env.config_dir);
  std::ofstream(file()) << R"({"api_token":"old"})";
  ASSERT_TRUE(call(env, "save_session", kSaveArgs).ok());
  // The second save leaves out token_obtained_at, and the stored item must lose it too: a save
  // replaces the session and does not merge.
  ASSERT_TRUE(call(env, "save_session", R"({"api_token":"t2","user_id":"u1","username":"user1","tier":"pro"})").ok());
  EXPECT_EQ(keyring_item(), R"({"api_token":"t2","tier":"pro","user_id":"u1","username":"user1"})");
  std::string items = secret_tool("search --all service dev.zorv.wallet account session");
  std::size_t count = 0;
  // Each item found prints one "secret = " line, so the number of matches is the number of items
  // stored under these attributes.
  for (std::size_t at = items.find("secret = "); at != std::string::npos; at = items.find("secret = ", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << items;
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(UnlockedKeyring, ServiceCallsUseTheTokenFromTheKeyring) {
  std::string token = service.create_user("user1", std::string(64, 'a'));
  ASSERT_TRUE(call(env, "save_session", json::dump(json::Json{{"api_token", token}, {"user_id", "u1"},
                                                              {"username", "user1"}, {"tier", "free"}}))
                  .ok());
  ASSERT_TRUE(call(env, "rotate_token").ok());
  // The test hands the token only to save_session, so seeing it in the request header shows that
  // rotate_token read it back from the store.
  EXPECT_EQ(service.last_request()->header("X-ZoRV-Token"), token);
}

TEST_F(UnlockedKeyring, ItemStoredByAnotherProgramIsRead) {
  // The lookup goes by the service and account attributes, so a different label does not matter;
  // printf '%s' adds no newline that would end up in the secret.
  ASSERT_EQ(std::system("printf '%s' '{\"api_token\":\"from-tool\"}' | "
                        "secret-tool store --label=other service dev.zorv.wallet account session"),
            0);
  EXPECT_EQ(call(env, "get_session").text, R"({"api_token":"from-tool"})");
}

TEST_F(UnlockedKeyring, ClearRemovesTheItem) {
  ASSERT_TRUE(call(env, "save_session", kSaveArgs).ok());
  EXPECT_EQ(call(env, "clear_session").text, "null");
  EXPECT_EQ(keyring_item(), "");
  EXPECT_EQ(call(env, "get_session").text, "null");
  // Clearing again with nothing stored gives the same answer and is no error.
  EXPECT_EQ(call(env, "clear_session").text, "null");
}

using NoSecretService = RealKeychainTest;

// The fixture is the one UnlockedKeyring uses; only the suite name differs, so that these tests
// can run where no Secret Service answers.
TEST_F(NoSecretService, SaveFallsBackToTheFileWithOneLineNamingTheCause) {
  auto started = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  Answer a = call(env, "save_session", kSaveArgs);
  std::string err = ::testing::internal::GetCapturedStderr();
  // A missing service must be noticed quickly: a save that hangs waiting for it fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(*read_regular_file(file()), kSession);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file-type bits and keeps the permission bits: only the owner may read or
  // write the token.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("save_session"), std::string::npos) << err;
  // This word is part of the token in kSaveArgs, so the warning must not quote the session.
  EXPECT_EQ(err.find("sekrit"), std::string::npos) << err;
  // libsecret's own explanation follows the fixed text.
  EXPECT_GT(err.size(), std::string("save_session: keychain write failed, falling back to session.json: \n").size());
}

TEST_F(NoSecretService, TheFileServesReadsQuietly) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(call(env, "save_session", kSaveArgs).ok());
  ::testing::internal::GetCapturedStderr();
  std::string token = service.create_user("user1", std::string(64, 'a'));
  // Replaces the saved session with a token the fake service knows. The temporary stream closes at
  // the end of the statement, so the text is written out before get_session reads it.
  std::ofstream(file()) << json::dump(json::Json{{"api_token", token}});

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call(env, "get_session").text, json::dump(json::Json{{"api_token", token}}));
  ASSERT_TRUE(call(env, "rotate_token").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(service.last_request()->header("X-ZoRV-Token"), token);

  EXPECT_EQ(call(env, "clear_session").text, "null");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace zorv
