// migrate_credentials and get_zorv_keys through the real command table
// against the fake service: what reaches the wallet, what the .env files and
// their backups hold afterwards, and the keys cache.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "commands/scanner_keys.h"
#include "commands/scanner_migrate.h"
#include "commands/scanner_walk.h"
#include "fake_service/fake_service.h"
#include "lib/atomic_file.h"
#include "support/as_nobody.h"
#include "support/call.h"

namespace zorv {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::call;

constexpr const char* kOpenAi = "sk-abcdefghijklmnopqrstuvwx";
constexpr const char* kStripe = "sk_live_ABCDEFGHIJKLMNOPQRSTUVWX";

json::Json request(const fs::path& file, const std::string& key, const std::string& ref) {
  return {{"file_path", file.string()},
          {"env_key", key},
          {"ref_name", ref},
          {"provider", "openai"},
          {"upstream_url", "https://api.openai.com/v1"},
          {"inject_method", "bearer"}};
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    env.getenv = [url = service.url()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "ZORV_WORKER_URL") return url;
      return std::nullopt;
    };
    sign_in();
  }

  void sign_in() {
    token = service.create_user("alice", std::string(64, 'a'));
    fs::create_directories(*env.config_dir);
    std::ofstream(*env.config_dir / "session.json") << json::Json{{"api_token", token}}.dump();
  }
  void sign_out() { fs::remove(*env.config_dir / "session.json"); }

  fs::path put(const std::string& relative, const std::string& content, mode_t mode = 0640) {
    fs::path p = project() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    ::chmod(p.c_str(), mode);
    return p;
  }
  fs::path project() const { return dir.path() / "project"; }
  static std::string read(const fs::path& p) { return read_regular_file(p).value_or("<missing>"); }

  Answer migrate(const std::vector<json::Json>& requests) {
    json::Json args = json::Json::object();
    args["requests"] = requests;
    return call(env, "migrate_credentials", args.dump());
  }
  json::Json migrate_ok(const std::vector<json::Json>& requests) {
    Answer a = migrate(requests);
    EXPECT_TRUE(a.ok()) << a.text;
    return a.ok() ? a.value() : json::Json();
  }

  // Every file in the project whose name holds ".zorv_backup_".
  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(project()))
      if (e.path().filename().string().find(".zorv_backup_") != std::string::npos) out.push_back(e.path());
    std::ranges::sort(out);
    return out;
  }
  std::vector<fs::path> files_in(const fs::path& folder) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
  }
  fs::path cache_file() const { return *env.data_dir / "zorv_keys.json"; }
  std::size_t adds() const {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.path == "/_wallet/add";
    return n;
  }
  void answer_add_with(const std::string& zorvw_token, int times = 1) {
    service.fail("POST", "/_wallet/add", fake::Canned{200, json::Json{{"zorvw_token", zorvw_token}}.dump()}, times);
  }

  testing::TempDir dir;
  Environment env = testing::test_environment(dir.path());
  fake::FakeService service;
  std::string token;
};

TEST_F(MigrateTest, EmptyListDoesNothing) {
  json::Json r = migrate_ok({});
  EXPECT_EQ(r.dump(), R"({"failed":[],"migrated":[],"total":0})");
  EXPECT_EQ(migrate({}).text, R"({"migrated":[],"failed":[],"total":0})");
  EXPECT_EQ(adds(), 0u);
  EXPECT_FALSE(fs::exists(*env.data_dir));
}

TEST_F(MigrateTest, RewritesEveryLineOfTheKeyAndKeepsTheOthersByteForByte) {
  std::string original = std::string("# top\r\nexport OPENAI_API_KEY=") + kOpenAi + " # main\nOTHER=1\n\n" +
                         "  OPENAI_API_KEY = '" + kOpenAi + "'\nNAME=caf\xc3\xa9 # x\nLAST=x";
  fs::path file = put(".env", original, 0640);

  Answer a = migrate({request(file, "OPENAI_API_KEY", "openai_api_key")});
  EXPECT_TRUE(a.value()["failed"].empty()) << a.text;
  ASSERT_TRUE(a.ok()) << a.text;

  auto sent = service.last_request();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->path, "/_wallet/add");
  EXPECT_EQ(sent->header("X-ZoRV-Token"), token);
  EXPECT_EQ(sent->body, std::string(R"({"inject_method":"bearer","provider":"openai","ref_name":"openai_api_key",)") +
                            R"("secret_value":")" + kOpenAi + R"(","upstream_url":"https://api.openai.com/v1"})");

  std::string wallet_key = a.value()["migrated"][0]["zorvw_token"];
  EXPECT_TRUE(wallet_key.starts_with("zorvw_"));
  fs::path backup = project() / ".env.zorv_backup_1700000000";
  EXPECT_EQ(a.text, R"({"migrated":[{"env_key":"OPENAI_API_KEY","ref_name":"openai_api_key","zorvw_token":")" +
                        wallet_key + R"(","file_updated":true,"backup_path":")" + backup.string() +
                        R"("}],"failed":[],"total":1})");

  EXPECT_EQ(read(file), "# top\nexport OPENAI_API_KEY=" + wallet_key + "\nOTHER=1\n\n  OPENAI_API_KEY =" + wallet_key +
                            "\nNAME=caf\xc3\xa9 # x\nLAST=x\n");
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(backups(), std::vector<fs::path>{backup});
  EXPECT_EQ(read(backup), original);
  EXPECT_EQ(mode_of(backup), 0600u);

  EXPECT_EQ(mode_of(cache_file()), 0600u);
  EXPECT_EQ(read(cache_file()), "{\n  \"openai_api_key\": {\n    \"zorvw_key\": \"" + wallet_key +
                                    "\",\n    \"env_key\": \"OPENAI_API_KEY\",\n    \"file_path\": \"" +
                                    backup.string() + "\",\n    \"created_at\": \"1700000000s\"\n  }\n}");
  Answer keys = call(env, "get_zorv_keys");
  EXPECT_EQ(keys.text, R"({"openai_api_key":{"zorvw_key":")" + wallet_key +
                           R"(","env_key":"OPENAI_API_KEY","file_path":")" + backup.string() +
                           R"(","created_at":"1700000000s"}})");
}

