#pragma once

// Where a download's bytes live until it is complete. WebKit writes the file
// with its own mode, under the name it is given; so it writes into a folder
// that only the user can enter, and the shell moves the finished file into
// the Downloads folder itself: the name there only ever holds a whole file
// that only its owner may read.

#include <filesystem>
#include <optional>
#include <string>

namespace zorv::shell {

// Makes a fresh folder, mode 0700, for one download inside `downloads` (the
// same file system, so the finished file is moved there by a rename).
std::optional<std::filesystem::path> make_private_folder(const std::filesystem::path& downloads);

// Makes the finished `name` inside `private_folder` readable by its owner
// only and moves it into `downloads` under `name`, or "base (2).ext", … when
// that is taken, never in place of anything. Gives the name it got; on
// failure the file stays where it was.
std::optional<std::filesystem::path> publish_download(const std::filesystem::path& private_folder,
                                                      const std::string& name,
                                                      const std::filesystem::path& downloads);

// Removes a download's folder with whatever partial data is left in it.
void discard_private_folder(const std::filesystem::path& private_folder);

// Removes the folders a run that ended in the middle of a download left in
// `downloads`.
void remove_stale_private_folders(const std::filesystem::path& downloads);

}  // namespace zorv::shell
