/*
 * Sends the session and sign-in commands through call() and checks each answer together with its
 * side effects in the keychain, in session.json and at a fake HTTP service. The base fixture ties
 * an Environment to a temporary directory and an in-memory keychain. The derived one also starts
 * the service and points ZORV_WORKER_URL at it. Tests choose a failure by changing that shared
 * Environment before the call: swapping the keychain, clearing config_dir, or planting something
 * at the session path. Sign-in commands leave storage alone, so a session reaches later
 * authenticated calls only after save_session or a direct write to the keychain.
 */
#include "commands/auth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "fake_service/fake_service.h"
#include "lib/atomic_file.h"
#include "support/call.h"
#include "worker_client/worker_client.h"
#include "worker_client/memory_keychain.h"

namespace zorv {
namespace {

using fake::Canned;
using fake::FakeService;
using testing::Answer;
using testing::call;

const std::string kHash = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";

mode_t mode_of(const std::filesystem::path& p) {
  // Zero-initialised, so a failed stat yields mode 0, which matches none of the expected modes.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file-type bits: a regular file's 0100600 becomes 0600 and compares directly
  // with the permission literal.
  return st.st_mode & 07777;
}

// Accepts only the structured rejection, not RejectedText, which the argument errors use.
json::Json error_of(const Answer& a) {
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // On a wrong kind the failure is recorded and the caller gets an empty object to look fields up
  // in.
  EXPECT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
  return a.kind == Answer::Kind::Rejected ? a.value() : json::Json::object();
}

class SessionStoreTest : public ::testing::Test {
 protected:
  // The fixture and the environment share one keychain object. A test can still inspect it through
  // the concrete pointer after env.keychain has been replaced or reset.
  void SetUp() override { env.keychain = keychain; }

  // Dereferences config_dir, so it must not be called once a test has reset that field.
  std::filesystem::path file() const { return *env.config_dir / "session.json"; }
  // Creates the folder first because ofstream does not. The stream is a temporary, so the bytes
  // are flushed and the file closed before the next statement runs.
  void write_file(const std::string& bytes) {
    std::filesystem::create_directories(*env.config_dir);
    std::ofstream(file(), std::ios::binary) << bytes;
  }