TEST_F(MigrateTest, RequestsOnOneFileShareOneBackupAndBuildOnEachOther) {
  std::string original = std::string("OPENAI_API_KEY=") + kOpenAi + "\nSTRIPE_KEY=" + kStripe + "\n";
  fs::path file = put(".env.local", original);
  json::Json r = migrate_ok({request(file, "OPENAI_API_KEY", "openai"), request(file, "STRIPE_KEY", "stripe")});
  ASSERT_EQ(r["migrated"].size(), 2u);
  EXPECT_EQ(r["migrated"][0]["backup_path"], r["migrated"][1]["backup_path"]);
  EXPECT_EQ(read(file), "OPENAI_API_KEY=" + r["migrated"][0]["zorvw_token"].get<std::string>() +
                            "\nSTRIPE_KEY=" + r["migrated"][1]["zorvw_token"].get<std::string>() + "\n");
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read(backups()[0]), original);
  EXPECT_EQ(json::Json::parse(service.last_request()->body)["secret_value"], kStripe);
}

TEST_F(MigrateTest, BackupsNeverOverwriteAnExistingFile) {
  fs::path file = put(".env", std::string("A_KEY=first-secret-1\nB_KEY=second-secret\n"));
  put(".env.zorv_backup_1700000000", "the user's own file");
  json::Json r1 = migrate_ok({request(file, "A_KEY", "a")});
  json::Json r2 = migrate_ok({request(file, "B_KEY", "b")});  // same second
  EXPECT_EQ(r1["migrated"][0]["backup_path"], (project() / ".env.zorv_backup_1700000000.1").string());
  EXPECT_EQ(r2["migrated"][0]["backup_path"], (project() / ".env.zorv_backup_1700000000.2").string());
  EXPECT_EQ(read(project() / ".env.zorv_backup_1700000000"), "the user's own file");
  EXPECT_EQ(read(project() / ".env.zorv_backup_1700000000.1"), "A_KEY=first-secret-1\nB_KEY=second-secret\n");
  EXPECT_TRUE(read(project() / ".env.zorv_backup_1700000000.2").starts_with("A_KEY=zorvw_"));
}

