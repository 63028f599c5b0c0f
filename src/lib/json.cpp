/*
 * Parses JSON text, writes it back and reads single values into C++ types. While parsing, a stack
 * of open objects collects repeated keys, which the document files under each object's storage
 * address. A ReadingDocument then makes that document visible to the FieldReaders built on its
 * thread, which look up their own object there. Bytes that are not UTF-8 are replaced on the way
 * out.
 */
#include "lib/json.h"

#include <algorithm>
#include <set>

namespace zorv::json {

const Json FieldReader::empty_object_ = Json::object();

namespace {

thread_local const Document* reading_document = nullptr;

// The address of the heap-held map, not of the Json around it: moving the value or growing a
// parent array keeps it, while a copy gets a new one.
const void* identity(const Json& object) { return &object.get_ref<const Json::object_t&>(); }

// Shares no base with the parser's exceptions, so the depth limit gets its own catch and message.
struct TooDeep {};

}  // namespace

const std::vector<std::string>* Document::repeated_keys(const Json& object) const {
  if (!object.is_object() || repeated_.empty()) return nullptr;
  auto it = repeated_.find(identity(object));
  return it == repeated_.end() ? nullptr : &it->second;
}

// The earlier mark is kept and put back on destruction, so a second document can be read in the
// middle of a first. The document must outlive this object.
ReadingDocument::ReadingDocument(const Document& document) : previous_(reading_document) {
  reading_document = &document;
}

ReadingDocument::~ReadingDocument() { reading_document = previous_; }

FieldReader::FieldReader(const Json& j) : object_(&j) {
  if (!j.is_object()) {
    error_ = std::string("invalid type: ") + j.type_name() + ", expected a map";
    object_ = &empty_object_;
  } else if (reading_document != nullptr) {
    repeated_ = reading_document->repeated_keys(j);
  }
}

// The delegated constructor has already set an error for a non-object; this replaces it with the
// text naming the record.
FieldReader::FieldReader(const Json& j, std::string_view record) : FieldReader(j) {
  if (!j.is_object()) error_ = std::string("invalid type: ") + j.type_name() + ", expected struct " + std::string(record);
}

// With no document marked, or none of this object's keys repeated, the list is null and the last
// value given is accepted.
bool FieldReader::repeated(std::string_view key) {
  if (repeated_ == nullptr || std::ranges::find(*repeated_, key) == repeated_->end()) return false;
  error_ = "duplicate field `" + std::string(key) + "`";
  return true;
}

// Pairs elements with keys by position: keys a, b and [1, 2] give {"a": 1, "b": 2}. A shorter or
// longer array is refused.
std::expected<Json, std::string> detail::array_as_object(const Json& j, std::string_view record,
                                                         const std::vector<std::string_view>& keys) {
  if (j.size() != keys.size())
    return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected struct " + std::string(record) +
                           " with " + std::to_string(keys.size()) + " elements");
  Json object = Json::object();
  for (std::size_t i = 0; i < keys.size(); ++i) object[std::string(keys[i])] = j[i];
  return object;
}

std::expected<Document, std::string> parse(std::string_view text) {
  Document document;
  // The keys seen in each open object, and those given twice.
  struct Open {
    std::set<std::string> seen;
    std::vector<std::string> repeated;
  };
  std::vector<Open> open;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // depth counts the containers already open, so 256 nested levels pass as 0 to 255 and the
        // next one throws.
        if (depth >= kMaxDepth) throw TooDeep{};
        open.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        if (depth >= kMaxDepth) throw TooDeep{};
        break;
      case Json::parse_event_t::key: {
        auto& key = parsed.get_ref<const std::string&>();
        // A key given three times fails the insert twice, so the second test keeps it from being
        // listed twice.
        if (!open.back().seen.insert(key).second && std::ranges::find(open.back().repeated, key) == open.back().repeated.end())
          open.back().repeated.push_back(key);
        break;
      }
      case Json::parse_event_t::object_end:
        // The object stays where it is in the tree from here on; its
        // storage is what the document remembers it by.
        if (!open.back().repeated.empty()) document.repeated_[identity(parsed)] = std::move(open.back().repeated);
        open.pop_back();
        break;
      default: break;
    }
    // Returning false would drop the value from the tree.
    return true;
  };
  try {
    // The first flag makes malformed text throw, which the catch below relies on; the second
    // refuses comments.
    document.value = Json::parse(text.begin(), text.end(), callback, true, false);
    return document;
  } catch (const TooDeep&) {
    return std::unexpected("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  } catch (const Json::exception& e) {
    // The parser quotes the text it stopped in ("; last read: '…'"), which
    // can be part of a token; parse errors reach the page, so that goes.
    std::string what = e.what();
    if (auto excerpt = what.find("; last read: "); excerpt != std::string::npos) what.resize(excerpt);
    return std::unexpected(sanitize_utf8(what));
  }
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string dump_pretty(const OrderedJson& value) {
  return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

OrderedJson to_ordered(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      OrderedJson out = OrderedJson::object();
      // Json iterates its keys sorted and OrderedJson keeps insertion order, so the output is
      // sorted at each level.
      for (const auto& [key, item] : value.items()) out[key] = to_ordered(item);
      return out;
    }
    case Json::value_t::array: {
      OrderedJson out = OrderedJson::array();
      for (const auto& item : value) out.push_back(to_ordered(item));
      return out;
    }
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    // Kept apart from signed integers because values from 2^63 up do not fit an int64.
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case Json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // Bounds for the second byte alone. The narrowed ones shut out overlong forms (E0, F0),
  // surrogates (ED) and code points above U+10FFFF (F4); later bytes take the full range.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) { n = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) { n = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) { n = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) { n = 4; hi = 0x8F; }
  else return 0;
  // Has to precede the reads below, which would run past the end of a sequence cut short.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto n = utf8_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advances one byte, so a valid character right after a broken sequence survives: E2 82 41
      // becomes two U+FFFD and then A.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::string> read(const Json& j, std::string& out) {
  if (!j.is_string()) return std::string("invalid type: ") + j.type_name() + ", expected a string";
  out = j.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read(const Json& j, bool& out) {
  if (!j.is_boolean()) return std::string("invalid type: ") + j.type_name() + ", expected a boolean";
  out = j.get<bool>();
  return std::nullopt;
}

std::optional<std::string> read(const Json& j, Json& out) {
  out = j;
  return std::nullopt;
}

// Integers are accepted too; beyond 2^53 they may be rounded.
std::optional<std::string> read(const Json& j, double& out) {
  if (!j.is_number()) return std::string("invalid type: ") + j.type_name() + ", expected a number";
  out = j.get<double>();
  return std::nullopt;
}

}  // namespace zorv::json