  // Must stay ahead of env: members are initialised in declaration order, and env is built from
  // this directory's path.
  testing::TempDir dir;
  Environment env = testing::test_environment(dir.path());
  std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
};

// The stored text is compared byte for byte, so the cases fix the key order (api_token, tier,
// token_obtained_at, user_id, username) and the lack of spaces. A null token_obtained_at is left
// out just like an absent one, and the unknown field extra is dropped. The largest 64-bit unsigned
// value, 18446744073709551615, comes back digit for digit, which a detour through a double would
// not give. Blanks in the token and an empty user_id are kept as they are.
TEST_F(SessionStoreTest, SaveStoresTheCompactRecordWithSortedKeysInTheKeychain) {
  struct Case {
    std::string args;
    std::string stored;
  } cases[] = {
      {R"({"api_token":"t","user_id":"u1","username":"user1","tier":"free"})",
       R"({"api_token":"t","tier":"free","user_id":"u1","username":"user1"})"},
      {R"({"api_token":"t","user_id":"u1","username":"user1","tier":"free","token_obtained_at":12})",
       R"({"api_token":"t","tier":"free","token_obtained_at":12,"user_id":"u1","username":"user1"})"},
      {R"({"tier":"free","extra":{"x":1},"username":"user1","user_id":"u1","api_token":"t","token_obtained_at":null})",
       R"({"api_token":"t","tier":"free","user_id":"u1","username":"user1"})"},
      {R"({"api_token":" t\"q ","user_id":"","username":"Zoë","tier":"pro","token_obtained_at":18446744073709551615})",
       R"({"api_token":" t\"q ","tier":"pro","token_obtained_at":18446744073709551615,"user_id":"","username":"Zoë"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Answer a = call(env, "save_session", c.args);
    ASSERT_TRUE(a.ok()) << a.text;
    EXPECT_EQ(a.text, "null");
    EXPECT_EQ(keychain->session(), c.stored);
  }
  // When the keychain takes the record, not even the folder for the fallback file may appear.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
}

// Argument errors are plain text that names the field in backticks, not a record with a code. The
// last three cases pin token_obtained_at to a non-negative whole number: "12" is not converted
// from text, and -1 and 1.5 are refused.
TEST_F(SessionStoreTest, SaveRefusesBadArgumentsBeforeStoringAnything) {
  struct Case {
    std::string args;
    std::string names;
  } cases[] = {
      {R"({"api_token":"t","user_id":"u","username":"n"})", "tier"},
      {R"({"user_id":"u","username":"n"})", "api_token"},
      {R"({"api_token":7,"user_id":"u","username":"n","tier":"free"})", "api_token"},
      {R"({"api_token":"t","user_id":"u","username":"n","tier":null})", "tier"},
      {R"({"api_token":"t","user_id":"u","username":"n","tier":"free","token_obtained_at":"12"})", "token_obtained_at"},
      {R"({"api_token":"t","user_id":"u","username":"n","tier":"free","token_obtained_at":-1})", "token_obtained_at"},
      {R"({"api_token":"t","user_id":"u","username":"n","tier":"free","token_obtained_at":1.5})", "token_obtained_at"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Answer a = call(env, "save_session", c.args);
    EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
    EXPECT_NE(a.text.find("`" + c.names + "`"), std::string::npos) << a.text;
  }
  // One check after the loop is enough: nothing was stored beforehand, so an item left by one of
  // the cases would still be here.
  EXPECT_FALSE(keychain->session());
}

// get_session falls back to the file when the keychain has no item, so a file left behind could
// bring the old token back later.
TEST_F(SessionStoreTest, KeychainSaveRemovesAStaleSessionFile) {
  write_file(R"({"api_token":"old"})");
  ASSERT_TRUE(call(env, "save_session", R"({"api_token":"new","user_id":"u","username":"n","tier":"free"})").ok());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(call(env, "get_session").value()["api_token"], "new");
}

TEST_F(SessionStoreTest, RefusedKeychainFallsBackToAnOwnerOnlyFileWithOneLineOnStandardError) {
  // Both ways into the fallback have to end the same: an environment without a keychain, and a
  // keychain that turns the write down.
  for (bool no_keychain : {false, true}) {
    SCOPED_TRACE(no_keychain ? "no keychain" : "keychain refuses");
    // Starts each round without the folder, so the modes checked below belong to a folder and file
    // this save created.
    std::filesystem::remove_all(dir.path() / "config");
    if (no_keychain) env.keychain.reset();
    else env.keychain = std::make_shared<testing::RefusingKeychain>();

    ::testing::internal::CaptureStderr();
    Answer a = call(env, "save_session",
                    R"({"api_token":"zorv_tok_sekrit","user_id":"u1","username":"user1","tier":"free"})");
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a.ok()) << a.text;
    EXPECT_EQ(*read_regular_file(file()), R"({"api_token":"zorv_tok_sekrit","tier":"free","user_id":"u1","username":"user1"})");
    EXPECT_EQ(mode_of(file()), 0600);
    EXPECT_EQ(mode_of(*env.config_dir), 0700);
    // Exactly one newline means exactly one line: a silent fallback fails here, and so does a
    // chatty one.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("save_session"), std::string::npos) << err;
    EXPECT_NE(err.find("session.json"), std::string::npos) << err;
    // The token contains a word that occurs nowhere else in the arguments, so finding it in the
    // output would mean the token was printed.
    EXPECT_EQ(err.find("sekrit"), std::string::npos) << err;
    // Only the second round has a refusal to quote; without a keychain there is no such reason to
    // give.
    if (!no_keychain) {
      EXPECT_NE(err.find("org.freedesktop.secrets"), std::string::npos) << err;
    }
    // Reading back through the same environment shows that get_session reaches the file by the
    // same two routes.
    EXPECT_EQ(call(env, "get_session").value()["api_token"], "zorv_tok_sekrit");
  }
}

// The file starts out as 0644. Rewriting its contents in place would keep that mode, so the save
// has to set 0600 itself.
TEST_F(SessionStoreTest, FallbackTightensAnExistingFileAndKeepsNoTemporaryFiles) {
  env.keychain = std::make_shared<testing::RefusingKeychain>();
  write_file("{}");
  ::chmod(file().c_str(), 0644);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(call(env, "save_session", R"({"api_token":"t","user_id":"u","username":"n","tier":"free"})").ok());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mode_of(file()), 0600);
  // A default-constructed directory_iterator is the end marker, so the distance is the number of
  // entries. One entry means session.json alone, with no temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*env.config_dir), {}), 1);
}

