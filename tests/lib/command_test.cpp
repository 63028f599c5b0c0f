/*
 * Checks how CommandCall turns a JSON object of arguments into a declared record. Member kinds
 * decide what may be absent or null, and the first member that fails, in declared order, gives the
 * text of the ArgumentError. Accepted records are written back as JSON to show which values were
 * taken.
 */
#include "lib/command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorv {
namespace {

struct Request {
  std::string name;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> note;
  bool verbose = true;

  // The order here is both the order of checking and the order of writing.
  static constexpr auto fields =
      json::fields(json::field("name", &Request::name), json::optional_field("limit", &Request::limit),
                   json::nullable_field("note", &Request::note), json::default_field("verbose", &Request::verbose));
};

TEST(CommandCall, ARecordOfArgumentsIsTakenInDeclaredOrder) {
  struct Case {
    const char* args;
    const char* error;  // nullptr: taken
  } cases[] = {
      {R"({"name":"n","limit":null,"note":null})", nullptr},
      {R"({"note":1})", "invalid args `name` for command `go`: command go missing required key name"},
      {R"({"name":"n","limit":-1,"note":1})",
       "invalid args `limit` for command `go`: invalid value: integer `-1`, expected an unsigned integer"},
      {R"({"name":"n","note":1})", "invalid args `note` for command `go`: invalid type: number, expected a string"},
      {R"({"name":"n","verbose":"yes"})",
       "invalid args `verbose` for command `go`: invalid type: string, expected a boolean"},
  };
  Environment env;
  // In the second case both `name` is missing and `note` has the wrong type; `name` is declared
  // first, so the error is about `name`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto args = json::Json::parse(c.args);
    CommandCall call("go", args, env);
    if (!c.error) {
      EXPECT_NO_THROW(call.record<Request>());
      continue;
    }
    try {
      call.record<Request>();
      ADD_FAILURE() << "taken";
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  auto args = json::Json::parse(R"({"name":"n","limit":7,"note":"x","verbose":false,"other":1})");
  auto taken = CommandCall("go", args, env).record<Request>();
  // The undeclared key `other` is accepted but does not reach the record.
  EXPECT_EQ(json::dump(json::to_json(taken)), R"({"name":"n","limit":7,"note":"x","verbose":false})");
  auto bare = json::Json::parse(R"({"name":"n"})");
  // With just a name given, the empty optional `limit` is left out, the empty nullable `note` is
  // written as null, and `verbose` keeps its initial true.
  EXPECT_EQ(json::dump(json::to_json(CommandCall("go", bare, env).record<Request>())),
            R"({"name":"n","note":null,"verbose":true})");
}

}  // namespace
}  // namespace zorv
