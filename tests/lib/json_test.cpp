/*
 * Covers the JSON layer from text to records and back: parsing with a depth limit, decoding into
 * typed records, and writing in a fixed order. Records come in two forms, those with a
 * hand-written from_json built on FieldReader and those that declare a list of members used for
 * both reading and writing. A repeated key is refused when it names a member of a record, and the
 * last value wins elsewhere. Errors are compared as exact text, including the path to the member
 * at fault.
 */
#include "lib/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace zorv::json {
namespace {

TEST(Parse, RefusesMalformedTextAndKeepsTheLastOfARepeatedKey) {
  // Trailing text, an empty document, a byte that is not UTF-8, and trailing commas in an array
  // and an object.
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
  // The last value wins at both levels: `a` is 3 and the inner `k` is 2.
  EXPECT_EQ(dump(repeated->value), R"({"a":3,"o":{"k":2}})");
}

std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

// Depth 2 gives {"c":{"c":0}}. Objects are tried as well as arrays because both count towards the
// depth.
std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"c":)";
  text += "0";
  text += std::string(static_cast<std::size_t>(depth), '}');
  return text;
}

TEST(Parse, RefusesNestingDeeperThanTheLimitWithoutRecursing) {
  // The limit itself passes and one level more fails. The far deeper texts below would risk
  // overflowing the stack in a parser that recurses before it checks.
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
  // The input has no spaces and one key per object, so writing it back must give the same length.
  EXPECT_EQ(dump(to_ordered(deepest->value)).size(), nested_objects(kMaxDepth).size());
}

struct Inner {
  std::string name;
  // The reader collects errors while members are read, and finish() returns either the record or
  // the error, so `out` must not be used before that.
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

// The path in an error names the record's member but not the map key: a repeated `name` inside
// entry `r` is reported at `entries`.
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
  // The whole entry is replaced, so the second `r` supplies the name.
  EXPECT_EQ(kept->entries.at("r").name, "m");
  EXPECT_EQ(dump(kept->free), R"({"k":2})");
}

TEST(Decode, ARecordOutsideADocumentReadsWhatItIsGiven) {
  // A value built in memory has no repeated keys to remember.
  auto built = Json::parse(R"({"name":"n"})");
  Inner out;
  // read() returns something that tests true on failure, so false here means success.
  EXPECT_FALSE(read(built, out));
  EXPECT_EQ(out.name, "n");
}

