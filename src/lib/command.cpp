/*
 * Picks the value a command reads out of a call's parsed document, then runs the command on it
 * with exceptions caught around the run. Failures become either plain refusal text or an error
 * object written as JSON. A successful answer is left to `run` itself.
 */
#include "lib/command.h"

#include <exception>
#include <utility>

namespace zorv {

CallArguments::CallArguments() { document_.value = json::Json::object(); }

CallArguments::CallArguments(json::Document document) : document_(std::move(document)) {}

CallArguments::CallArguments(json::Document document, std::string key)
    : document_(std::move(document)), key_(std::move(key)) {}

const json::Json& CallArguments::value() const {
  static const json::Json none = json::Json::object();
  if (!key_) return document_.value;
  // On a document that is no object, find() gives end(), so that call also reads as {}.
  auto member = document_.value.find(*key_);
  return member == document_.value.end() ? none : *member;
}

void answer_call(std::string_view command, const CallArguments& args, const Resolver& resolver,
                 const std::function<void(const json::Json& args)>& run) {
  try {
    if (!args.value().is_object()) {
      resolver.reject_text(refusal::arguments_not_an_object(command));
      return;
    }
    json::ReadingDocument reading(args.document());
    run(args.value());
  } catch (const ArgumentError& e) {
    resolver.reject_text(e.what());
  } catch (const std::exception& e) {
    resolver.reject(json::dump(ZorvCommandError::unknown(json::sanitize_utf8(e.what())).to_ipc()));
  } catch (...) {
    resolver.reject(json::dump(ZorvCommandError::unknown("Internal error").to_ipc()));
  }
}

}  // namespace zorv
