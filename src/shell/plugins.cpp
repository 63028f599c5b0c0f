/*
 * Answers the page's plugin commands, with each plugin built as a table from command name to
 * handler. A call enters through handle, which finds the row by name and gives the handler the
 * call with its arguments wrapped for typed reading. The handler then works through the call's app
 * or window and settles the call by resolving it with JSON or rejecting it with a text. Nearly all
 * handlers settle before they return; the file dialog does so later, from a callback. The tables
 * hold no state of their own, so what a handler needs has to come from the call.
 */
#include "shell/plugins.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "lib/command.h"
#include "lib/refusal.h"
#include "shell/autostart.h"
#include "shell/web_policy.h"

namespace zorv::shell {

namespace {

using json::OrderedJson;

// The shared way to succeed: the value is serialized to JSON text here, so handlers pass plain
// values, and nullptr where there is nothing to report.
void answer(const PluginCall& call, const OrderedJson& value) { call.resolver.resolve(json::dump(value)); }

// A plugin as a table of its commands. Arguments are read like the
// program's own commands, so a missing or ill-typed one gets the same
// invalid-arguments text.
class TablePlugin : public Plugin {
 public:
  using Handler = void (*)(PluginCall& call, const CommandCall& args);

  // Handlers are plain function pointers, so a lambda in a table must not capture anything. The
  // name and the command names are views, so the text behind them has to outlive the plugin; the
  // tables below use string literals.
  TablePlugin(std::string_view name, std::vector<std::pair<std::string_view, Handler>> commands)
      : name_(name), commands_(std::move(commands)) {}

  std::string_view name() const override { return name_; }

  std::vector<std::string_view> commands() const override {
    std::vector<std::string_view> names;
    for (const auto& [command, handler] : commands_) names.push_back(command);
    return names;
  }

  // Searches the table in order, so the first row wins if a name were listed twice. The call lives
  // in this function's parameter and the argument wrapper is a temporary, so a handler that
  // finishes later must copy what it needs, as the dialog does with the resolver.
  void handle(PluginCall call) override {
    for (const auto& [command, handler] : commands_) {
      if (command != call.command) continue;
      // An argument it cannot take is refused by the router.
      handler(call, CommandCall(call.command, call.args, call.app.environment()));
      return;
    }
    // Reached when no row matches. An unknown command "foo" of the window plugin is named
    // "plugin:window|foo" in the refusal.
    call.resolver.reject_text(refusal::not_found("plugin:" + std::string(name_) + "|" + std::string(call.command)));
  }

 private:
  std::string_view name_;
  std::vector<std::pair<std::string_view, Handler>> commands_;
};

// Joins the system's message and its number, for example "No such file or directory (os error 2)".
std::string os_error(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// Reads the link that Linux keeps for the running process, which gives the path of the program's
// file however it was started, even through PATH or a relative name.
std::expected<std::string, std::string> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os_error(ec));
  return path.string();
}

// Looks the folder up through the app's own environment instead of calling the process's getenv.
// The three autostart commands share this lookup, so they agree on which entry they act on.
std::expected<std::filesystem::path, std::string> autostart_entry_for(const PluginCall& call) {
  auto path = autostart_entry_path(call.app.environment().getenv);
  if (!path) return std::unexpected(std::string("No configuration folder: neither XDG_CONFIG_HOME nor HOME is set"));
  return *path;
}

// Both the entry's place and the program's path must be known before anything is enabled. The
// first step that fails supplies the error text, and the later ones are not tried.
std::expected<void, std::string> enable_autostart_for(const PluginCall& call) {
  auto entry = autostart_entry_for(call);
  if (!entry) return std::unexpected(entry.error());
  auto executable = current_executable();
  if (!executable) return std::unexpected(executable.error());
  return enable_autostart(*entry, *executable);
}

// What the page's notify call may say; either text may be left out.
struct NotifyOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;

  static constexpr auto fields = json::fields(json::optional_field("title", &NotifyOptions::title),
                                              json::optional_field("body", &NotifyOptions::body));
};

// Serves the file commands by refusing them without touching the disk. The path is read as
// optional, so a call that leaves it out gets the same refusal with an empty name. The text is
// cleaned to valid UTF-8 because it is echoed back to the page.
void refuse_path(PluginCall& call, const CommandCall& args) {
  auto path = args.optional<std::string>("path");
  call.resolver.reject_text("Access to the path " + json::sanitize_utf8(path.value_or("")) + " is not allowed");
}