TEST_F(SessionStoreTest, FallbackFailuresAreReported) {
  env.keychain = std::make_shared<testing::RefusingKeychain>();
  const std::string args = R"({"api_token":"t","user_id":"u","username":"n","tier":"free"})";
  ::testing::internal::CaptureStderr();

  // Works on a copy, because the second half of the test still needs config_dir in env.
  auto no_dir = env;
  no_dir.config_dir.reset();
  // With the keychain refusing and no folder known there is no place left to write, so the save
  // fails instead of dropping the session quietly.
  EXPECT_EQ(error_of(call(no_dir, "save_session", args))["message"], "No config dir");

  // A file where the folder should be.
  std::ofstream(dir.path() / "config") << "x";
  auto e = error_of(call(env, "save_session", args));
  EXPECT_EQ(e["code"], "io_error");
  ::testing::internal::GetCapturedStderr();
}

// The keychain is asked first, and the file counts only if the keychain has no item or its item is
// not JSON. The item "abc" with its quotes is valid JSON and is returned although it is no object;
// abc without quotes is not, so the file's {} is the answer. Repeated keys are no error here:
// {"a":1,"a":2} reads as {"a":2}. A bad file has nothing to fall back on, so it becomes an error.
TEST_F(SessionStoreTest, GetReturnsWhatIsStoredKeychainFirst) {
  struct Case {
    const char* name;
    // No value means that nothing is put in that place for the case.
    std::optional<std::string> item;
    std::optional<std::string> file;
    std::string expected;  // the answer, or the start of the error message
    bool ok = true;
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, "null"},
      {"keychain record, keys sorted", R"({"username":"n","api_token":"t"})", R"({"api_token":"file"})",
       R"({"api_token":"t","username":"n"})"},
      {"keychain JSON string", R"("abc")", std::nullopt, R"("abc")"},
      {"keychain not JSON: the file decides", "abc", "{}", "{}"},
      {"keychain repeated key: the last value", R"({"a":1,"a":2})", R"({"b":2})", R"({"a":2})"},
      {"file only", std::nullopt, R"({"tier":"free","api_token":"t"})", R"({"api_token":"t","tier":"free"})"},
      {"file repeated key: the last value", std::nullopt, R"({"api_token":"a","api_token":"b"})",
       R"({"api_token":"b"})"},
      {"file corrupted", std::nullopt, "{", "Corrupted session file: ", false},
      {"file not UTF-8", std::nullopt, "\"\xff\"", "I/O error: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both places are emptied before each case, otherwise an item left from the previous one would
    // win over the file under test.
    keychain->remove(kAppId, "session");
    if (c.item) keychain->set_session(*c.item);
    std::filesystem::remove_all(dir.path() / "config");
    if (c.file) write_file(*c.file);
    Answer a = call(env, "get_session");
    if (c.ok) {
      ASSERT_TRUE(a.ok()) << a.text;
      EXPECT_EQ(a.text, c.expected);
    } else {
      // Only the start is compared, since the rest of the message describes the particular
      // failure.
      EXPECT_TRUE(error_of(a)["message"].get<std::string>().starts_with(c.expected)) << a.text;
    }
  }
}

TEST_F(SessionStoreTest, GetFailuresOfTheFallbackPlace) {
  env.keychain = std::make_shared<testing::RefusingKeychain>();
  // Makes session.json itself a directory, so the path exists but cannot be read as a file. That
  // must be an error and not pass for "nothing stored", which would answer null.
  std::filesystem::create_directories(file());
  EXPECT_EQ(error_of(call(env, "get_session"))["code"], "io_error");

  env.config_dir.reset();
  EXPECT_EQ(error_of(call(env, "get_session"))["message"], "No config dir");
}

// Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. The
// reader therefore has to find out that the path is no regular file without waiting on it.
TEST_F(SessionStoreTest, AFifoInPlaceOfTheSessionFileIsAnErrorNotAHang) {
  env.keychain = std::make_shared<testing::RefusingKeychain>();
  std::filesystem::create_directories(*env.config_dir);
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  auto session = error_of(call(env, "get_session"));
  EXPECT_EQ(session["message"], "I/O error: not a regular file");
  // list_refs needs the token from the same file, so this covers the lookup made for authenticated
  // calls as well as get_session.
  auto token = error_of(call(env, "list_refs"));
  EXPECT_EQ(token["message"], "I/O error: not a regular file");
  // The limit covers both calls together. steady_clock is used because a change of the system time
  // does not affect it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST_F(SessionStoreTest, AFallbackSaveRemovesTheOlderKeychainItemSoItCannotShadowTheFile) {
  keychain->set_session(R"({"api_token":"old"})");
  // Writes fail while removals still work, so the save can go to the file and then clear the old
  // item away.
  keychain->refuse_writes = true;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(call(env, "save_session", R"({"api_token":"rotated","user_id":"u","username":"n","tier":"free"})").ok());
  ::testing::internal::GetCapturedStderr();
  // Since reads prefer the keychain, a surviving item would answer "old" although the save had
  // succeeded.
  EXPECT_FALSE(keychain->session());
  EXPECT_EQ(call(env, "get_session").value()["api_token"], "rotated");
  // Authenticated calls get their token here, and it has to agree with what get_session reports.
  EXPECT_EQ(*worker_client::get_api_token(env), "rotated");

  // When the older item cannot be removed either, the save says so.
  keychain->refuse_writes = false;
  // Writes are allowed just long enough to plant the older item; after that both writing and
  // removing are refused.
  keychain->set_session(R"({"api_token":"old"})");
  keychain->refuse_writes = keychain->refuse_removes = true;
  ::testing::internal::CaptureStderr();
  auto e = error_of(call(env, "save_session", R"({"api_token":"newer","user_id":"u","username":"n","tier":"free"})"));
  ::testing::internal::GetCapturedStderr();
  // The save is rejected although the file was written, because the next read would still find the
  // older keychain item first. The message states both facts.
  EXPECT_EQ(e["message"],
            "The session was written to session.json, but an older one in the keychain could not be removed: "
            "Cannot delete from a locked collection");
}

TEST_F(SessionStoreTest, AKeychainDeleteThatFailsIsReportedAndTheFileStillGoes) {
  keychain->set_session(R"({"api_token":"t"})");
  write_file(R"({"api_token":"f"})");
  keychain->refuse_removes = true;
  auto e = error_of(call(env, "clear_session"));
  EXPECT_EQ(e["code"], "unknown");
  EXPECT_EQ(e["message"], "Could not remove the keychain entry: Cannot delete from a locked collection");
  // The failed keychain removal must not stop the file from being removed. Only the item that
  // refused to go is left.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(keychain->session());
}