TEST_F(MigrateTest, BackupThatCannotBeMadeStopsTheRequestBeforeTheAdd) {
  fs::path file = put(".env", "API_KEY=secret-value-1\n");
  put(".env.zorv_backup_1700000000", "taken");
  for (int n = 1; n < 1000; ++n) put(".env.zorv_backup_1700000000." + std::to_string(n), "taken");
  json::Json r = migrate_ok({request(file, "API_KEY", "ref")});
  ASSERT_EQ(r["failed"].size(), 1u);
  EXPECT_EQ(r["failed"][0]["error"], "Backup failed: I/O error: Failed to create backup: File exists (os error 17)");
  EXPECT_EQ(read(file), "API_KEY=secret-value-1\n");
  EXPECT_EQ(adds(), 0u);

  auto missing = scanner::write_backup(env, project() / "gone" / ".env", "API_KEY=secret-value-1\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "I/O error: Failed to create backup: No such file or directory (os error 2)");
}

TEST_F(MigrateTest, ClockBeforeTheEpochNamesTheBackupZero) {
  env.unix_seconds = [] { return std::int64_t{-5}; };
  fs::path file = put(".env", "A_KEY=first-secret-1\n");
  json::Json r = migrate_ok({request(file, "A_KEY", "a")});
  EXPECT_EQ(r["migrated"][0]["backup_path"], (project() / ".env.zorv_backup_0").string());
}

TEST_F(MigrateTest, FailedAddLeavesItsFileUntouchedAndTheBatchGoesOn) {
  struct Case {
    const char* name;
    fake::Canned answer;
    std::string error;
  } cases[] = {
      {"problem", fake::Canned::problem(403, "https://zorv.dev/errors/tier_not_allowed", "Free plan limit"),
       "Cloud API error: Tier not allowed: Free plan limit"},
      {"bare 500", fake::Canned::bare(500), "Cloud API error: API error 500: "},
      {"bare 401", fake::Canned::bare(401), "Cloud API error: Authentication failed. Try: zorv cloud enable"},
      {"no key in the answer", fake::Canned{200, R"({"ref_name":"x"})"}, "Cloud API error: Parse error: "},
      {"empty 2xx answer", fake::Canned{204, ""}, "Cloud API error: Parse error: "},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = "r" + std::to_string(round++);
    std::string failing = "API_KEY=failing-secret-1\n";
    fs::path f1 = put(folder + "/.env", failing);
    fs::path f2 = put(folder + "/.env.local", "API_KEY=working-secret-2\n");
    service.fail("POST", "/_wallet/add", c.answer, 1);
    json::Json r = migrate_ok({request(f1, "API_KEY", "bad_" + folder), request(f2, "API_KEY", "good_" + folder)});
    ASSERT_EQ(r["failed"].size(), 1u);
    EXPECT_EQ(r["failed"][0]["env_key"], "API_KEY");
    EXPECT_EQ(r["failed"][0]["ref_name"], "bad_" + folder);
    EXPECT_TRUE(r["failed"][0]["error"].get<std::string>().starts_with(c.error)) << r["failed"][0]["error"];
    EXPECT_EQ(r["migrated"].size(), 1u);
    EXPECT_EQ(r["total"], 2);
    EXPECT_EQ(read(f1), failing);
    EXPECT_TRUE(fs::exists(project() / folder / ".env.zorv_backup_1700000000"));  // the backup stays
    auto keys = scanner::load_keys_cache(env);
    EXPECT_FALSE(keys.contains("bad_" + folder));
    EXPECT_TRUE(keys.contains("good_" + folder));
  }
}

TEST_F(MigrateTest, WithoutASessionEveryAddFailsAndNoCacheIsWritten) {
  sign_out();
  fs::path f1 = put(".env", "API_KEY=secret-one-1\n");
  fs::path f2 = put("web/.env", "API_KEY=secret-two-2\n");
  json::Json r = migrate_ok({request(f1, "API_KEY", "a"), request(f2, "API_KEY", "b")});
  ASSERT_EQ(r["failed"].size(), 2u);
  for (const auto& f : r["failed"])
    EXPECT_EQ(f["error"], "Cloud API error: Not logged in. Please login or register first.");
  EXPECT_EQ(backups().size(), 2u);
  EXPECT_FALSE(fs::exists(cache_file()));
  EXPECT_EQ(adds(), 0u);
}

TEST_F(MigrateTest, RequestsThatCannotStartChangeNothing) {
  fs::path file = put(".env", "# API_KEY=commented\nEMPTY=\nQUOTED=\"\"\nAPI_KEY=real-secret-1\nBAD=\"unclosed\n");
  fs::path latin1 = put(".env.latin1", "API_KEY=caf\xe9\n");
  fs::create_directories(project() / "folder" / ".env");
  put("config.env", "API_KEY=real-secret-1\n");
  fs::create_directory_symlink("folder", project() / ".env.dirlink");
  fs::create_symlink("/dev/zero", project() / ".env.zero");
  fs::create_symlink("nowhere", project() / ".env.broken");
  ASSERT_EQ(::mkfifo((project() / ".env.fifo").c_str(), 0600), 0);
  fs::create_symlink(".env.fifo", project() / ".env.fifolink");
  put(".env.multi", "API_KEY=one-secret-1\nAPI_KEY=two-secret-2\n");
  std::string controls = "TAB=a\tb\nNEL=a\u0085b\nLONE=a\rb\n";
  controls += std::string("DEL=a\x7f", 6) + "b\n" + std::string("NUL=a\0b\n", 8);
  put(".env.ctl", controls);
  put(".env.quote", "Q1=\"a\" trailing\nQ2='abc\n");
  put(".env.cached", "K=zorvw_cached_key\n");
  put(".env.uncached", "K=zorvw_k_1\n");
  fs::path hard = put(".env.hard", "API_KEY=real-secret-1\n");
  fs::create_hard_link(hard, project() / "hard-copy");
  fs::resize_file(put(".env.big", ""), scanner::kMaxEnvFileBytes + 1);
  fs::create_directories(*env.data_dir);
  std::ofstream(cache_file())
      << R"({"cached":{"zorvw_key":"zorvw_cached_key","env_key":"K","file_path":"/x","created_at":"1s"}})";
  auto p = [&](const std::string& rel) { return project() / rel; };
  auto not_regular = [&](const std::string& rel) { return "Not a regular .env file: " + p(rel).string(); };
  std::string unclosed = "' has a quote that is never closed: close it on the same line, or move this value by hand";
  std::string control =
      "' holds a control character (a tab, a carriage return or similar): remove it, or move this value by hand";

  struct Case {
    fs::path file;
    std::string key;
    std::string error;
  } cases[] = {
      {p("missing/.env"), "API_KEY", "Cannot read file: No such file or directory (os error 2)"},
      {latin1, "API_KEY", "Cannot read file: stream did not contain valid UTF-8"},
      {p(".env.big"), "API_KEY", "Cannot read file: the file is larger than 16 MiB"},
      {file, "api_key", "Key 'api_key' not found in file"},
      {file, "EMPTY", "Key 'EMPTY' not found in file"},
      {file, "QUOTED", "Key 'QUOTED' not found in file"},
      {file, "# API_KEY", "Key '# API_KEY' not found in file"},
      {p("folder/.env"), "API_KEY", not_regular("folder/.env")},
      {p("config.env"), "API_KEY", not_regular("config.env")},
      {p(".env.fifo"), "API_KEY", not_regular(".env.fifo")},
      {p(".env.dirlink"), "API_KEY", not_regular(".env.dirlink") + " is a link to a folder"},
      {p(".env.zero"), "API_KEY", not_regular(".env.zero") + " is a link to a device"},
      {p(".env.fifolink"), "API_KEY", not_regular(".env.fifolink") + " is a link to a FIFO"},
      {p(".env.broken"), "API_KEY",
       not_regular(".env.broken") + " is a link that leads nowhere (No such file or directory (os error 2))"},
      {fs::path(file.string() + std::string("\0.local", 7)), "API_KEY",
       "Not a regular .env file: the path holds a NUL"},
      {p(".env.local") += std::string("\0", 1), "API_KEY", "Not a regular .env file: the path holds a NUL"},
      {p(".env.multi"), "API_KEY",
       "Key 'API_KEY' has different values on several lines: keep one value for it in the file"},
      {p(".env.ctl"), "TAB", "Value of 'TAB" + control},
      {p(".env.ctl"), "DEL", "Value of 'DEL" + control},
      {p(".env.ctl"), "NEL", "Value of 'NEL" + control},
      {p(".env.ctl"), "NUL", "Value of 'NUL" + control},
      {p(".env.ctl"), "LONE", "Value of 'LONE" + control},
      {p(".env.quote"), "Q1", "Value of 'Q1' has text after its closing quote: remove it or start it with \" #\""},
      {p(".env.quote"), "Q2", "Value of 'Q2" + unclosed},
      {p(".env"), "BAD", "Value of 'BAD" + unclosed},
      {p(".env.cached"), "K", "Value of 'K' is already a wallet key"},
      {p(".env.uncached"), "K", "Value of 'K' is already a wallet key"},
      {hard, "API_KEY",
       "Cannot rewrite " + hard.string() + ": it has 2 hard links, and a rewrite would split them apart"},
  };
  put(".env.local", "API_KEY=real-secret-1\n");
  std::map<fs::path, std::string> before;
  for (const auto& e : fs::directory_iterator(project()))
    if (e.is_regular_file() && !e.is_symlink() && e.path() != p(".env.big")) before[e.path()] = read(e.path());
  std::string cache_before = read(cache_file());

  std::vector<json::Json> requests;
  for (const auto& c : cases) {
    json::Json r = request(c.file, c.key, "ref");
    r["file_path"] = c.file.string();  // the NUL stays in the text
    requests.push_back(r);
  }
  json::Json r = migrate_ok(requests);
  ASSERT_EQ(r["failed"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].key + " in " + cases[i].file.string());
    EXPECT_EQ(r["failed"][i]["error"], cases[i].error);
  }
  EXPECT_EQ(adds(), 0u);
  EXPECT_TRUE(backups().empty());
  for (const auto& [path, content] : before) EXPECT_EQ(read(path), content) << path;
  EXPECT_TRUE(fs::is_symlink(p(".env.zero")));
  EXPECT_EQ(read(cache_file()), cache_before);
}