// Uses the path operator, so an absolute part discards what came before it: "/a", "b", "/c" gives
// "/c". An empty list gives an empty path.
std::filesystem::path joined(const std::vector<std::string>& parts) {
  std::filesystem::path path;
  for (const auto& part : parts) path /= part;
  return path;
}

// Lexically normal, without the trailing "/" that a folder path keeps.
std::string normal(const std::filesystem::path& path) {
  // Works on the text alone: links are not followed and the path need not exist. "a/b/.."
  // normalizes to "a/" and comes back as "a". The length test keeps the root "/" whole, and an
  // empty path becomes ".".
  std::string text = path.lexically_normal().string();
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace

// Nests the work area as an object with its own position and size, built from two separate fields
// of the monitor.
OrderedJson Monitor::work_area_json(const Monitor& monitor) {
  return OrderedJson{{"position", json::to_json(monitor.work_area_position)},
                     {"size", json::to_json(monitor.work_area_size)}};
}

// Opens a target through the app and refuses to run programs. Neither command starts a program by
// name: "with" only feeds the check, and execute has no branch that succeeds.
std::unique_ptr<Plugin> system_open_plugin() {
  return std::make_unique<TablePlugin>(
      "shell", std::vector<std::pair<std::string_view, TablePlugin::Handler>>{
                   {"open",
                    [](PluginCall& call, const CommandCall& args) {
                      auto target = args.required<std::string>("path");
                      auto program = args.optional<std::string>("with");
                      // The check has to come before open_url, which gets the target unchanged.
                      // Only the presence of "with" is passed on, not its value, as the program
                      // named there is never used to open anything.
                      if (auto refused = check_open_target(target, program.has_value())) {
                        call.resolver.reject_text(json::sanitize_utf8(*refused));
                        return;
                      }
                      if (auto opened = call.app.open_url(target); !opened) {
                        call.resolver.reject_text(json::sanitize_utf8(opened.error()));
                        return;
                      }
                      answer(call, nullptr);
                    }},
                   {"execute",
                    [](PluginCall& call, const CommandCall& args) {
                      // Read as optional so that a call without a program is still turned down
                      // with this text and not with an argument error.
                      auto program = args.optional<std::string>("program");
                      call.resolver.reject_text("Running the program " + json::sanitize_utf8(program.value_or("")) +
                                                " is not allowed");
                    }},
               });
}

std::unique_ptr<Plugin> dialog_plugin() {
  return std::make_unique<TablePlugin>(
      "dialog", std::vector<std::pair<std::string_view, TablePlugin::Handler>>{
                    {"open",
                     [](PluginCall& call, const CommandCall& args) {
                       // Options left out altogether count as default ones.
                       auto options = args.optional<DialogOptions>("options").value_or(DialogOptions{});
                       bool multiple = options.multiple;
                       // The choice arrives through a callback, possibly after this handler has
                       // returned and the call is gone. The lambda therefore holds copies of the
                       // resolver and the flag, and must not refer to the call, the arguments or
                       // the options.
                       call.app.choose_paths(options, [resolver = call.resolver, multiple](auto paths) {
                         // The shape of the answer follows the request, not the number of paths
                         // chosen. With multiple set, one chosen path still gives a list of one;
                         // without it the first path is sent as a plain string. No selection
                         // leaves null.
                         OrderedJson value = nullptr;
                         if (paths && multiple) value = *paths;
                         else if (paths && !paths->empty()) value = paths->front();
                         resolver.resolve(json::dump(value));
                       });
                     }},
                });
}

std::unique_ptr<Plugin> notification_plugin() {
  return std::make_unique<TablePlugin>(
      "notification",
      std::vector<std::pair<std::string_view, TablePlugin::Handler>>{
          {"notify",
           [](PluginCall& call, const CommandCall& args) {
             // Missing options and missing texts both end as empty strings, so a notify call
             // without any of them still succeeds.
             auto options = args.optional<NotifyOptions>("options").value_or(NotifyOptions{});
             // Showing a notification is best effort: a missing notification
             // service is not the page's problem.
             call.app.notify(options.title.value_or(""), options.body.value_or(""));
             answer(call, nullptr);
           }},
          {"request_permission", [](PluginCall& call, const CommandCall&) { answer(call, "granted"); }},
      });
}

std::unique_ptr<Plugin> clipboard_plugin() {
  return std::make_unique<TablePlugin>(
      "clipboard-manager", std::vector<std::pair<std::string_view, TablePlugin::Handler>>{
                               {"write_text",
                                [](PluginCall& call, const CommandCall& args) {
                                  // The text is required, but an empty one is accepted and written
                                  // like any other. The write gives this handler no result, so the
                                  // null answer says only that it was asked for.
                                  auto text = args.required<std::string>("text");
                                  call.app.write_clipboard_text(text);
                                  answer(call, nullptr);
                                }},
                           });
}

std::unique_ptr<Plugin> process_plugin() {
  return std::make_unique<TablePlugin>(
      "process", std::vector<std::pair<std::string_view, TablePlugin::Handler>>{
                     {"exit",
                      [](PluginCall& call, const CommandCall& args) {
                        // Leaving the code out means 0, the usual sign of success. The call is
                        // answered before the exit is requested, because once the program starts
                        // to end there may be no chance left to reply.
                        auto code = args.optional<std::int32_t>("code").value_or(0);
                        answer(call, nullptr);
                        call.app.exit(code);
                      }},
                 });
}

std::unique_ptr<Plugin> fs_plugin() {
  // Granted without any allowed path: every path is refused.
  return std::make_unique<TablePlugin>(
      "fs", std::vector<std::pair<std::string_view, TablePlugin::Handler>>{
                {"read_dir", refuse_path},
                {"read_text_file", refuse_path},
                {"write_text_file", refuse_path},
            });
}

// Turns start at login on and off and reports its state. Enabling and disabling reject with the
// reason when they fail, while the query has no failing answer.
std::unique_ptr<Plugin> autostart_plugin() {
  return std::make_unique<TablePlugin>(
      "autostart",
      std::vector<std::pair<std::string_view, TablePlugin::Handler>>{
          {"enable",
           [](PluginCall& call, const CommandCall&) {
             auto done = enable_autostart_for(call);
             if (!done) call.resolver.reject_text("Failed to enable start at login: " + done.error());
             else answer(call, nullptr);
           }},
          {"disable",
           [](PluginCall& call, const CommandCall&) {
             auto entry = autostart_entry_for(call);
             // A failed lookup is turned into the same result type as a failed removal, so both
             // reach the page through the one message below.
             auto done = entry ? disable_autostart(*entry) : std::unexpected(entry.error());
             if (!done) call.resolver.reject_text("Failed to disable start at login: " + done.error());
             else answer(call, nullptr);
           }},
          {"is_enabled",
           [](PluginCall& call, const CommandCall&) {
             auto entry = autostart_entry_for(call);
             // Without a configuration folder there can be no entry to find, so the answer is
             // false and not an error. The entry is read only after the lookup has succeeded.
             answer(call, entry && autostart_enabled(*entry));
           }},
      });
}

namespace {

// Commands act on the window the call came with, while monitors, the cursor and the window labels
// belong to the app. Geometry and flags are read from a fresh state() on each command, so two
// calls in a row can see different values if the window changes between them. Several
// capabilities, such as is_closable and is_resizable, are fixed answers that do not consult the
// window.
std::unique_ptr<Plugin> window_plugin() {
  using Handler = TablePlugin::Handler;
  return std::make_unique<TablePlugin>(
      "window",
      std::vector<std::pair<std::string_view, Handler>>{
          {"available_monitors",
           [](PluginCall& call, const CommandCall&) { answer(call, json::to_json(call.app.monitors())); }},
          {"close",
           [](PluginCall& call, const CommandCall&) {
             // Only asks for the close. The null answer means the request was made, not that the
             // window has gone.
             call.window.request_close();
             answer(call, nullptr);
           }},
          {"current_monitor",
           [](PluginCall& call, const CommandCall&) { answer(call, json::to_json(call.window.current_monitor())); }},
          {"cursor_position",
           [](PluginCall& call, const CommandCall&) { answer(call, json::to_json(call.app.cursor_position())); }},
          {"get_all_windows", [](PluginCall& call, const CommandCall&) { answer(call, call.app.window_labels()); }},
          {"hide",
           [](PluginCall& call, const CommandCall&) {
             call.window.hide();
             answer(call, nullptr);
           }},
          {"inner_position",
           [](PluginCall& call, const CommandCall&) {
             answer(call, json::to_json(call.window.state().inner_position));
           }},
          {"inner_size",
           [](PluginCall& call, const CommandCall&) { answer(call, json::to_json(call.window.state().inner_size)); }},
          {"internal_toggle_maximize",
           [](PluginCall& call, const CommandCall&) {
             call.window.toggle_maximize();
             answer(call, nullptr);
           }},
          {"is_always_on_top", [](PluginCall& call, const CommandCall&) { answer(call, false); }},
          {"is_closable", [](PluginCall& call, const CommandCall&) { answer(call, true); }},
          {"is_decorated", [](PluginCall& call, const CommandCall&) { answer(call, true); }},
          {"is_enabled", [](PluginCall& call, const CommandCall&) { answer(call, true); }},
          {"is_focused", [](PluginCall& call, const CommandCall&) { answer(call, call.window.state().focused); }},
          {"is_fullscreen",
           [](PluginCall& call, const CommandCall&) { answer(call, call.window.state().fullscreen); }},
          {"is_maximizable", [](PluginCall& call, const CommandCall&) { answer(call, true); }},
          {"is_maximized", [](PluginCall& call, const CommandCall&) { answer(call, call.window.state().maximized); }},
          {"is_minimizable", [](PluginCall& call, const CommandCall&) { answer(call, true); }},
          {"is_minimized", [](PluginCall& call, const CommandCall&) { answer(call, call.window.state().minimized); }},
          {"is_resizable", [](PluginCall& call, const CommandCall&) { answer(call, true); }},
          {"is_visible", [](PluginCall& call, const CommandCall&) { answer(call, call.window.is_visible()); }},
          {"monitor_from_point",
           [](PluginCall& call, const CommandCall& args) {
             auto x = args.required<double>("x");
             auto y = args.required<double>("y");
             // Stays empty when the point lies on no monitor, for instance in a gap between two of
             // them.
             std::optional<Monitor> found;
             for (const auto& monitor : call.app.monitors()) {
               // The right and bottom edges are excluded, so a point on a shared border belongs to
               // one monitor. With one screen from 0, 1920 wide, and the next starting at 1920, x
               // = 1919 is on the first and x = 1920 on the second. Where monitors overlap, as
               // when mirrored, the first in the list wins.
               if (x >= monitor.position.x && x < monitor.position.x + monitor.size.width &&
                   y >= monitor.position.y && y < monitor.position.y + monitor.size.height) {
                 found = monitor;
                 break;
               }
             }
             answer(call, json::to_json(found));
           }},
          {"outer_position",
           [](PluginCall& call, const CommandCall&) {
             answer(call, json::to_json(call.window.state().outer_position));
           }},
          {"outer_size",
           [](PluginCall& call, const CommandCall&) { answer(call, json::to_json(call.window.state().outer_size)); }},
          {"primary_monitor",
           [](PluginCall& call, const CommandCall&) { answer(call, json::to_json(call.app.primary_monitor())); }},
          {"scale_factor",
           [](PluginCall& call, const CommandCall&) { answer(call, call.window.state().scale_factor); }},
          {"set_focus",
           [](PluginCall& call, const CommandCall&) {
             call.window.focus();
             answer(call, nullptr);
           }},
          {"show",
           [](PluginCall& call, const CommandCall&) {
             call.window.show();
             answer(call, nullptr);
           }},
          {"start_dragging",
           [](PluginCall& call, const CommandCall&) {
             call.window.start_dragging();
             answer(call, nullptr);
           }},
          {"theme",
           [](PluginCall& call, const CommandCall&) {
             auto theme = call.window.state().theme;
             // A theme that is not known is sent as null, which the page can tell apart from a
             // named one.
             answer(call, theme ? OrderedJson(*theme) : OrderedJson(nullptr));
           }},
          {"title", [](PluginCall& call, const CommandCall&) { answer(call, "ZoRV"); }},
      });
}

std::unique_ptr<Plugin> event_plugin() {
  using Handler = TablePlugin::Handler;
  // Serves both emit and emit_to. It reads only the event name and the payload, so emit_to reaches
  // the same listeners as emit, whatever target the call names. The payload is passed on as JSON
  // text, and one left out becomes the text "null", so the app gets valid JSON either way.
  auto emit = [](PluginCall& call, const CommandCall& args) {
    auto event = args.required<std::string>("event");
    auto payload = args.optional<json::Json>("payload");
    call.app.emit(event, payload ? json::dump(*payload) : "null");
    answer(call, nullptr);
  };
  // Both listener commands are refused with a pointer to the call that does the job, so nothing is
  // registered or removed here.
  auto listeners = [](PluginCall& call, const CommandCall&) {
    call.resolver.reject_text("Events reach the page through window.zorv.listen");
  };
  return std::make_unique<TablePlugin>("event", std::vector<std::pair<std::string_view, Handler>>{
                                                    {"emit", emit},
                                                    {"emit_to", emit},
                                                    {"listen", listeners},
                                                    {"unlisten", listeners},
                                                });
}

// Path arithmetic for the page, following the rules of std::filesystem on this platform. The
// commands work on text without looking at the files named; only resolve also needs the current
// folder.
std::unique_ptr<Plugin> path_plugin() {
  using Handler = TablePlugin::Handler;
  return std::make_unique<TablePlugin>(
      "path",
      std::vector<std::pair<std::string_view, Handler>>{
          {"basename",
           [](PluginCall& call, const CommandCall& args) {
             std::filesystem::path path(args.required<std::string>("path"));
             auto ext = args.optional<std::string>("ext");
             std::string name = path.lexically_normal().filename().string();
             // A trailing slash leaves the last component empty, so the name is taken from the
             // parent: "/a/b/" gives "b". For the root even that is empty, and the call is
             // refused.
             if (name.empty()) name = path.lexically_normal().parent_path().filename().string();
             if (name.empty()) {
               call.resolver.reject_text("The path has no file name");
               return;
             }
             // The ending is cut as plain text and only if something remains: "notes.txt" with
             // ".txt" gives "notes", while a file called ".txt" keeps its name.
             if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
               name.resize(name.size() - ext->size());
             answer(call, name);
           }},
          {"dirname",
           [](PluginCall& call, const CommandCall& args) {
             // Normalizing first drops a trailing slash, so "/a/b/" gives "/a" and not "/a/b". It
             // also turns an empty path into ".", which the test below refuses together with the
             // root.
             std::filesystem::path path(normal(args.required<std::string>("path")));
             if (!path.has_relative_path() || path == ".") {
               call.resolver.reject_text("The path has no parent folder");
               return;
             }
             // A bare name such as "file" has an empty parent, which is reported as the current
             // folder ".".
             auto parent = path.parent_path();
             answer(call, parent.empty() ? std::string(".") : parent.string());
           }},
          {"extname",
           [](PluginCall& call, const CommandCall& args) {
             std::filesystem::path path(args.required<std::string>("path"));
             auto extension = path.extension().string();
             // The extension includes its dot, so a length of 1 means a name that ends in a dot,
             // and 0 means none at all. A leading dot does not start an extension: ".profile" is
             // refused, while "a.tar.gz" gives "gz".
             if (extension.size() < 2) {
               call.resolver.reject_text("The path has no extension");
               return;
             }
             answer(call, extension.substr(1));
           }},
          {"is_absolute",
           [](PluginCall& call, const CommandCall& args) {
             answer(call, std::filesystem::path(args.required<std::string>("path")).is_absolute());
           }},
          {"join",
           [](PluginCall& call, const CommandCall& args) {
             // Parts are combined before they are normalized, so a ".." can cancel a folder from
             // an earlier part: "a/b", "../c" gives "a/c". An empty list gives ".".
             answer(call, normal(joined(args.required<std::vector<std::string>>("paths"))));
           }},
          {"normalize",
           [](PluginCall& call, const CommandCall& args) { answer(call, normal(args.required<std::string>("path"))); }},
          {"resolve",
           [](PluginCall& call, const CommandCall& args) {
             auto path = joined(args.required<std::vector<std::string>>("paths"));
             std::error_code ec;
             // A relative result is placed under the process's current folder. With "/srv" as that
             // folder, the parts "a", "..", "b" give "/srv/b". An absolute part makes the current
             // folder irrelevant.
             auto absolute = std::filesystem::absolute(path, ec);
             if (ec) {
               call.resolver.reject_text(os_error(ec));
               return;
             }
             answer(call, normal(absolute));
           }},
          {"resolve_directory",
           [](PluginCall& call, const CommandCall&) {
             call.resolver.reject_text("Named base folders are not resolved on this platform");
           }},
      });
}

}  // namespace

// Gathers the window, event and path plugins and hands their ownership to the caller. The other
// plugins are not in this list: each comes from its own factory above, so a caller that wants one
// has to add it.
std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(window_plugin());
  plugins.push_back(event_plugin());
  plugins.push_back(path_plugin());
  return plugins;
}

}  // namespace zorv::shell
