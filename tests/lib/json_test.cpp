#include "lib/json.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zorv::json {
namespace {

TEST(ParseStrict, RefusesWhatALenientReaderWouldTake) {
  const char* refused[] = {
      R"({"a":1,"a":2})",
      R"({"o":{"k":1,"k":1}})",
      R"({"a":1} x)",
      "",
      "{\"a\":\"\xff\"}",
      "[1,]",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_strict(text));
  }
  EXPECT_TRUE(parse_strict(R"( {"a":{"k":1},"b":{"k":2}} )"));
  EXPECT_TRUE(parse_strict(R"([{"k":1},{"k":1}])"));
}

TEST(Read, IntegersKeepTheirRange) {
  struct Case {
    const char* text;
    bool ok16;
    bool ok32;
    bool ok64;
  } cases[] = {
      {"0", true, true, true},          {"65535", true, true, true},
      {"65536", false, true, true},     {"4294967296", false, false, true},
      {"-1", false, false, false},      {"1.0", false, false, false},
      {"1e3", false, false, false},     {"\"5\"", false, false, false},
      {"18446744073709551615", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto j = Json::parse(c.text);
    std::uint16_t a;
    std::uint32_t b;
    std::uint64_t d;
    EXPECT_EQ(!read(j, a), c.ok16);
    EXPECT_EQ(!read(j, b), c.ok32);
    EXPECT_EQ(!read(j, d), c.ok64);
  }
}

TEST(Dump, NeverThrowsOnBadUtf8) {
  Json j = std::string("a\xff" "b");
  EXPECT_EQ(dump(j), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(sanitize_utf8("x\xc3"), "x\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a UTF-16 surrogate
}

TEST(ToOrdered, FreeValuesKeepAscendingKeys) {
  auto j = Json::parse(R"({"b":1,"a":{"d":[1,{"z":0,"y":1}],"c":null}})");
  EXPECT_EQ(dump(to_ordered(j)), R"({"a":{"c":null,"d":[1,{"y":1,"z":0}]},"b":1})");
}

}  // namespace
}  // namespace zorv::json