// A token left in either place must not look signed out. A folder with
// something in it stands in for a file that cannot be removed: it holds for
// root as well, where permissions do not.
TEST_F(SessionStoreTest, ClearReportsWhatItCouldNotRemove) {
  // The expected messages are put together from these two parts. With both places stuck the result
  // is "Could not remove the keychain entry: ...; the session file ...", keychain first and the
  // prefix given once.
  const std::string kLocked = "the keychain entry: Cannot delete from a locked collection";
  const std::string kFolder = "the session file (session.json): Is a directory (os error 21)";
  struct Case {
    bool keychain_refuses;
    bool file_stuck;
    std::string message;
  } cases[] = {
      {false, true, "Could not remove " + kFolder},
      {true, true, "Could not remove " + kLocked + "; " + kFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Refusal is switched off while the item is planted and then set to what the case wants, so
    // one round does not carry over into the next.
    keychain->refuse_removes = false;
    keychain->set_session(R"({"api_token":"t"})");
    keychain->refuse_removes = c.keychain_refuses;
    // The previous round leaves its folder in place on purpose, so it has to be cleared before it
    // is built again.
    std::filesystem::remove_all(file());
    std::filesystem::create_directories(file() / "kept");
    auto e = error_of(call(env, "clear_session"));
    EXPECT_EQ(e["code"], "unknown");
    EXPECT_EQ(e["message"], c.message);
    // The item stays exactly when the keychain refuses. In the first case it is gone even though
    // the file is stuck, so the two removals do not depend on each other.
    EXPECT_EQ(keychain->session().has_value(), c.keychain_refuses);
    EXPECT_TRUE(std::filesystem::exists(file() / "kept"));
  }
}

// The limit must hold before either place is tried: a 50 MiB token may not reach the keychain, nor
// slip into the file by way of the fallback.
TEST_F(SessionStoreTest, ASessionRecordBeyondASaneSizeIsRefused) {
  std::string big(50 * 1024 * 1024, 't');
  auto e = error_of(call(env, "save_session",
                         R"({"api_token":")" + big + R"(","user_id":"u","username":"n","tier":"free"})"));
  EXPECT_EQ(e["code"], "invalid_input");
  EXPECT_EQ(e["message"], "Invalid input: the session record is larger than 16 KiB");
  EXPECT_FALSE(keychain->session());
  EXPECT_FALSE(std::filesystem::exists(file()));
  // 8192 bytes of token plus the short remaining fields stay well below 16 KiB (16384 bytes), so
  // the limit does not hit a merely long token.
  std::string fits(8 * 1024, 't');
  EXPECT_TRUE(call(env, "save_session", R"({"api_token":")" + fits + R"(","user_id":"u","username":"n","tier":"f"})").ok());
}

TEST_F(SessionStoreTest, ClearRemovesBothPlacesAndNeverFailsOnWhatIsMissing) {
  keychain->set_session(R"({"api_token":"t"})");
  write_file(R"({"api_token":"f"})");
  Answer a = call(env, "clear_session");
  EXPECT_EQ(a.text, "null");
  EXPECT_FALSE(keychain->session());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(call(env, "get_session").text, "null");
  // The second call finds nothing to remove and still succeeds, so clearing may be repeated
  // freely.
  EXPECT_EQ(call(env, "clear_session").text, "null");

  // A RefusingKeychain does not make clearing fail. That differs from a MemoryKeychain with
  // refuse_removes set, whose failed delete of a stored item is reported.
  env.keychain = std::make_shared<testing::RefusingKeychain>();
  EXPECT_EQ(call(env, "clear_session").text, "null");

  env.keychain = keychain;
  keychain->set_session("{}");
  // Without a folder the file cannot be checked or removed, so that half is reported while the
  // keychain item still goes.
  env.config_dir.reset();
  EXPECT_EQ(error_of(call(env, "clear_session"))["message"],
            "Could not remove the session file (session.json): No config dir");
  EXPECT_FALSE(keychain->session());
}

// ---- Sign-in commands against the fake service ----------------------------

class SignInTest : public SessionStoreTest {
 protected:
  // The order matters: the base fixture installs the keychain, and the service has to be running
  // before its URL is read.
  void SetUp() override {
    SessionStoreTest::SetUp();
    service.start();
    // The URL is captured by value. Every other variable reads as unset, so settings of the
    // machine running the tests cannot change a result.
    env.getenv = [url = service.url()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "ZORV_WORKER_URL") return url;
      return std::nullopt;
    };
  }

  // Leaving out hash gives the digest the accounts are created with; a wrong or malformed one is
  // passed in explicitly.
  std::string credentials(const std::string& user, const std::string& hash = kHash) {
    return json::dump(json::Json{{"username", user}, {"password_hash", hash}});
  }

  FakeService service;
};

