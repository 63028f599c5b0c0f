// scan_credentials through the real command table: the walk, its order and
// limits, reading, and the records the page gets.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <fstream>
#include <stdexcept>

#include "commands/scanner_walk.h"
#include "support/as_nobody.h"
#include "support/call.h"
#include "support/turkish_locale.h"

namespace zorv {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::call;

// Every test builds its tree under "project", one level below the temporary folder, which leaves
// room beside the root for links and folders that lie outside the scan. The fixture does not
// create the root: it appears with the first put(), so a test that wants it empty has to create
// it.
class ScanTest : public ::testing::Test {
 protected:
  // Parents are created as needed, and an existing file is replaced. The bytes go out in binary
  // mode, so content that is not UTF-8 lands as given. The stream is a temporary that closes at
  // the end of its statement, so the file is complete before the path is returned.
  fs::path put(const std::string& relative, const std::string& content = "API_KEY=secret-value-1\n") {
    fs::path p = root() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  fs::path root() const { return dir.path() / "project"; }

  // The path goes through the JSON writer, so a NUL in it, or any character that needs escaping,
  // reaches the command as one valid string.
  Answer scan(const std::string& root_path) {
    json::Json args = {{"root_path", root_path}};
    return call(env, "scan_credentials", args.dump());
  }
  // The relative paths of a successful scan, in order.
  std::vector<std::string> found(const std::string& root_path) {
    Answer a = scan(root_path);
    // This is EXPECT because ASSERT only works in a function that returns void. A failed scan then
    // gives an empty list, so nothing reads "files" out of an error record.
    EXPECT_TRUE(a.ok()) << a.text;
    std::vector<std::string> out;
    if (!a.ok()) return out;
    json::Json result = a.value();
    for (const auto& f : result["files"]) out.push_back(f["relative_path"]);
    return out;
  }
  std::vector<std::string> found() { return found(root().string()); }

  testing::TempDir dir;
  // Built from dir.path(), so it has to stay declared after dir: members are initialised in
  // declaration order.
  Environment env = testing::test_environment(dir.path());
};

TEST_F(ScanTest, RootThatIsNoFolderFails) {
  put("file.txt");
  // With this folder in place both ways of mishandling the NUL would find a folder: cutting the
  // path at it gives the root, dropping the byte gives root/x.
  fs::create_directories(root() / "x");
  // A NUL would otherwise end the path early, at a folder that exists.
  std::string with_nul = root().string() + std::string("\0/x", 3);
  for (std::string root_path :
       {(root() / "missing").string(), (root() / "file.txt").string(), std::string(), with_nul}) {
    SCOPED_TRACE(root_path);
    Answer a = scan(root_path);
    ASSERT_EQ(a.kind, Answer::Kind::Rejected);
    // The message repeats the path exactly as it was passed. The comparison is between parsed
    // values, so the NUL has to survive the trip there and back.
    json::Json expected = {{"code", "unknown"},
                           {"fix_command", nullptr},
                           {"message", "Path does not exist or is not a directory: " + root_path}};
    EXPECT_EQ(a.value(), expected);
  }
}

// Arguments that do not fit come back as plain text (RejectedText), while a failure of the command
// itself is a record with a code (Rejected).
TEST_F(ScanTest, MissingOrTextlessRootIsRefusedByTheBridge) {
  Answer a = call(env, "scan_credentials", "{}");
  EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
  EXPECT_NE(a.text.find("missing required key root_path"), std::string::npos) << a.text;
  a = call(env, "scan_credentials", R"({"root_path":7})");
  EXPECT_EQ(a.kind, Answer::Kind::RejectedText);
}

TEST_F(ScanTest, EmptyFolderFindsNothing) {
  fs::create_directories(root());
  Answer a = scan(root().string());
  ASSERT_TRUE(a.ok()) << a.text;
  // Comparing the raw text also fixes the key order and that an empty result is an empty array,
  // not null.
  EXPECT_EQ(a.text, R"({"root":")" + root().string() + R"(","files":[],"total_credentials":0})");
}

TEST_F(ScanTest, FindsEnvFilesByExactName) {
  // A name matches if it is ".env" or starts with ".env." in lower case. So ".envrc" and
  // ".environment" fail for want of the second dot, "app.env" for its prefix and ".ENV" for its
  // case. Backups with the ".env." prefix count as well.
  for (const char* name : {".env", ".env.local", ".env.production.local", ".env.example", ".envrc", ".environment",
                           "app.env", ".ENV", "env", ".env.zorv_backup_1700000000"})
    put(name);
  put("app/.env/inner/.env");  // a folder named .env is walked into
  EXPECT_EQ(found(), (std::vector<std::string>{".env", ".env.example", ".env.local", ".env.production.local",
                                               ".env.zorv_backup_1700000000", "app/.env/inner/.env"}));
}

TEST_F(ScanTest, SkipsTheToolFoldersByExactName) {
  const std::vector<std::string> skipped = {
      "node_modules", ".git",          ".svn",   ".hg",    "dist",    "build",   "target", "vendor",
      "__pycache__",  "venv",          ".venv",  ".tox",   ".mypy_cache", ".pytest_cache", ".next", ".nuxt",
      ".output",      "Pods",          ".gradle", ".idea", ".vscode", ".DS_Store",
  };
  EXPECT_EQ(std::vector<std::string>(scanner::kSkippedDirs.begin(), scanner::kSkippedDirs.end()).size(), 22u);
  // Order is left free. Together with the count above, adding, dropping or renaming an entry in
  // kSkippedDirs fails here until this list is changed too.
  EXPECT_TRUE(std::ranges::is_permutation(skipped, scanner::kSkippedDirs));
  for (const auto& name : skipped) put(name + "/.env");
  // None but "deep/node_modules" of these four is skipped, which shows that the rule holds below
  // the root too. The others differ in case, by a leading dot or by a missing underscore, and must
  // be walked.
  put("Node_Modules/.env");
  put("deep/node_modules/.env");
  put(".hidden/.env");
  put("nodemodules/.env");
  EXPECT_EQ(found(), (std::vector<std::string>{".hidden/.env", "Node_Modules/.env", "nodemodules/.env"}));
}

TEST_F(ScanTest, WalksEightFoldersDown) {
  // h is the eighth folder below the root and its file is found; i is the ninth and is not
  // entered.
  put("a/b/c/d/e/f/g/h/.env");
  put("a/b/c/d/e/f/g/h/i/.env");
  EXPECT_EQ(found(), (std::vector<std::string>{"a/b/c/d/e/f/g/h/.env"}));
}

TEST_F(ScanTest, SortsByComponentBytes) {
  // Sorting whole strings would put "api-v2/.env" before "api/.env", because '-' (0x2D) is less
  // than '/' (0x2F). By component, "api" is a prefix of "api-v2" and comes first, with all that
  // lies below it. Upper case sorts before lower case, so "B" precedes "api".
  for (const char* p : {"web/.env", "api-v2/.env", "api/.env", ".env.local", ".env", "B/.env", "api/x/.env"}) put(p);
  EXPECT_EQ(found(), (std::vector<std::string>{".env", ".env.local", "B/.env", "api/.env", "api/x/.env", "api-v2/.env",
                                               "web/.env"}));
}

TEST_F(ScanTest, ListsEachRealFolderOnceUnderItsFirstPath) {
  put(".env");
  put("a/.env");
  put("shared/.env");
  fs::create_directory_symlink("..", root() / "a" / "up");          // loops back to the root
  fs::create_directory_symlink(root(), root() / "a" / "root");      // the root by absolute path
  fs::create_directory_symlink("../shared", root() / "a" / "lib");  // a sibling, listed as shared/
  // "0lib" sorts before "shared" on the same level, so path order alone would list the folder
  // under the link. A real folder inside the root has to win over a link to it.
  fs::create_directory_symlink("shared", root() / "0lib");          // listed under its own path instead
  fs::create_symlink("a/.env", root() / ".env.linked");             // a link to a file
  fs::create_symlink("nowhere", root() / ".env.broken");
  // Folders outside the root are listed under the first link path, by
  // level and then path, however the threads run.
  fs::create_directories(dir.path() / "outside" / "inner");
  // Written directly because put() only writes below the root.
  std::ofstream(dir.path() / "outside" / ".env") << "A=1\n";
  std::ofstream(dir.path() / "outside" / "inner" / ".env") << "A=1\n";
  fs::create_directory_symlink(dir.path() / "outside", root() / "a" / "ext");
  fs::create_directory_symlink(dir.path() / "outside", root() / "b_ext");
  fs::create_directory_symlink(dir.path() / "outside", root() / "a_ext");
  fs::create_directory_symlink(dir.path() / "outside" / "inner", root() / "inner");
  // "outside" can be reached as a_ext, b_ext and a/ext: the first two are a level higher, and
  // a_ext sorts before b_ext. Its inner folder is one level down as "inner" but two as
  // "a_ext/inner", so the shorter path wins. The once-only rule is for folders: .env.linked is
  // listed beside its target a/.env. The broken link is left out without failing the scan.
  EXPECT_EQ(found(), (std::vector<std::string>{".env", ".env.linked", "a/.env", "a_ext/.env", "inner/.env",
                                               "shared/.env"}));
}

TEST_F(ScanTest, LinksLeadingManyWaysIntoTheSameFoldersListEachOnce) {
  // Every folder links to every folder: without a check on real folders
  // the number of paths grows with every level.
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  for (const auto& n : names) put(n + "/.env");
  // Four folders with four links each, one of them to itself, give 4^n folder paths at level n. At
  // the eighth level alone that would be 65536.
  for (const auto& from : names)
    for (const auto& to : names) fs::create_directory_symlink("../" + to, root() / from / ("to_" + to));
  EXPECT_EQ(found(), (std::vector<std::string>{"a/.env", "b/.env", "c/.env", "d/.env"}));
}

TEST_F(ScanTest, AnExceptionInAWalkThreadReachesTheCaller) {
  for (int i = 0; i < 64; ++i) put("pkg" + std::to_string(i) + "/.env");
  // Atomic because the callback can run on several walk threads at once.
  std::atomic<int> calls = 0;
  // An exception that left a std::thread's function would end the process, so the walk has to
  // carry it over to the calling thread.
  EXPECT_THROW(scanner::walk_env_files(root().string(),
                                       [&](const scanner::FoundFile& f) {
                                         ++calls;
                                         if (f.relative == "pkg7/.env") throw std::runtime_error("boom");
                                       }),
               std::runtime_error);
  // Only a lower bound is certain: how many other files were visited before the throw depends on
  // the threads. The throwing call counts itself first.
  EXPECT_GE(calls.load(), 1);
}

TEST_F(ScanTest, LinkedRootAndRelativeRoot) {
  put("api/.env");
  fs::create_directory_symlink(root(), dir.path() / "link");
  EXPECT_EQ(found((dir.path() / "link").string()), (std::vector<std::string>{"api/.env"}));

  // The working folder belongs to the whole process. It is put back before the first ASSERT, so a
  // failed check cannot leave later tests in this one's folder.
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  Answer a = scan("project");
  fs::current_path(before);
  ASSERT_TRUE(a.ok()) << a.text;
  // "path" keeps the root as the caller spelled it and is not made absolute.
  EXPECT_EQ(a.value()["files"][0]["path"], "project/api/.env");
  EXPECT_EQ(a.value()["root"], "project");
}

TEST_F(ScanTest, IgnoresWhatIsNeitherFolderNorRegularFile) {
  fs::create_directories(root());
  // Both names match the rule, so only the file type can rule them out. Opening a FIFO to read
  // waits for a writer, and /dev/zero never ends, so either one would hang a scan that tried to
  // read it.
  ASSERT_EQ(::mkfifo((root() / ".env").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root() / ".env.zero");
  put(".env.ok");
  EXPECT_EQ(found(), (std::vector<std::string>{".env.ok"}));
}

TEST_F(ScanTest, AFileLargerThan16MiBIsUnreadable) {
  put(".env");
  fs::path big = put("big/.env.local", "");
  // One byte over the limit is enough, and the readable .env beside it does not save the scan.
  fs::resize_file(big, scanner::kMaxEnvFileBytes + 1);  // sparse: nothing is written
  Answer a = scan(root().string());
  ASSERT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
  EXPECT_EQ(a.value()["message"], "I/O error: Cannot read " + big.string() + ": the file is larger than 16 MiB");
  fs::resize_file(big, scanner::kMaxEnvFileBytes);
  std::ofstream(big, std::ios::binary) << "A=1\n";
  EXPECT_TRUE(scan(root().string()).ok());
}

TEST_F(ScanTest, ATurkishLocaleChangesNothing) {
  put(".env", "OPENAI_API_KEY=sk-abcdefghijklmnopqrstuvwx\nopenai_key=whatever\nMY_SECRET=FIXME\nid=1\n");
  put("web/.env.local", "GITHUB_TOKEN=ghp_" + std::string(36, 'i') + "\n");
  // The baseline is taken before the locale changes.
  Answer plain = scan(root().string());
  ASSERT_TRUE(plain.ok()) << plain.text;
  testing::TurkishLocale turkish;
  if (!turkish.active()) GTEST_SKIP() << turkish.why_not();
  // Without this check the comparison below could pass merely because the locale never took
  // effect.
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "tr_TR.UTF-8");
  Answer a = scan(root().string());
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.text, plain.text);
  json::Json creds = a.value()["files"][0]["credentials"];
  EXPECT_EQ(creds[0]["suggested_ref_name"], "openai_api_key");
  EXPECT_EQ(creds[1]["provider"], "openai");
  EXPECT_EQ(creds[2]["is_real"], false);
}


TEST_F(ScanTest, ReportsEachFileWithItsCredentials) {
  put(".env",
      "# settings\nPORT=3000\nOPENAI_API_KEY=sk-abcdefghijklmnopqrstuvwx\n\nAPI_KEY=your_api_key_here\nDEBUG=true\n");
  // A file without credentials is still listed, with an empty array.
  put("web/.env.local", "NODE_ENV=production\n");
  Answer a = scan(root().string());
  ASSERT_TRUE(a.ok()) << a.text;
  std::string r = root().string();
  // Masking keeps the first and last four characters: "sk-a...uvwx". The placeholder is reported
  // too, with is_real false and confidence 0.3, and it counts towards total_credentials, which is
  // therefore 2.
  EXPECT_EQ(
      a.text,
      R"({"root":")" + r + R"(","files":[{"path":")" + r +
          R"(/.env","relative_path":".env","file_type":".env",)"
          R"("credentials":[{"env_key":"OPENAI_API_KEY","provider":"openai","masked_value":"sk-a...uvwx",)"
          R"("confidence":1.0,"suggested_ref_name":"openai_api_key","suggested_upstream_url":"https://api.openai.com/v1",)"
          R"("suggested_inject_method":"bearer","is_real":true,"line_number":3},{"env_key":"API_KEY","provider":"unknown",)"
          R"("masked_value":"your...here","confidence":0.3,"suggested_ref_name":"api_key","suggested_upstream_url":"",)"
          R"("suggested_inject_method":"bearer","is_real":false,"line_number":5}]},{"path":")" +
          r +
          R"(/web/.env.local","relative_path":"web/.env.local","file_type":".env.local","credentials":[]}],)"
          R"("total_credentials":2})");
}