TEST(Read, IntegersKeepTheirRange) {
  // One flag for each unsigned width. 65535 is the largest 16-bit value and 65536 the first that
  // does not fit; 4294967296 is 2^32, and 18446744073709551615 is 2^64 - 1. Numbers written as 1.0
  // or 1e3 are refused although their values are whole.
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
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
  Json j = std::string("a\xff" "b");
  // The bad byte becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(dump(j), "\"a\xEF\xBF\xBD" "b\"");
  // C3 starts a two-byte character that is cut off here, and it is replaced too.
  EXPECT_EQ(sanitize_utf8("x\xc3"), "x\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a UTF-16 surrogate
}

// Records declared through their member lists, one of each kind.
struct Item {
  std::string id;
  static constexpr auto fields = json::fields(json::field("id", &Item::id));
};

struct Kinds {
  std::string name;
  std::optional<std::uint16_t> port;
  std::optional<std::string> note;
  bool on = true;
  std::vector<Item> items;
  std::map<std::string, Item> by_name;
  Json free;

  // The kind of a member sets both directions. A plain field must be present. An optional one may
  // be absent or null and is left out when empty; a nullable one reads the same way but is written
  // as null. A default one keeps its initial value when absent, yet refuses null if its type does.
  static constexpr auto fields =
      json::record("Kinds", json::field("name", &Kinds::name), json::optional_field("port", &Kinds::port),
                   json::nullable_field("note", &Kinds::note), json::default_field("on", &Kinds::on),
                   json::field("items", &Kinds::items), json::default_field("by_name", &Kinds::by_name),
                   json::default_field("free", &Kinds::free));
};

struct Pair {
  std::string a;
  std::optional<std::int32_t> b;
  // or_array() also accepts the members by position, in this order. Writing still gives an object.
  static constexpr auto fields =
      json::record("Pair", json::field("a", &Pair::a), json::optional_field("b", &Pair::b)).or_array();
};

// Text decoded as T, then written again as `written`, or refused with `error`.
struct RoundTrip {
  const char* text;
  const char* written;  // nullptr: refused
  const char* error;
};

// The ASSERTs return from this function alone, so a failed case ends its own list while the
// calling test goes on.
template <class T>
void expect_round_trips(std::initializer_list<RoundTrip> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decode<T>(c.text);
    // A case with `written` set must decode, and one without it must fail with `error`.
    if (c.written) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(dump(to_json(*decoded)), c.written);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

TEST(DeclaredRecord, ReadsStrictlyAndWritesInDeclaredOrder) {
  // In the second case the input order is scrambled: members come out as declared, while the keys
  // of `by_name` and `free` come out ascending. 70000 is an integer too large for the 16-bit port,
  // so it is "out of range", whereas 1.5 is not an integer at all.
  expect_round_trips<Kinds>({
      {R"({"items":[],"name":"a"})", R"({"name":"a","note":null,"on":true,"items":[],"by_name":{},"free":null})",
       nullptr},
      {R"({"free":{"z":1,"a":[]},"by_name":{"y":{"id":"2"},"x":{"id":"1"}},"items":[{"id":"i"}],"on":false,)"
       R"("note":"n","port":80,"name":"a","extra":[1]})",
       R"({"name":"a","port":80,"note":"n","on":false,"items":[{"id":"i"}],"by_name":{"x":{"id":"1"},"y":{"id":"2"}},)"
       R"("free":{"a":[],"z":1}})", nullptr},
      {R"({"name":"a","port":null,"note":null,"items":[]})",
       R"({"name":"a","note":null,"on":true,"items":[],"by_name":{},"free":null})", nullptr},
      {R"({"items":[]})", nullptr, "missing field `name`"},
      {R"({"name":"a","on":null,"items":[]})", nullptr, "invalid type: null, expected a boolean at `on`"},
      {R"({"name":"a","port":70000,"items":[]})", nullptr, "invalid value: integer `70000`, out of range at `port`"},
      {R"({"name":"a","port":1.5,"items":[]})", nullptr, "invalid type: number, expected an integer at `port`"},
      {R"({"name":"a","name":"b","items":[]})", nullptr, "duplicate field `name`"},
      {R"({"name":"a","note":null,"note":"x","items":[]})", nullptr, "duplicate field `note`"},
      {R"({"name":"a","items":[{"id":"x","id":"y"}]})", nullptr, "duplicate field `id` at `items`"},
      {R"({"name":"a","items":[{}]})", nullptr, "missing field `id` at `items`"},
      {R"({"name":"a","items":[],"by_name":{"k":1}})", nullptr, "invalid type: number, expected a map at `by_name`"},
      {"[]", nullptr, "invalid type: array, expected struct Kinds"},
      {"null", nullptr, "invalid type: null, expected struct Kinds"},
  });
  // A map keyed by data and a free value inside the record keep the last
  // of a repeated key, as free values do.
  auto kept =
      decode<Kinds>(R"({"name":"a","items":[],"by_name":{"k":{"id":"1"},"k":{"id":"2"}},"free":{"f":1,"f":2}})");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->by_name.at("k").id, "2");
  EXPECT_EQ(dump(kept->free), R"({"f":2})");
}

TEST(DeclaredRecord, ARecordWithoutANameAndOneThatMayComeAsAnArray) {
  // An array must hold both elements: ["x",null] leaves `b` empty, but ["x"] is refused for its
  // length even though `b` may be absent from an object.
  expect_round_trips<Pair>({
      {R"(["x",1])", R"({"a":"x","b":1})", nullptr},
      {R"(["x",null])", R"({"a":"x"})", nullptr},
      {R"({"b":2,"a":"y"})", R"({"a":"y","b":2})", nullptr},
      {R"(["x"])", nullptr, "invalid length 1, expected struct Pair with 2 elements"},
      {R"([1,2])", nullptr, "invalid type: number, expected a string at `a`"},
      {R"("s")", nullptr, "invalid type: string, expected struct Pair"},
  });
  auto unnamed = decode<Item>("[]");
  ASSERT_FALSE(unnamed);
  // Item is declared with fields() and gives no name, so the text says "a map" where a record()
  // would say "struct" and its name.
  EXPECT_EQ(unnamed.error(), "invalid type: array, expected a map");
  auto list = decode<std::vector<Item>>(R"([{"id":"a"},{"id":"b","id":"c"}])");
  ASSERT_FALSE(list);
  // No member leads to an element of a top-level list, so the error carries no path.
  EXPECT_EQ(list.error(), "duplicate field `id`");
}

// A member written by a hook, and one computed from the whole record.
struct Hooked {
  std::vector<std::string> tags;
  std::int64_t width = 0;
  std::int64_t height = 0;

  // Gets the member's value and returns what stands in its place: {"a","b"} is written as the
  // string "a,b".
  static OrderedJson joined(const std::vector<std::string>& tags) {
    std::string text;
    for (const auto& tag : tags) text += (text.empty() ? "" : ",") + tag;
    return text;
  }
  static OrderedJson area(const Hooked& h) { return h.width * h.height; }
  // The computed member has no stored counterpart and takes its place in the order like the rest.
  static constexpr auto fields =
      json::fields(json::field("tags", &Hooked::tags, joined), json::computed_field("area", area),
                   json::field("width", &Hooked::width));
};

TEST(DeclaredRecord, HooksWriteWhatTheRecordKeepsItsOwnWay) {
  // The area is 3 * 4 = 12, and `width` follows it as declared.
  EXPECT_EQ(dump(to_json(Hooked{{"a", "b"}, 3, 4})), R"({"tags":"a,b","area":12,"width":3})");
  // The hooks run for records inside a list too, and an empty tag list gives an empty string.
  EXPECT_EQ(dump(to_json(std::vector<Hooked>{{{}, 1, 1}})), R"([{"tags":"","area":1,"width":1}])");
}

TEST(ToOrdered, FreeValuesKeepAscendingKeys) {
  auto j = Json::parse(R"({"b":1,"a":{"d":[1,{"z":0,"y":1}],"c":null}})");
  // Sorting reaches objects inside arrays, while the elements of an array keep their places.
  EXPECT_EQ(dump(to_ordered(j)), R"({"a":{"c":null,"d":[1,{"y":1,"z":0}]},"b":1})");
}

}  // namespace
}  // namespace zorv::json