TEST_F(SignInTest, RegisterCreatesTheAccountAndStoresNothing) {
  // A session that is already stored serves two checks below: register must not send its token,
  // and must not overwrite it.
  keychain->set_session(R"({"api_token":"someone-else"})");
  Answer a = call(env, "register", credentials("alice"));
  ASSERT_TRUE(a.ok()) << a.text;
  auto v = a.value();
  // Key order is part of the answer, so it is checked on the raw text: user_id first, limits right
  // after token_expires_in, price last.
  EXPECT_TRUE(a.text.starts_with(R"({"user_id":")")) << a.text;
  EXPECT_NE(a.text.find(R"(,"token_expires_in":2592000,"limits":{)"), std::string::npos) << a.text;
  EXPECT_TRUE(a.text.ends_with(R"(},"price":"0"})")) << a.text;
  EXPECT_EQ(v["limits"], (json::Json{{"devices", 0}, {"requests_per_day", 200}, {"secrets", 10}, {"tokens", 2}}));
  EXPECT_EQ(v["username"], "alice");
  EXPECT_EQ(v["tier"], "free");

  auto r = service.last_request();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->target, "/_wallet/register");
  EXPECT_EQ(r->body, R"({"username":"alice","password_hash":")" + kHash + R"("})");
  EXPECT_EQ(r->header("Content-Type"), "application/json");
  EXPECT_FALSE(r->header("X-ZoRV-Token"));
  EXPECT_EQ(keychain->session(), R"({"api_token":"someone-else"})");
  EXPECT_FALSE(std::filesystem::exists(file()));

  // The new token works for authenticated calls.
  keychain->set_session(json::dump(json::Json{{"api_token", v["api_token"]}}));
  EXPECT_TRUE(call(env, "rotate_token").ok());
}

TEST_F(SignInTest, LoginAnswersTheRecordWithoutExtraFields) {
  service.create_user("alice", kHash, "pro");
  Answer a = call(env, "login", credentials("alice"));
  ASSERT_TRUE(a.ok()) << a.text;
  auto v = a.value();
  // Only the generated id and token are taken from the answer and the rest is spelled out. An
  // extra field such as mfa_required, expected only when the service sends it, would break the
  // equality.
  EXPECT_EQ(a.text, R"({"user_id":")" + v["user_id"].get<std::string>() + R"(","username":"alice","tier":"pro","api_token":")" +
                        v["api_token"].get<std::string>() + R"(","token_expires_in":2592000})");
  EXPECT_EQ(service.last_request()->body, R"({"username":"alice","password_hash":")" + kHash + R"("})");
  EXPECT_FALSE(service.last_request()->header("X-ZoRV-Token"));
  EXPECT_FALSE(keychain->session());
}

TEST_F(SignInTest, LoginOfATwoFactorAccountSaysSo) {
  service.create_user("alice", kHash);
  {
    // The service works on the same state, so the change is made under its mutex. The inner block
    // releases the lock before the login request is sent.
    std::lock_guard lock(service.state().mutex);
    service.state().account.mfa[service.state().auth.user_id_by_name.at("alice")].enabled = true;
  }
  Answer a = call(env, "login", credentials("alice"));
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_TRUE(a.text.ends_with(R"(,"token_expires_in":2592000,"mfa_required":true})")) << a.text;
}

