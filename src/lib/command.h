#pragma once

// What every command group needs to join the command table.

#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/error.h"
#include "lib/environment.h"
#include "lib/json.h"
#include "lib/refusal.h"

namespace zorv {

// A command's answer: the value written to the page (a typed record in
// declaration order, a free value with sorted keys via json::to_ordered, or
// null), or its error.
using Reply = std::expected<json::OrderedJson, ZorvCommandError>;

// How a call's answer goes back to the page. Exactly one of the three is
// called, once, on a worker thread; the shell carries it to its own thread.
struct Resolver {
  std::function<void(std::string json_text)> resolve;          // the result as JSON text
  std::function<void(std::string ipc_error_json)> reject;      // an IpcError as JSON text
  std::function<void(std::string text)> reject_text;           // the shell's plain refusal text
};

// Raised while taking arguments out of the call; answer_call turns it into
// the plain invalid-arguments text and the command never runs.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A call's argument value, kept in the document the page's text was parsed
// into: the document knows which keys the text repeated, so a record read
// from the arguments refuses them just as one read from text does. Parsed
// once where the text arrives, it is moved on, never copied.
class CallArguments {
 public:
  // No arguments: {}.
  CallArguments();
  // The whole document is the value.
  explicit CallArguments(json::Document document);
  // The member `key` of the document's object is the value; {} when absent.
  CallArguments(json::Document document, std::string key);

  const json::Json& value() const;
  const json::Document& document() const { return document_; }

 private:
  json::Document document_;
  std::optional<std::string> key_;
};

// Answers one call from the page through `run`, alike for the program's
// commands and the platform's: arguments that are not one object are
// refused before `run` sees them, records among them are read as strictly
// as any other, an argument `run` cannot take is refused with its own text,
// and whatever else it throws ends that call, never the process.
void answer_call(std::string_view command, const CallArguments& args, const Resolver& resolver,
                 const std::function<void(const json::Json& args)>& run);

// One call of one command: its name, its argument object and the world.
class CommandCall {
 public:
  CommandCall(std::string_view name, const json::Json& args, const Environment& env)
      : name_(name), args_(args), env_(env) {}

  std::string_view name() const { return name_; }
  const Environment& env() const { return env_; }

  // Arguments are taken in the order the command lists them; the first
  // missing or ill-typed one throws ArgumentError.
  template <class T>
  T required(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end()) throw ArgumentError(refusal::missing_argument(name_, key));
    T value{};
    if (auto e = json::read(*it, value)) throw ArgumentError(refusal::invalid_argument(name_, key, *e));
    return value;
  }

  // Absent or null is nothing.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    T value{};
    if (auto e = json::read(*it, value)) throw ArgumentError(refusal::invalid_argument(name_, key, *e));
    return value;
  }

  // A record whose members are the arguments, taken in its declared order:
  // a required member as required(), any other as optional().
  template <json::Declared T>
  T record() const {
    T out{};
    std::apply([&](const auto&... f) { (take(f, out), ...); }, T::fields.list);
    return out;
  }

 private:
  template <class F, class R>
  void take(const F& f, R& out) const {
    using Member = typename F::Member;
    if constexpr (F::presence == json::Presence::Required) {
      out.*f.member = required<Member>(f.key);
    } else if constexpr (F::presence == json::Presence::Defaulted) {
      if (auto value = optional<Member>(f.key)) out.*f.member = std::move(*value);
    } else {
      out.*f.member = optional<typename Member::value_type>(f.key);
    }
  }

  std::string_view name_;
  const json::Json& args_;
  const Environment& env_;
};

// What a command's task waits on: local work only (files, the keychain), or
// the wallet service, which may keep it waiting for the whole request time
// limit. The two run on separate pools, so a slow service never holds up a
// local command.
enum class Reach { Local, Service };

struct CommandEntry {
  std::string_view name;
  Reply (*run)(const CommandCall& call);
  Reach reach = Reach::Service;
};

// Turns a command's typed result into a Reply.
template <class T>
Reply to_reply(std::expected<T, ZorvCommandError> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_same_v<T, json::OrderedJson>) return std::move(*result);
  else if constexpr (std::is_same_v<T, json::Json>) return json::to_ordered(*result);
  else return json::to_json(*result);
}

inline Reply to_reply(std::expected<void, ZorvCommandError> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return json::OrderedJson(nullptr);
}

// Each command group lists its commands; the table joins the lists.
std::vector<CommandEntry> settings_commands();
std::vector<CommandEntry> auth_commands();
std::vector<CommandEntry> user_commands();
std::vector<CommandEntry> tokens_commands();
std::vector<CommandEntry> vault_commands();
std::vector<CommandEntry> grants_commands();
std::vector<CommandEntry> scanner_commands();
std::vector<CommandEntry> devices_commands();
std::vector<CommandEntry> cloud_commands();

}  // namespace zorv
