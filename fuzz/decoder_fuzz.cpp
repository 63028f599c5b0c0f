// Any bytes, read the ways the program reads outside JSON: a bridge message
// (parsed, its arguments written out and parsed again, a record read from
// them), a service answer read as records and as a free value, and an error
// answer mapped to its message. Nothing crashes, recurses without bound or
// throws; what is written is valid UTF-8 and reads back the same.

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "commands/cloud.h"
#include "commands/settings.h"
#include "commands/vault.h"
#include "lib/json.h"
#include "worker_client/worker_client.h"

using namespace zorv;

namespace {

void check_round_trip(const json::Json& value) {
  std::string text = json::dump(value);
  FUZZ_CHECK(valid_utf8(text));
  auto again = json::parse(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->value == value);
  FUZZ_CHECK(valid_utf8(json::dump(json::to_ordered(value))));
}

template <class T>
void read_record(const json::Document& document) {
  T record{};
  if (json::read(document, record)) return;
  std::string text = json::dump(json::to_json(record));
  FUZZ_CHECK(valid_utf8(text));
  FUZZ_CHECK(json::parse(text).has_value());
}

void as_bridge_message(const json::Document& message) {
  if (!message.value.is_object()) return;
  auto args = message.value.find("args");
  if (args == message.value.end()) return;
  // What the window hands the dispatcher, which parses it again.
  auto reparsed = json::parse(json::dump(*args));
  FUZZ_CHECK(reparsed.has_value());
  json::ReadingDocument reading(*reparsed);
  if (auto settings = reparsed->value.find("settings"); settings != reparsed->value.end()) {
    settings::Settings record;
    if (!json::read(*settings, record)) FUZZ_CHECK(valid_utf8(json::dump_pretty(json::to_json(record))));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = json::parse(text);
  if (parsed) {
    check_round_trip(parsed->value);
    as_bridge_message(*parsed);
    read_record<vault::ListRefsResponse>(*parsed);
    read_record<cloud::HealthResponse>(*parsed);
    read_record<cloud::UsageResponse>(*parsed);
    read_record<cloud::ExportResponse>(*parsed);
    read_record<cloud::DeleteAccountResponse>(*parsed);
    read_record<settings::Settings>(*parsed);
    // The free value a command passes on.
    json::Json free = std::move(*parsed);
    FUZZ_CHECK(valid_utf8(json::dump(json::to_ordered(free))));
  }

  // The body of an error answer, as the client hands it over.
  std::uint16_t status = size > 0 ? static_cast<std::uint16_t>(400 + data[0] % 200) : 500;
  ZorvCommandError error = worker_client::map_api_error(status, json::sanitize_utf8(text));
  FUZZ_CHECK(valid_utf8(error.message()));
  FUZZ_CHECK(error.message().size() <= worker_client::kMaxErrorDetailBytes + 64);
  FUZZ_CHECK(valid_utf8(json::dump(error.to_ipc())));
  return 0;
}
