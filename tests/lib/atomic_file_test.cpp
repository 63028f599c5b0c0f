/*
 * Runs write_file_atomic and read_regular_file against a real temporary folder: which permission
 * bits a written file gets, what is left on disk when a write or its last step fails, and which
 * paths the reader refuses. Two helpers read the result back from the file system, one for mode
 * bits and one for folder entries. The tests change the umask, the file size limit and the SIGXFSZ
 * handling of the whole process, so those are put back after use.
 */
#include "lib/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "support/call.h"

namespace zorv {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644
  // becomes 0644.
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

TEST(WriteFileAtomic, ModesComeFromTheCallerTheOldFileOrTheUmask) {
  testing::TempDir dir;
  // umask returns the mask it replaces, which is kept to be restored at the end. Under 022 an
  // ordinary 0666 creation comes out as 0644.
  mode_t mask = ::umask(022);
  auto fresh = dir.path() / "fresh";
  ASSERT_TRUE(write_file_atomic(fresh, "a"));
  EXPECT_EQ(mode_of(fresh), 0644u);

  auto kept = dir.path() / "kept";
  std::ofstream(kept) << "old";
  ::chmod(kept.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(kept, "new"));
  EXPECT_EQ(mode_of(kept), 0640u);

  // A mode given by the caller wins over the 0640 that the existing file carries.
  ASSERT_TRUE(write_file_atomic(kept, "private", 0600));
  EXPECT_EQ(mode_of(kept), 0600u);
  EXPECT_EQ(*read_regular_file(kept), "private");
  // The process's umask is left as it was.
  EXPECT_EQ(::umask(mask), 022u);
}

TEST(WriteFileAtomic, AWriteThatFailsLeavesTheOldFileWholeAndNoTemporaryFile) {
  testing::TempDir dir;
  auto target = dir.path() / "settings.json";
  std::ofstream(target) << "the old content";

  // A file size limit makes the write itself fail half-way (EFBIG).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Crossing the limit raises SIGXFSZ, which kills the process by default. Ignoring it lets the
  // write return EFBIG instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowering just the soft limit leaves an unprivileged process free to raise it again. The 64 KiB
  // below then cross the limit after 1024 bytes.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = write_file_atomic(target, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("os error"), std::string::npos) << written.error();
  EXPECT_EQ(*read_regular_file(target), "the old content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});

  // A rename that cannot happen (a folder in the way) leaves nothing either.
  auto blocked = dir.path() / "blocked";
  // A folder with something in it cannot be replaced by renaming a file over it.
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_FALSE(write_file_atomic(blocked, "x"));
  // The two entries are settings.json and blocked; a third would be a leftover temporary file.
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(ReadRegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  testing::TempDir dir;
  auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  auto read = read_regular_file(fifo);
  // A plain blocking open of a FIFO for reading waits until a writer comes, and none does here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "not a regular file");

  EXPECT_FALSE(read_regular_file("/dev/null"));
  EXPECT_FALSE(read_regular_file(dir.path()));
  EXPECT_FALSE(read_regular_file(dir.path() / "missing"));
  std::ofstream(dir.path() / "plain") << "text";
  EXPECT_EQ(read_regular_file(dir.path() / "plain").value_or(""), "text");
}

}  // namespace
}  // namespace zorv
