#pragma once

// The one entry of every request from the page: platform commands are
// checked against the page capability and handed to their plugin; every
// other name goes to the program's command handler.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace zorv::shell {

class Router {
 public:
  Router(std::set<std::string, std::less<>> granted, std::vector<std::unique_ptr<Plugin>> plugins,
         CommandHandler commands);

  // `args`: the call's arguments as the bridge read them.
  // `local_origin`: the request comes from a page served from our own origin.
  void route(std::string_view name, CallArguments args, App& app, Window& window, bool local_origin,
             Resolver resolver) const;

  // Whether a platform command passes the capability check.
  bool allowed(std::string_view full_name, std::string_view window_label, bool local_origin) const;

 private:
  std::set<std::string, std::less<>> granted_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler commands_;
};

}  // namespace zorv::shell
