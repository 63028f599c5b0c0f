#include "fake_service/fake_service.h"

namespace zorv::fake {

// A mailbox for end-to-end tests: page script posts a text under a name and
// the test reads it back, also after the app has gone. A page handler that
// posts synchronously has delivered its text before the shell learns that
// the handler ran, unlike page storage, which WebKit writes some time later.
void register_probe_routes(FakeService& service) {
  auto& server = service.server();
  server.Post("/_test/probe/([A-Za-z0-9_-]+)", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(service.state().mutex);
    service.state().probes[req.matches[1].str()] = req.body;
    res.status = 204;
  });
  server.Get("/_test/probe/([A-Za-z0-9_-]+)", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(service.state().mutex);
    auto& probes = service.state().probes;
    auto it = probes.find(req.matches[1].str());
    if (it == probes.end()) {
      FakeService::send_problem(res, 404, "not_found", "Nothing was posted under this name");
      return;
    }
    res.set_content(it->second, "text/plain");
  });
}

}  // namespace zorv::fake