// A well-formed but wrong digest and an unknown user get the same message, so the answer does not
// tell which of the two was wrong. A malformed digest and an empty name come back as records with
// a code, unlike missing or non-text arguments, which are rejected as plain text.
TEST_F(SignInTest, SignInFailuresCarryTheServiceMessage) {
  service.create_user("alice", kHash);
  keychain->set_session(R"({"api_token":"kept"})");
  struct Case {
    const char* command;
    std::string args;
    std::string message;
  } cases[] = {
      {"login", credentials("alice", std::string(64, '0')), "Invalid username or password"},
      {"login", credentials("nobody"), "Invalid username or password"},
      {"register", credentials("alice"), "Username already taken"},
      {"register", credentials("bob", "not-a-digest"), "password_hash must be 64 lower-case hexadecimal digits"},
      {"register", credentials(""), "Username must be 1 to 64 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto e = error_of(call(env, c.command, c.args));
    EXPECT_EQ(e["code"], "unknown");
    EXPECT_EQ(e["message"], c.message);
    EXPECT_EQ(e["fix_command"], nullptr);
  }
  // A failed sign-in must not cost the user the session already stored.
  EXPECT_EQ(keychain->session(), R"({"api_token":"kept"})");
}

TEST_F(SignInTest, SignInArgumentsAreCheckedBeforeAnyRequest) {
  struct Case {
    const char* command;
    std::string args;
    std::string names;
  } cases[] = {
      {"login", R"({"username":"alice"})", "password_hash"},
      {"login", R"({"password_hash":"x"})", "username"},
      {"register", R"({"username":5,"password_hash":"x"})", "username"},
      {"register", R"({"username":"a","password_hash":null})", "password_hash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Answer a = call(env, c.command, c.args);
    EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
    EXPECT_NE(a.text.find("`" + c.names + "`"), std::string::npos) << a.text;
  }
  // Empty after every case, so the arguments are checked before the service is contacted, not
  // after it has answered.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignInTest, AnswersThatDoNotFitTheRecordAreParseErrors) {
  // Valid except for the missing token_expires_in, so each case shows what its own additions do.
  const std::string base = R"("user_id":"u","username":"a","tier":"free","api_token":"t")";
  // Known fields are strict: a missing or negative lifetime, one given as text, or a repeated tier
  // is a parse error. mfa_required may be missing or null, and both leave it out of the answer,
  // while false is kept. For register, limits must be present but may be null, and its keys are
  // sorted: {"b":1,"a":[2]} becomes {"a":[2],"b":1}. Fields arriving in another order are put back
  // into the record's order.
  struct Case {
    const char* command;
    std::string body;
    std::string expected;  // the answer, or "" for a parse error
  } cases[] = {
      {"login", "{" + base + R"(,"token_expires_in":60,"mfa_required":false})",
       "{" + base + R"(,"token_expires_in":60,"mfa_required":false})"},
      {"login", "{" + base + R"(,"mfa_required":true,"token_expires_in":60})",
       "{" + base + R"(,"token_expires_in":60,"mfa_required":true})"},
      {"login", "{" + base + R"(,"token_expires_in":60,"mfa_required":null})", "{" + base + R"(,"token_expires_in":60})"},
      {"login", "{" + base + "}", ""},
      {"login", "{" + base + R"(,"token_expires_in":"60"})", ""},
      {"login", "{" + base + R"(,"token_expires_in":-60})", ""},
      {"login", "{" + base + R"(,"token_expires_in":60,"mfa_required":"yes"})", ""},
      {"login", "{" + base + R"(,"token_expires_in":60,"tier":"pro"})", ""},
      {"register", "{" + base + R"(,"token_expires_in":60,"limits":null,"price":"0"})",
       "{" + base + R"(,"token_expires_in":60,"limits":null,"price":"0"})"},
      {"register", "{" + base + R"(,"price":"0","limits":{"b":1,"a":[2]},"token_expires_in":60})",
       "{" + base + R"(,"token_expires_in":60,"limits":{"a":[2],"b":1},"price":"0"})"},
      {"register", "{" + base + R"(,"token_expires_in":60,"limits":{}})", ""},
      {"register", "{" + base + R"(,"token_expires_in":60,"price":"0"})", ""},
      {"register", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    // Status 200 keeps the error handling for failed requests out of play, so a rejection can only
    // come from reading the body.
    service.fail("POST", std::string("/_wallet/") + c.command, Canned{200, c.body}, 1);
    Answer a = call(env, c.command, credentials("alice"));
    if (c.expected.empty()) {
      auto e = error_of(a);
      EXPECT_EQ(e["code"], "unknown");
      EXPECT_TRUE(e["message"].get<std::string>().starts_with("Parse error: ")) << a.text;
    } else {
      ASSERT_TRUE(a.ok()) << a.text;
      EXPECT_EQ(a.text, c.expected);
    }
  }
}

TEST_F(SignInTest, RotateTokenReplacesTheStoredToken) {
  std::string old_token = service.create_user("alice", kHash);
  keychain->set_session(json::dump(json::Json{{"api_token", old_token}, {"username", "alice"}}));
  Answer a = call(env, "rotate_token");
  ASSERT_TRUE(a.ok()) << a.text;
  auto v = a.value();
  // Like the other sign-in answers, this is matched as whole text, so both an added field and a
  // changed order would show.
  EXPECT_EQ(a.text, R"({"api_token":")" + v["api_token"].get<std::string>() +
                        R"(","token_expires_in":2592000,"previous_token_revoked":true})");
  EXPECT_NE(v["api_token"], old_token);
  auto r = service.last_request();
  EXPECT_EQ(r->target, "/_wallet/rotate-token");
  EXPECT_EQ(r->header("X-ZoRV-Token"), old_token);
  EXPECT_EQ(r->body, "{}");
  EXPECT_EQ(r->header("Content-Type"), "application/json");
  // It stores nothing, so the stored token is now the revoked one.
  EXPECT_EQ(json::Json::parse(*keychain->session())["api_token"], old_token);
  // The service revoked the token during the first call, so sending the stored one again fails
  // there. The caller has to save the new token itself.
  auto e = error_of(call(env, "rotate_token"));
  EXPECT_EQ(e["message"], "Authentication failed: Invalid or missing API token");
}

TEST_F(SignInTest, RotateTokenWithoutASessionSendsNothing) {
  auto e = error_of(call(env, "rotate_token"));
  EXPECT_EQ(e["code"], "unknown");
  EXPECT_EQ(e["message"], "Not logged in. Please login or register first.");
  // The missing token is noticed on the client side, before a request goes out.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignInTest, ServiceOutagesReachTheCaller) {
  keychain->set_session(R"({"api_token":"t"})");
  // For 503, 429 and a 401 without a body the client supplies its own wording; other statuses,
  // such as 502, show the number and the body. A 401 that does carry a message is reported with
  // that message instead.
  struct Case {
    const char* command;
    Canned answer;
    std::string message;
  } cases[] = {
      {"login", Canned::bare(503), "Service temporarily unavailable."},
      {"register", Canned::bare(429), "Rate limited. Try again shortly."},
      {"rotate_token", Canned::bare(401), "Authentication failed. Try: zorv cloud enable"},
      {"login", Canned{502, "<html>Bad Gateway</html>", "text/html"}, "API error 502: <html>Bad Gateway</html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The route is spelled with a hyphen while the command has an underscore, so it cannot be
    // built from the name as the others are.
    std::string path = std::string(c.command) == "rotate_token" ? "/_wallet/rotate-token" : std::string("/_wallet/") + c.command;
    service.fail("POST", path, c.answer, 1);
    // rotate_token is handed the credentials too; it needs no arguments and is not disturbed by
    // them.
    EXPECT_EQ(error_of(call(env, c.command, credentials("alice")))["message"], c.message);
  }
  // With the service stopped there is no HTTP status at all, which is a different kind of failure
  // from the planted answers above.
  service.stop();
  auto e = error_of(call(env, "login", credentials("alice")));
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("Network error: ")) << e;
}

TEST_F(SignInTest, SessionSavedAfterSignInIsUsedByLaterCalls) {
  ASSERT_TRUE(call(env, "register", credentials("alice")).ok());
  auto login = call(env, "login", credentials("alice")).value();
  // Uses the token from login and not the one register issued, so the header check at the end
  // shows which session was used.
  json::Json session = {{"api_token", login["api_token"]}, {"user_id", login["user_id"]},
                        {"username", login["username"]}, {"tier", login["tier"]}, {"token_obtained_at", 1700000000000}};
  ASSERT_TRUE(call(env, "save_session", json::dump(session)).ok());
  // Compared as values rather than text, because storing the record sorts its keys.
  EXPECT_EQ(call(env, "get_session").value(), session);
  ASSERT_TRUE(call(env, "rotate_token").ok());
  // rotate_token is given no token here, so the header proves that it was read from the saved
  // session.
  EXPECT_EQ(service.last_request()->header("X-ZoRV-Token"), login["api_token"]);
}

}  // namespace
}  // namespace zorv
