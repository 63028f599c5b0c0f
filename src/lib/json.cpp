#include "lib/json.h"

#include <set>

namespace zorv::json {

const Json FieldReader::empty_object_ = Json::object();

FieldReader::FieldReader(const Json& j) : object_(&j) {
  if (!j.is_object()) {
    error_ = std::string("invalid type: ") + j.type_name() + ", expected a map";
    object_ = &empty_object_;
  }
}

FieldReader::FieldReader(const Json& j, std::string_view record) : object_(&j) {
  if (!j.is_object()) {
    error_ = std::string("invalid type: ") + j.type_name() + ", expected struct " + std::string(record);
    object_ = &empty_object_;
  }
}

namespace {

struct DuplicateKey {
  std::string key;
};

}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text) {
  // One set of seen keys per open object; a repeated key ends the parse.
  std::vector<std::set<std::string>> seen;
  auto callback = [&seen](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: seen.emplace_back(); break;
      case Json::parse_event_t::object_end: seen.pop_back(); break;
      case Json::parse_event_t::key:
        if (!seen.back().insert(parsed.get<std::string>()).second)
          throw DuplicateKey{parsed.get<std::string>()};
        break;
      default: break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback, true, false);
  } catch (const DuplicateKey& d) {
    return std::unexpected("duplicate field `" + sanitize_utf8(d.key) + "`");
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

std::optional<std::string> read(const Json& j, double& out) {
  if (!j.is_number()) return std::string("invalid type: ") + j.type_name() + ", expected a number";
  out = j.get<double>();
  return std::nullopt;
}

}  // namespace zorv::json