TEST_F(ScanTest, NamesThatAreNotUtf8ReachThePageReplaced) {
  // The byte 0xFF never occurs in UTF-8. In a name it is replaced for the page and the file is
  // still read; in a file's contents it fails the scan, as the next test shows.
  put("d\xff/.env");
  Answer a = scan(root().string());
  ASSERT_TRUE(a.ok()) << a.text;
  EXPECT_EQ(a.value()["files"][0]["relative_path"], "d\uFFFD/.env");
}

TEST_F(ScanTest, OneUnreadableFileFailsTheWholeScan) {
  for (int i = 0; i < 40; ++i) put("pkg" + std::to_string(i) + "/.env");
  struct Case {
    const char* name;
    // Run inside the loop, because both cases put their file at the same path.
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"bytes that are not UTF-8", [&] { put("pkg7/.env.local", "KEY=\xff\n"); }, "stream did not contain valid UTF-8"},
      // A regular file that even root cannot read: the kernel refuses offset 0.
      {"a read error", [&] { fs::create_symlink("/proc/self/mem", root() / "pkg7" / ".env.local"); },
       "Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, as a symlink cannot be created over an existing path. On
    // the first pass there is nothing to remove, which is no error.
    fs::remove(root() / "pkg7" / ".env.local");
    c.make();
    Answer a = scan(root().string());
    ASSERT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
    EXPECT_EQ(a.value()["code"], "io_error");
    EXPECT_EQ(a.value()["message"],
              "I/O error: Cannot read " + (root() / "pkg7/.env.local").string() + ": " + c.reason);
  }
}

TEST_F(ScanTest, PermissionsDecideWhatCanBeReadWhenNotRoot) {
  put("closed/.env");
  fs::path open = put("open/.env");
  // The other user needs search permission here to reach the project folder at all.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root() / "closed", fs::perms::none);
  {
    // The block ends the change of user before the permissions are changed again below.
    testing::AsNobody nobody;
    if (!nobody.active()) GTEST_SKIP() << "no user \"nobody\" to run the scan as";
    EXPECT_EQ(found(), (std::vector<std::string>{"open/.env"}));  // the closed folder is skipped silently
  }
  // A folder that cannot be opened is passed over, but a matching file that cannot be read fails
  // the scan.
  fs::permissions(open, fs::perms::none);
  {
    testing::AsNobody nobody;
    Answer a = scan(root().string());
    ASSERT_EQ(a.kind, Answer::Kind::Rejected) << a.text;
    EXPECT_EQ(a.value()["message"], "I/O error: Cannot read " + open.string() + ": Permission denied (os error 13)");
  }
  // Restores access so that the temporary tree can be cleaned up.
  fs::permissions(root() / "closed", fs::perms::owner_all);
  fs::permissions(open, fs::perms::owner_all);
}

}  // namespace
}  // namespace zorv
