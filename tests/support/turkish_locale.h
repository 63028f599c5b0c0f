#pragma once

// Switches the process to the Turkish locale, where the C library maps "i"
// to a dotted capital and "I" to a dotless small letter, as GTK would for a
// Turkish user. The locale is compiled into a private folder so the test
// needs only the C library's locale sources, not a generated system locale.

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace zorv::testing {

class TurkishLocale {
 public:
  TurkishLocale() {
    static const LocaleFolder folder;
    if (folder.path.empty()) {
      why_not_ = folder.failure;
      return;
    }
    ::setenv("LOCPATH", folder.path.c_str(), 1);
    active_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    if (!active_) why_not_ = "the C library does not take the tr_TR.UTF-8 locale built in " + folder.path;
  }
  ~TurkishLocale() { std::setlocale(LC_ALL, "C"); }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  // False when the locale could not be made; why_not() then says why.
  bool active() const { return active_; }
  const std::string& why_not() const { return why_not_; }

 private:
  // Built once per test program and removed when it ends.
  struct LocaleFolder {
    std::string path;
    std::string failure;
    LocaleFolder() {
      std::string templ = (std::filesystem::temp_directory_path() / "zorv-locale-XXXXXX").string();
      if (::mkdtemp(templ.data()) == nullptr) {
        failure = "cannot make a folder for the tr_TR.UTF-8 locale from " + templ + ": " + std::strerror(errno);
        return;
      }
      std::string command = "localedef -i tr_TR -f UTF-8 " + templ + "/tr_TR.UTF-8 >/dev/null 2>&1";
      if (std::system(command.c_str()) == 0) {
        path = templ;
      } else {
        failure = "the tr_TR.UTF-8 locale cannot be built here (localedef or its sources missing)";
        std::error_code ec;
        std::filesystem::remove_all(templ, ec);
      }
    }
    ~LocaleFolder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };

  bool active_ = false;
  std::string why_not_;
};

}  // namespace zorv::testing
