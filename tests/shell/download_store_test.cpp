/*
 * Follows a download through its life on a real file system: a private folder is made inside
 * Downloads, the file is written there, and it is then either published into Downloads under a
 * free name or discarded with its folder. A later start sweeps up folders that were left over.
 * Each test works in its own TempDir and places links, pipes or plain files where the store might
 * trip over them, then checks that nothing else was changed.
 */
#include "shell/download_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/call.h"

namespace zorv::shell {
namespace {

namespace fs = std::filesystem;

// Reports on the path itself and not on what a link points to. The mask keeps the set-ID and
// sticky bits too, so comparing with 0600 also rules those out.
fs::perms mode(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::mask; }

// Sets the mode explicitly so that the umask cannot change it; later checks for 0644 depend on
// that. The stream is a temporary, closed before the mode is set.
void write(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// A file that cannot be opened reads as an empty text, so comparing with a non-empty text also
// proves that the file is there.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Includes dot files and lists links by their own name; the set makes the comparison independent
// of directory order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(DownloadStore, WritesEachDownloadInAFreshFolderOnlyTheUserCanEnter) {
  testing::TempDir dir;
  const auto downloads = dir.path() / "Downloads";
  // Downloads does not exist yet, so this call has to create it along with the private folder.
  auto first = make_private_folder(downloads);
  auto second = make_private_folder(downloads);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& folder : {*first, *second}) {
    EXPECT_EQ(folder.parent_path(), downloads);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(mode(folder), fs::perms(0700));
    EXPECT_EQ(folder.filename().string().front(), '.');
  }

  // With a plain file where the parent folder should be, the call reports failure.
  write(dir.path() / "not-a-folder", "x");
  EXPECT_FALSE(make_private_folder(dir.path() / "not-a-folder"));
}

// Anyone who can write to the Downloads folder may put a link where the
// export is to go; the finished file takes the next free name instead, and
// what was there, and what it points to, stays as it was.
TEST(DownloadStore, PublishesTheFinishedFileUnderAFreeNameNeverOverAnything) {
  struct Case {
    std::string what;
    std::vector<std::string> files;
    std::vector<std::string> links;
    std::string published;
  };
  // Counting starts at 2 and goes on past each taken name. In the last case "export.json" and
  // "export (2).json" are both links, the second to a missing path, and the result is "export
  // (3).json": a dangling link still takes up its name, though a check that follows links would
  // call it free.
  const std::vector<Case> cases{
      {"a free name", {}, {}, "export.json"},
      {"a file by that name", {"export.json"}, {}, "export (2).json"},
      {"two of them", {"export.json", "export (2).json"}, {}, "export (3).json"},
      {"a link to a file of the user's", {}, {"export.json"}, "export (2).json"},
      {"links to a file and to nowhere", {}, {"export.json", "export (2).json"}, "export (3).json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const auto downloads = dir.path() / "Downloads";
    const auto elsewhere = dir.path() / "bashrc";
    write(elsewhere, "keep");
    auto folder = make_private_folder(downloads);
    ASSERT_TRUE(folder);
    for (const auto& name : c.files) write(downloads / name, "old " + name);
    for (const auto& name : c.links)
      fs::create_symlink(name == "export.json" ? elsewhere : dir.path() / "missing", downloads / name);
    write(*folder / "export.json", "{\"n\":1}");

    auto published = publish_download(*folder, "export.json", downloads);
    ASSERT_TRUE(published);
    EXPECT_EQ(*published, downloads / c.published);
    EXPECT_EQ(read(*published), "{\"n\":1}");
    // The source was written with 0644, so publishing has to narrow the mode itself.
    EXPECT_EQ(mode(*published), fs::perms(0600));
    // The file is moved out, not copied, and the emptied private folder stays.
    EXPECT_TRUE(fs::is_empty(*folder));
    for (const auto& name : c.files) EXPECT_EQ(read(downloads / name), "old " + name);
    for (const auto& name : c.links) EXPECT_TRUE(fs::is_symlink(downloads / name));
    EXPECT_EQ(read(elsewhere), "keep");
    // A mode change that went through the link would show here as 0600.
    EXPECT_EQ(mode(elsewhere), fs::perms(0644));
  }
}

TEST(DownloadStore, PublishesOnlyARegularFileAndLeavesItWhereItWasOnFailure) {
  testing::TempDir dir;
  const auto downloads = dir.path() / "Downloads";
  const auto elsewhere = dir.path() / "bashrc";
  write(elsewhere, "keep");
  auto folder = make_private_folder(downloads);
  ASSERT_TRUE(folder);

  fs::create_symlink(elsewhere, *folder / "link.json");
  EXPECT_FALSE(publish_download(*folder, "link.json", downloads));
  EXPECT_EQ(mode(elsewhere), fs::perms(0644));
  // Opening a pipe for reading normally blocks until a writer appears, so a publish that did so
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo((*folder / "fifo").c_str(), 0644), 0);
  EXPECT_FALSE(publish_download(*folder, "fifo", downloads));
  EXPECT_FALSE(publish_download(*folder, "missing.json", downloads));
  // Only the private folder is listed, so none of the three failed attempts left a name in
  // Downloads.
  EXPECT_EQ(names_in(downloads), std::set<std::string>{folder->filename().string()});

  // Downloads gone from under the download: the file is not published anywhere else.
  write(*folder / "export.json", "{}");
  const auto moved = dir.path() / "moved";
  // The private folder moves along with its parent, so the source stays valid while the old
  // Downloads path becomes a plain file that can take no entries.
  fs::rename(downloads, moved);
  write(downloads, "not a folder");
  const auto kept = moved / folder->filename();
  EXPECT_FALSE(publish_download(kept, "export.json", downloads));
  EXPECT_EQ(read(downloads), "not a folder");
  EXPECT_EQ(read(kept / "export.json"), "{}");
}

TEST(DownloadStore, DiscardingLeavesNothingBehind) {
  testing::TempDir dir;
  const auto downloads = dir.path() / "Downloads";
  auto folder = make_private_folder(downloads);
  ASSERT_TRUE(folder);
  write(*folder / "export.json", "partial");
  // A second file beside the finished name: discarding must clear whatever the folder holds, and
  // then the folder itself.
  write(*folder / "export.json.wkdownload", "partial");
  discard_private_folder(*folder);
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST(DownloadStore, RemovesOnlyTheFoldersAnEarlierRunLeftBehind) {
  testing::TempDir dir;
  const auto downloads = dir.path() / "Downloads";
  auto left = make_private_folder(downloads);
  ASSERT_TRUE(left);
  write(*left / "export.json", "partial");
  const auto outside = dir.path() / "photos";
  fs::create_directories(outside);
  write(outside / "holiday.jpg", "jpg");
  // The link and the plain file below share a name prefix but are not real folders, so the name
  // alone must not decide. Following this link would delete the photo behind it.
  fs::create_symlink(outside, downloads / ".zorv-download-link");
  write(downloads / ".zorv-download-notes", "mine");
  fs::create_directories(downloads / "zorv-exports");
  write(downloads / "zorv-export-2026-01-01.json", "{}");

  remove_stale_private_folders(downloads);
  EXPECT_EQ(names_in(downloads), (std::set<std::string>{".zorv-download-link", ".zorv-download-notes", "zorv-exports",
                                                        "zorv-export-2026-01-01.json"}));
  EXPECT_EQ(read(outside / "holiday.jpg"), "jpg");
  // A missing Downloads folder must be passed over quietly; an exception here would fail the test.
  remove_stale_private_folders(dir.path() / "missing");
}

}  // namespace
}  // namespace zorv::shell
