#include "lib/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zorv::json {
namespace {

TEST(Parse, RefusesMalformedTextAndKeepsTheLastOfARepeatedKey) {
  const char* refused[] = {
      R"({"a":1} x)",
      "",
      "{\"a\":\"\xff\"}",
      "[1,]",
      R"({"a":1,})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text));
  }
  auto repeated = parse(R"( {"a":1,"o":{"k":1,"k":2},"a":3} )");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(dump(repeated->value), R"({"a":3,"o":{"k":2}})");
}

std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"c":)";
  text += "0";
  text += std::string(static_cast<std::size_t>(depth), '}');
  return text;
}

TEST(Parse, RefusesNestingDeeperThanTheLimitWithoutRecursing) {
  EXPECT_TRUE(parse(nested(kMaxDepth, '[', ']')));
  EXPECT_TRUE(parse(nested_objects(kMaxDepth)));
  for (const std::string& text : {nested(kMaxDepth + 1, '[', ']'), nested_objects(kMaxDepth + 1),
                                  nested(100000, '[', ']'), nested_objects(40000)}) {
    SCOPED_TRACE(text.size());
    auto parsed = parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "nested deeper than 256 levels");
  }
  // What passes can be written and copied by the recursive writers.
  auto deepest = parse(nested_objects(kMaxDepth));
  EXPECT_EQ(dump(to_ordered(deepest->value)).size(), nested_objects(kMaxDepth).size());
}

struct Inner {
  std::string name;
  static std::expected<Inner, std::string> from_json(const Json& j) {
    Inner out;
    FieldReader r(j, "Inner");
    r.required("name", out.name);
    return r.finish(std::move(out));
  }
};

struct Outer {
  std::string tier;
  std::map<std::string, Inner> entries;
  Json free;
  std::optional<std::string> note;
  static std::expected<Outer, std::string> from_json(const Json& j) {
    Outer out;
    FieldReader r(j, "Outer");
    r.required("tier", out.tier).required("entries", out.entries).required("free", out.free).optional("note", out.note);
    return r.finish(std::move(out));
  }
};

TEST(Decode, OnlyTheMembersOfRecordsRefuseARepeatedKey) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {R"({"tier":"a","entries":{},"free":1,"tier":"b"})", "duplicate field `tier`"},
      {R"({"tier":"a","entries":{},"free":1,"note":"x","note":null})", "duplicate field `note`"},
      {R"({"tier":"a","entries":{"r":{"name":"n","name":"m"}},"free":1})", "duplicate field `name` at `entries`"},
      // A map keyed by data, a free value and an unknown key keep the last.
      {R"({"tier":"a","entries":{"r":{"name":"n"},"r":{"name":"m"}},"free":1})", nullptr},
      {R"({"tier":"a","entries":{},"free":{"k":1,"k":{"x":[{"y":1,"y":2}]}}})", nullptr},
      {R"({"tier":"a","entries":{},"free":1,"extra":1,"extra":2})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decode<Outer>(c.text);
    if (c.error) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.error);
    } else {
      ASSERT_TRUE(decoded) << decoded.error();
    }
  }
  auto kept = decode<Outer>(R"({"tier":"a","entries":{"r":{"name":"n"},"r":{"name":"m"}},"free":{"k":1,"k":2}})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->entries.at("r").name, "m");
  EXPECT_EQ(dump(kept->free), R"({"k":2})");
}

TEST(Decode, ARecordOutsideADocumentReadsWhatItIsGiven) {
  // A value built in memory has no repeated keys to remember.
  auto built = Json::parse(R"({"name":"n"})");
  Inner out;
  EXPECT_FALSE(read(built, out));
  EXPECT_EQ(out.name, "n");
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