TEST_F(MigrateTest, RealEnvShapesMigrate) {
  fs::path file = put(".env",
                      "QUOTED_KEY=\"quoted-secret-1\" # the main one\n"
                      "BLANKED=blanked-secret-1\nexport BLANKED=\nBLANKED=\"\"\n"
                      "export #FOO=hash-secret-1\n#FOO=a comment that stays\n");
  answer_add_with("zorvw_q");
  answer_add_with("zorvw_b");
  answer_add_with("zorvw_h");
  json::Json r = migrate_ok(
      {request(file, "QUOTED_KEY", "q"), request(file, "BLANKED", "b"), request(file, "#FOO", "h")});
  ASSERT_EQ(r["migrated"].size(), 3u) << r.dump();
  std::vector<std::string> secrets;
  for (const auto& sent : service.requests())
    if (sent.path == "/_wallet/add") secrets.push_back(json::Json::parse(sent.body)["secret_value"]);
  EXPECT_EQ(secrets, (std::vector<std::string>{"quoted-secret-1", "blanked-secret-1", "hash-secret-1"}));
  EXPECT_EQ(read(file),
            "QUOTED_KEY=zorvw_q\nBLANKED=zorvw_b\nexport BLANKED=zorvw_b\nBLANKED=zorvw_b\n"
            "export #FOO=zorvw_h\n#FOO=a comment that stays\n");
}

TEST_F(MigrateTest, AValueThatLooksLikeAWalletKeyIsNeverSentAsASecret) {
  // As after a crash between the file's rename and the cache's save: the
  // file holds wallet keys that no cache knows.
  fs::path file = put(".env", "A_KEY=zorvw_k_1\nB_KEY=zorvw_k_17\nC_KEY=real-secret-1\n");
  json::Json r = migrate_ok({request(file, "A_KEY", "a"), request(file, "B_KEY", "b"), request(file, "C_KEY", "c")});
  ASSERT_EQ(r["failed"].size(), 2u);
  EXPECT_EQ(r["failed"][0]["error"], "Value of 'A_KEY' is already a wallet key");
  EXPECT_EQ(r["failed"][1]["error"], "Value of 'B_KEY' is already a wallet key");
  EXPECT_EQ(r["migrated"].size(), 1u);
  EXPECT_EQ(adds(), 1u);
}

