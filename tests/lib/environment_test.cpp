/*
 * Tabulates how the config and data folders are derived from HOME and the two XDG variables. Each
 * case supplies its variables through a lookup function instead of the process environment, so
 * results do not depend on who runs the test.
 */
#include "lib/environment.h"

#include <gtest/gtest.h>

#include <map>

namespace zorv {
namespace {

// A folder that is not absolute would be taken relative to the working
// folder, wherever the program was started: such a variable names none.
TEST(AppFolders, ComeFromAbsoluteXdgVariablesOrAnAbsoluteHome) {
  using Vars = std::map<std::string, std::string>;
  // An empty optional means that no folder can be named.
  struct Case {
    const char* name;
    Vars vars;
    std::optional<std::filesystem::path> config, data;
  } cases[] = {
      {"nothing set", {}, std::nullopt, std::nullopt},
      {"home only",
       {{"HOME", "/home/a"}},
       "/home/a/.config/dev.zorv.wallet",
       "/home/a/.local/share/dev.zorv.wallet"},
      {"XDG folders win over home",
       {{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
       "/c/dev.zorv.wallet",
       "/d/dev.zorv.wallet"},
      {"relative XDG folders are ignored",
       {{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", "."}},
       "/home/a/.config/dev.zorv.wallet",
       "/home/a/.local/share/dev.zorv.wallet"},
      {"empty home", {{"HOME", ""}}, std::nullopt, std::nullopt},
      {"relative home", {{"HOME", "home/a"}}, std::nullopt, std::nullopt},
      {"dot as home", {{"HOME", "."}}, std::nullopt, std::nullopt},
      {"relative home beside an XDG config folder",
       {{"HOME", "home"}, {"XDG_CONFIG_HOME", "/c"}},
       "/c/dev.zorv.wallet",
       std::nullopt},
  };
  // The two folders are resolved separately. In the last case XDG_CONFIG_HOME gives
  // /c/dev.zorv.wallet, while the data folder has just the relative HOME to fall back on and stays
  // empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An unset variable gives nullopt and an empty one gives an empty string, so the "empty home"
    // case differs from "nothing set" on the way in.
    auto getenv = [&](const char* name) -> std::optional<std::string> {
      auto it = c.vars.find(name);
      if (it == c.vars.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(app_config_dir(getenv), c.config);
    EXPECT_EQ(app_data_dir(getenv), c.data);
  }
}

}  // namespace
}  // namespace zorv
