#include "lib/command.h"

#include <exception>

namespace zorv {

void answer_call(std::string_view command, std::string_view args_json, const Resolver& resolver,
                 const std::function<void(const json::Json& args)>& run) {
  try {
    auto args = json::parse(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args || !args->value.is_object()) {
      resolver.reject_text(refusal::arguments_not_an_object(command));
      return;
    }
    json::ReadingDocument reading(*args);
    run(args->value);
  } catch (const ArgumentError& e) {
    resolver.reject_text(e.what());
  } catch (const std::exception& e) {
    resolver.reject(json::dump(ZorvCommandError::unknown(json::sanitize_utf8(e.what())).to_ipc()));
  } catch (...) {
    resolver.reject(json::dump(ZorvCommandError::unknown("Internal error").to_ipc()));
  }
}

}  // namespace zorv