TEST_F(MigrateTest, TheCacheIsSavedAfterEachRequest) {
  fs::path a = put("a/.env", "API_KEY=secret-value-1\n");
  fs::path b = put("b/.env", "API_KEY=secret-value-2\n");
  answer_add_with("zorvw_first");
  answer_add_with("zorvw_second");
  pid_t pid = ::fork();
  if (pid == 0) {
    scanner::MigrateHooks hooks;
    hooks.before_replace = [&](const fs::path& p) {
      if (p == b) ::_exit(9);  // killed in the middle of the batch
    };
    scanner::migrate_credentials(
        env, {{a.string(), "API_KEY", "a", "p", "", "bearer"}, {b.string(), "API_KEY", "b", "p", "", "bearer"}}, hooks);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  EXPECT_EQ(read(a), "API_KEY=zorvw_first\n");
  EXPECT_EQ(read(b), "API_KEY=secret-value-2\n");
  auto keys = scanner::load_keys_cache(env);
  ASSERT_TRUE(keys.contains("a"));
  EXPECT_EQ(keys["a"].zorvw_key, "zorvw_first");
  EXPECT_FALSE(keys.contains("b"));
}

TEST_F(MigrateTest, SameKeyTwiceInOneCallIsRefusedTheSecondTime) {
  fs::path file = put(".env", std::string("OPENAI_API_KEY=") + kOpenAi + "\n");
  json::Json r = migrate_ok({request(file, "OPENAI_API_KEY", "one"), request(file, "OPENAI_API_KEY", "two")});
  ASSERT_EQ(r["migrated"].size(), 1u);
  ASSERT_EQ(r["failed"].size(), 1u);
  EXPECT_EQ(r["failed"][0]["error"], "Value of 'OPENAI_API_KEY' is already a wallet key");
  EXPECT_EQ(adds(), 1u);  // the wallet key never travels as a secret
  EXPECT_EQ(read(file), "OPENAI_API_KEY=" + r["migrated"][0]["zorvw_token"].get<std::string>() + "\n");
}

TEST_F(MigrateTest, AWalletKeyThatCannotStandInTheFileIsNotWritten) {
  for (std::string bad : {"", "zorvw_a b", "zorvw_\"q", "zorvw_'q", "zorvw_`q", "zorvw_\\q", "zorvw_#q",
                          "zorvw_\xc3\xa9", "zorvw_\tq", "zorvw_\nq", "zorvw_$(id)", "zorvw_a;b", "zorvw_a|b",
                          "zorvw_a&b", "zorvw_${HOME}", "zorvw_a*", "zorvw_a!b"}) {
    SCOPED_TRACE(bad);
    fs::path file = put(".env", "API_KEY=secret-value-1\n");
    answer_add_with(bad);
    json::Json r = migrate_ok({request(file, "API_KEY", "ref")});
    ASSERT_EQ(r["failed"].size(), 1u);
    EXPECT_EQ(r["failed"][0]["error"],
              "Added to wallet but failed to update file: the wallet key is not made of letters, digits and "
              ". _ ~ + / = -");
    EXPECT_EQ(read(file), "API_KEY=secret-value-1\n");
  }
  EXPECT_FALSE(fs::exists(cache_file()));
  fs::path file = put(".env", "API_KEY=secret-value-1\n");
  answer_add_with("zorvw_AZaz09._~+/=-");
  EXPECT_EQ(migrate_ok({request(file, "API_KEY", "ref")})["migrated"].size(), 1u);
  EXPECT_EQ(read(file), "API_KEY=zorvw_AZaz09._~+/=-\n");
}

TEST_F(MigrateTest, StopsWhenTheKeysLinesChangeDuringTheAdd) {
  fs::path file = put(".env", "API_KEY=secret-value-1\nOTHER=1\n");
  scanner::MigrateHooks hooks;
  hooks.after_add = [](const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "API_KEY=edited-elsewhere\nOTHER=1\n";
  };
  std::vector<scanner::MigrateRequest> requests{{file.string(), "API_KEY", "ref", "p", "", "bearer"}};
  auto result = scanner::migrate_credentials(env, requests, hooks);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].error,
            "Added to wallet but failed to update file: the key's lines changed while it was being added");
  EXPECT_EQ(read(file), "API_KEY=edited-elsewhere\nOTHER=1\n");
  EXPECT_EQ(read(project() / ".env.zorv_backup_1700000000"), "API_KEY=secret-value-1\nOTHER=1\n");
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(MigrateTest, KeepsOtherLinesEditedDuringTheAdd) {
  fs::path file = put(".env", "API_KEY=secret-value-1\nOTHER=1\n");
  scanner::MigrateHooks hooks;
  hooks.after_add = [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "ADDED=2\n"; };
  std::vector<scanner::MigrateRequest> requests{{file.string(), "API_KEY", "ref", "p", "", "bearer"}};
  auto result = scanner::migrate_credentials(env, requests, hooks);
  ASSERT_EQ(result.migrated.size(), 1u);
  EXPECT_EQ(read(file), "API_KEY=" + result.migrated[0].zorvw_token + "\nOTHER=1\nADDED=2\n");
}

