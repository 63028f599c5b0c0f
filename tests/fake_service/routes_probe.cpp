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

  // Makes a route answer one account with the given status and body text,
  // `times` times (until the service stops when absent): a reply the app
  // must survive, such as a null list or an answer nested too deep.
  server.Post("/_test/answer", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = FakeService::json_body(req, res);
    if (!body) return;
    auto username = text_member(*body, "username", res);
    auto method = username ? text_member(*body, "method", res) : std::nullopt;
    auto path = method ? text_member(*body, "path", res) : std::nullopt;
    auto text = path ? text_member(*body, "body", res) : std::nullopt;
    if (!text) return;
    std::optional<std::string> user_id;
    {
      std::lock_guard lock(service.state().mutex);
      user_id = user_id_named(service.state().auth, *username, res);
    }
    if (!user_id) return;
    Canned answer{body->value("status", 200), *text};
    service.fail(*method, *path, std::move(answer), body->value("times", -1), user_id);
    res.status = 204;
  });
}

}  // namespace zorv::fake
