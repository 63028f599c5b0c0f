#pragma once

// Switches the process to the Turkish locale, where the C library maps "i"
// to a dotted capital and "I" to a dotless small letter, as GTK would for a
// Turkish user. The locale is compiled into a private folder so the test
// needs only the C library's locale sources, not a generated system locale.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zorv::testing {

class TurkishLocale {
 public:
  TurkishLocale() {
    static const LocaleFolder folder;
    if (folder.path.empty()) return;
    ::setenv("LOCPATH", folder.path.c_str(), 1);
    active_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
  }
  ~TurkishLocale() { std::setlocale(LC_ALL, "C"); }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  // False when the locale could not be made (no localedef or no sources).
  bool active() const { return active_; }

 private:
  // Built once per test program and removed when it ends.
  struct LocaleFolder {
    std::string path;
    LocaleFolder() {
      std::string templ = (std::filesystem::temp_directory_path() / "zorv-locale-XXXXXX").string();
      std::string dir = ::mkdtemp(templ.data());
      std::string command = "localedef -i tr_TR -f UTF-8 " + dir + "/tr_TR.UTF-8 >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) path = dir;
      else std::filesystem::remove_all(dir);
    }
    ~LocaleFolder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };

  bool active_ = false;
};

}  // namespace zorv::testing