// Runs one migration in a child process, whose crash or failure cannot take
// the test down, and returns how the child ended.
int migrate_in_child(const Environment& env, const fs::path& file, std::function<void()> before_replace) {
  pid_t pid = ::fork();
  if (pid == 0) {
    scanner::MigrateHooks hooks;
    hooks.before_replace = [&](const fs::path&) { before_replace(); };
    std::vector<scanner::MigrateRequest> requests{{file.string(), "API_KEY", "ref", "p", "", "bearer"}};
    auto result = scanner::migrate_credentials(env, requests, hooks);
    ::_exit(result.failed.size() == 1 &&
                    result.failed[0].error.starts_with("Added to wallet but failed to update file: File too large")
                ? 3
                : 4);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(MigrateTest, ACrashOrFailedWriteBeforeTheRenameLeavesTheFileWhole) {
  const std::string original = "API_KEY=secret-value-1\nOTHER=1\n";
  struct Case {
    const char* name;
    std::function<void()> act;
    int exit_code;
  } cases[] = {
      {"crash", [] { ::_exit(9); }, 9},
      {"disk refuses the write",
       [] {
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit limit{4, 4};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project());
    fs::path file = put(".env", original, 0640);
    answer_add_with("zorvw_child");
    EXPECT_EQ(migrate_in_child(env, file, c.act), c.exit_code);
    EXPECT_EQ(read(file), original);
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(files_in(project()), (std::vector<fs::path>{".env", ".env.zorv_backup_1700000000"}));
    EXPECT_EQ(read(project() / ".env.zorv_backup_1700000000"), original);
    EXPECT_EQ(mode_of(project() / ".env.zorv_backup_1700000000"), 0600u);
  }
}

TEST_F(MigrateTest, ALinkedEnvFileReplacesItsTargetAndStaysALink) {
  fs::path target = put("config/shared.env", "API_KEY=secret-value-1\n", 0640);
  fs::path link = project() / "app" / ".env";
  fs::create_directories(link.parent_path());
  fs::create_symlink("../config/shared.env", link);
  answer_add_with("zorvw_linked");
  json::Json r = migrate_ok({request(link, "API_KEY", "ref")});
  ASSERT_EQ(r["migrated"].size(), 1u) << r.dump();
  fs::path backup = project() / "config" / "shared.env.zorv_backup_1700000000";
  EXPECT_EQ(r["migrated"][0]["backup_path"], backup.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../config/shared.env");
  EXPECT_EQ(read(target), "API_KEY=zorvw_linked\n");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(read(backup), "API_KEY=secret-value-1\n");
}

TEST_F(MigrateTest, OwnerAndGroupOfTheFileAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another group needs root";
  fs::path file = put(".env", "API_KEY=secret-value-1\n", 0640);
  ASSERT_EQ(::chown(file.c_str(), 0, 4242), 0);  // as for a 0640 root:www-data file
  json::Json r = migrate_ok({request(file, "API_KEY", "ref")});
  ASSERT_EQ(r["migrated"].size(), 1u) << r.dump();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 4242u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// What an unprivileged user cannot rewrite is refused before the add, so
// no orphan reference is left in the wallet.
TEST_F(MigrateTest, WhatCannotBeRewrittenIsRefusedBeforeTheAdd) {
  uid_t uid;
  gid_t gid;
  if (!testing::AsNobody::find(uid, gid)) GTEST_SKIP() << "no user \"nobody\" to run the migration as";
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directories(project() / "own");
  ASSERT_EQ(::chown(project().c_str(), uid, gid), 0);
  ASSERT_EQ(::chown((project() / "own").c_str(), uid, gid), 0);
  fs::path read_only = put("own/.env", "API_KEY=secret-value-1\n", 0400);
  ASSERT_EQ(::chown(read_only.c_str(), uid, gid), 0);
  fs::path foreign_group = put("own/.env.local", "API_KEY=secret-value-1\n", 0660);
  ASSERT_EQ(::chown(foreign_group.c_str(), uid, ::geteuid() == 0 ? 0 : 4242), 0);
  fs::path closed_folder = put("closed/.env", "API_KEY=secret-value-1\n", 0666);
  std::vector<json::Json> requests = {request(read_only, "API_KEY", "a"), request(foreign_group, "API_KEY", "b"),
                                      request(closed_folder, "API_KEY", "c")};
  json::Json r;
  {
    testing::AsNobody nobody;
    ASSERT_TRUE(nobody.active());
    r = migrate_ok(requests);
  }
  ASSERT_EQ(r["failed"].size(), 3u) << r.dump();
  EXPECT_EQ(r["failed"][0]["error"], "Cannot write file: Permission denied (os error 13)");
  if (::geteuid() == 0) {
    EXPECT_EQ(r["failed"][1]["error"], "Cannot rewrite " + foreign_group.string() + ": its owner or group could not be kept");
  }
  EXPECT_EQ(r["failed"][2]["error"], "Cannot write file: Permission denied (os error 13)");
  EXPECT_EQ(adds(), 0u);
  EXPECT_TRUE(backups().empty());
}

TEST_F(MigrateTest, TheBackupHoldsExactlyTheBytesThatWereRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string error;
  } cases[] = {
      {"an edit after the read", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "LATER=1\n"; }, ""},
      {"swapped for a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         ::mkfifo(p.c_str(), 0600);
       },
       "Added to wallet but failed to update file: Not a regular .env file: "},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project());
    fs::path file = put(".env", "API_KEY=secret-value-1\n");
    scanner::MigrateHooks hooks;
    hooks.after_read = c.change;
    auto result = scanner::migrate_credentials(env, {{file.string(), "API_KEY", "ref" + std::to_string(round++), "p", "", "bearer"}}, hooks);
    EXPECT_EQ(read(project() / ".env.zorv_backup_1700000000"), "API_KEY=secret-value-1\n");
    if (c.error.empty()) {
      ASSERT_EQ(result.migrated.size(), 1u) << result.failed[0].error;
      EXPECT_EQ(read(file), "API_KEY=" + result.migrated[0].zorvw_token + "\nLATER=1\n");
    } else {
      ASSERT_EQ(result.failed.size(), 1u);
      EXPECT_EQ(result.failed[0].error, c.error + file.string());
    }
  }
}

TEST_F(MigrateTest, AnEditJustBeforeTheRenameIsNeverLost) {
  fs::path file = put(".env", "API_KEY=secret-value-1\nOTHER=1\n");
  scanner::MigrateHooks hooks;
  hooks.before_replace = [](const fs::path& p) { std::ofstream(p, std::ios::app) << "ADDED=2\n"; };
  auto result = scanner::migrate_credentials(env, {{file.string(), "API_KEY", "ref", "p", "", "bearer"}}, hooks);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].error,
            "Added to wallet but failed to update file: the file changed while it was being rewritten");
  EXPECT_EQ(read(file), "API_KEY=secret-value-1\nOTHER=1\nADDED=2\n");
  EXPECT_EQ(files_in(project()), (std::vector<fs::path>{".env", ".env.zorv_backup_1700000000"}));
}

TEST_F(MigrateTest, MigrationsRunOneAtATime) {
  fs::path a = put("a/.env", "API_KEY=secret-value-1\n");
  fs::path b = put("b/.env", "API_KEY=secret-value-2\n");
  std::atomic<bool> second_started = false;
  std::jthread second;
  std::size_t adds_seen_while_first_waited = 0;
  scanner::MigrateHooks hooks;
  hooks.after_add = [&](const fs::path&) {
    second = std::jthread([&] {
      second_started = true;
      scanner::migrate_credentials(env, {{b.string(), "API_KEY", "b", "p", "", "bearer"}});
    });
    while (!second_started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    adds_seen_while_first_waited = adds();
  };
  auto result = scanner::migrate_credentials(env, {{a.string(), "API_KEY", "a", "p", "", "bearer"}}, hooks);
  second.join();
  EXPECT_EQ(result.migrated.size(), 1u);
  EXPECT_EQ(adds_seen_while_first_waited, 1u);
  EXPECT_EQ(adds(), 2u);
  EXPECT_TRUE(read(b).starts_with("API_KEY=zorvw_"));
}

// A wallet reset during a migration waits for it: otherwise the migration
// writes the keys cache back after the reset said it was gone.
TEST_F(MigrateTest, AWalletResetWaitsForTheMigrationUnderWay) {
  fs::path file = put(".env", "API_KEY=secret-value-1\n");
  std::atomic<bool> reset_done = false;
  bool reset_done_while_migrating = true;
  std::jthread reset;
  scanner::MigrateHooks hooks;
  hooks.after_add = [&](const fs::path&) {
    reset = std::jthread([&] {
      call(env, "reset_wallet");
      reset_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reset_done_while_migrating = reset_done;
  };
  auto result = scanner::migrate_credentials(env, {{file.string(), "API_KEY", "ref", "p", "", "bearer"}}, hooks);
  reset.join();
  EXPECT_EQ(result.migrated.size(), 1u);
  EXPECT_FALSE(reset_done_while_migrating);
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(MigrateTest, BridgeRefusesRequestsOfTheWrongShape) {
  fs::path file = put(".env", "API_KEY=secret-value-1\n");
  struct Case {
    std::string args, reason;
  } cases[] = {
      {"{}", "command migrate_credentials missing required key requests"},
      {R"({"requests":{}})", "invalid type: object, expected a sequence"},
      {R"({"requests":["x"]})", "invalid type: string, expected struct MigrateRequest"},
      {R"({"requests":[["a","b"]]})", "invalid length 2, expected struct MigrateRequest with 6 elements"},
      {R"({"requests":[{"file_path":"a","env_key":"b","ref_name":"c","provider":"d","upstream_url":"e"}]})",
       "missing field `inject_method`"},
      {R"({"requests":[{"file_path":"a","env_key":"b","ref_name":"c","provider":"d","upstream_url":1,"inject_method":"f"}]})",
       "expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Answer a = call(env, "migrate_credentials", c.args);
    EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
    EXPECT_NE(a.text.find(c.reason), std::string::npos) << a.text;
    EXPECT_NE(a.text.find("`requests`"), std::string::npos) << a.text;
  }
  EXPECT_EQ(adds(), 0u);
  // The array form of a request is read in field order; other keys are ignored.
  json::Json as_array = {file.string(), "API_KEY", "ref", "openai", "", "bearer"};
  json::Json with_extra = request(file, "MISSING", "x");
  with_extra["extra"] = 1;
  json::Json r = migrate_ok({as_array, with_extra});
  EXPECT_EQ(r["migrated"].size(), 1u);
  EXPECT_EQ(r["failed"][0]["error"], "Key 'MISSING' not found in file");
}

class KeysCacheTest : public MigrateTest {};

TEST_F(KeysCacheTest, NoFileGivesAnEmptyObjectAndMakesTheFolder) {
  Answer a = call(env, "get_zorv_keys");
  EXPECT_EQ(a.text, "{}");
  EXPECT_TRUE(fs::is_directory(*env.data_dir));
}

TEST_F(KeysCacheTest, DamagedFileReadsEmptyAndIsMovedAsideBeforeTheNextSave) {
  for (std::string damaged :
       {std::string("not json"), std::string(R"({"a":{"zorvw_key":"k","env_key":"E","file_path":"f"}})"),
        std::string("{\"a\":{\"zorvw_key\":\"\xff\",\"env_key\":\"E\",\"file_path\":\"f\",\"created_at\":\"1s\"}}"),
        std::string(R"([])"),
        std::string(R"({"a":{"zorvw_key":"k","env_key":"E","file_path":"f","created_at":"1s"}} x)")}) {
    SCOPED_TRACE(damaged);
    fs::remove_all(*env.data_dir);
    fs::remove_all(project());
    fs::create_directories(*env.data_dir);
    std::ofstream(cache_file(), std::ios::binary) << damaged;
    EXPECT_EQ(call(env, "get_zorv_keys").text, "{}");
    EXPECT_EQ(read(cache_file()), damaged);  // reading changes nothing

    fs::path file = put(".env", "API_KEY=secret-value-1\n");
    migrate_ok({request(file, "API_KEY", "fresh_" + std::to_string(damaged.size()))});
    json::Json keys = json::Json::parse(call(env, "get_zorv_keys").text);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(read(fs::path(cache_file().string() + ".damaged_1700000000")), damaged);
  }
}

TEST_F(KeysCacheTest, SavesMergeAndTheLaterEntryOfANameWins) {
  fs::path file = put(".env", "A_KEY=secret-value-1\nB_KEY=secret-value-2\nC_KEY=secret-value-3\n");
  answer_add_with("zorvw_first");
  migrate_ok({request(file, "A_KEY", "shared")});
  int second = 1700000100;
  env.unix_seconds = [&] { return std::int64_t{second}; };
  answer_add_with("zorvw_second", 2);
  migrate_ok({request(file, "B_KEY", "shared"), request(file, "C_KEY", "other")});
  json::Json keys = json::Json::parse(call(env, "get_zorv_keys").text);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys["shared"]["zorvw_key"], "zorvw_second");
  EXPECT_EQ(keys["shared"]["env_key"], "B_KEY");
  EXPECT_EQ(keys["shared"]["created_at"], "1700000100s");
  EXPECT_EQ(keys["shared"]["file_path"], (project() / ".env.zorv_backup_1700000100").string());
  EXPECT_EQ(keys["other"]["env_key"], "C_KEY");
}

TEST_F(KeysCacheTest, LaterResultOfOneCallWins) {
  fs::path file = put(".env", "A_KEY=secret-value-1\nB_KEY=secret-value-2\n");
  answer_add_with("zorvw_a");
  answer_add_with("zorvw_b");
  json::Json r = migrate_ok({request(file, "A_KEY", "same"), request(file, "B_KEY", "same")});
  EXPECT_EQ(r["migrated"].size(), 2u);
  json::Json keys = json::Json::parse(call(env, "get_zorv_keys").text);
  EXPECT_EQ(keys["same"]["zorvw_key"], "zorvw_b");
}

TEST_F(KeysCacheTest, AFifoInTheCachesPlaceIsAnErrorNotAHang) {
  fs::create_directories(*env.data_dir);
  ASSERT_EQ(::mkfifo(cache_file().c_str(), 0600), 0);
  fs::path file = put(".env", "API_KEY=secret-value-1\n");
  auto done = std::async(std::launch::async, [&] {
    std::string keys = call(env, "get_zorv_keys").text;
    json::Json r = migrate_ok({request(file, "API_KEY", "ref")});
    return keys + " " + std::to_string(r["migrated"].size());
  });
  if (done.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    ADD_FAILURE() << "a read of the keys cache waited for a writer";
    // Lets the blocked reads end, so the test itself can.
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      int fd = ::open(cache_file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  EXPECT_EQ(done.get(), "{} 1");
  EXPECT_EQ(fs::status(cache_file()).type(), fs::file_type::fifo);
}

TEST_F(KeysCacheTest, UnreadableCacheIsLeftAloneAndTheMigrationStillSucceeds) {
  fs::create_directories(cache_file());  // a folder where the file belongs
  fs::path file = put(".env", "API_KEY=secret-value-1\n");
  json::Json r = migrate_ok({request(file, "API_KEY", "ref")});
  EXPECT_EQ(r["migrated"].size(), 1u);
  EXPECT_TRUE(fs::is_directory(cache_file()));
  EXPECT_EQ(call(env, "get_zorv_keys").text, "{}");
}

TEST_F(KeysCacheTest, NoDataFolderGivesEmptyAndMigrationStillReportsSuccess) {
  env.data_dir.reset();
  EXPECT_EQ(call(env, "get_zorv_keys").text, "{}");
  fs::path file = put(".env", "API_KEY=secret-value-1\n");
  EXPECT_EQ(migrate_ok({request(file, "API_KEY", "ref")})["migrated"].size(), 1u);
}

}  // namespace
}  // namespace zorv
