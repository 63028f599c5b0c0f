#pragma once

// The one strict JSON decoder every record goes through, and the writers
// that never throw on text from outside.

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/json_record.h"

namespace zorv::json {

// Deeper values than this are refused when parsed: writing and copying a
// value recurse, and no record, answer or message of ours comes near it.
inline constexpr int kMaxDepth = 256;

// One parsed JSON text. A key given twice in an object keeps its last value,
// as free values and maps keyed by data want; the repeated keys are
// remembered per object, so that a typed record read from the document
// (FieldReader) still refuses them. The objects are remembered where they
// stand in this value, so a record is read in place: a copy of part of the
// value reads like a free value. For the same reason the document itself
// is not copied; its value may be taken out as a free value.
class Document {
 public:
  Json value;

  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // A free value: where a command passes the answer on as it stands.
  operator Json() && { return std::move(value); }

  // The keys given more than once in `object`, one of this document's.
  const std::vector<std::string>* repeated_keys(const Json& object) const;

 private:
  friend std::expected<Document, std::string> parse(std::string_view text);
  std::unordered_map<const void*, std::vector<std::string>> repeated_;
};

// Parses one JSON document. Fails on malformed text or invalid UTF-8, on
// nesting deeper than kMaxDepth and on anything but white space after it.
std::expected<Document, std::string> parse(std::string_view text);

// Compact text; bad UTF-8 inside strings becomes U+FFFD instead of throwing.
std::string dump(const Json& value);
std::string dump(const OrderedJson& value);
// Indented by two blanks, no final line break.
std::string dump_pretty(const OrderedJson& value);

// Replaces every byte sequence that is not UTF-8 with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// ---- Reading values into C++ types -------------------------------------
// Each `read` returns an error text (the JSON reader's description) or
// nothing on success.

// A record read by a reader of its own, where its JSON is no plain object.
template <class T>
concept HandRead = requires(const Json& j) {
  { T::from_json(j) } -> std::same_as<std::expected<T, std::string>>;
};

// A record: read through its declared members (json_record.h), or by its
// own reader.
template <class T>
concept Record = HandRead<T> || Declared<T>;

std::optional<std::string> read(const Json& j, std::string& out);
std::optional<std::string> read(const Json& j, bool& out);
std::optional<std::string> read(const Json& j, Json& out);
std::optional<std::string> read(const Json& j, double& out);

template <std::integral T>
  requires(!std::same_as<T, bool>)
std::optional<std::string> read(const Json& j, T& out) {
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return "invalid value: integer `" + std::to_string(v) + "`, out of range";
    out = static_cast<T>(v);
    return std::nullopt;
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0) return "invalid value: integer `" + std::to_string(v) + "`, expected an unsigned integer";
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return "invalid value: integer `" + std::to_string(v) + "`, out of range";
    } else {
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return "invalid value: integer `" + std::to_string(v) + "`, out of range";
    }
    out = static_cast<T>(v);
    return std::nullopt;
  }
  return std::string("invalid type: ") + j.type_name() + ", expected an integer";
}

template <Record T>
std::optional<std::string> read(const Json& j, T& out);
template <class T>
std::optional<std::string> read(const Json& j, std::vector<T>& out);
template <class T>
std::optional<std::string> read(const Json& j, std::map<std::string, T>& out);
template <class T>
std::optional<std::string> read(const Json& j, std::optional<T>& out);

template <class T>
std::optional<std::string> read(const Json& j, std::vector<T>& out) {
  if (!j.is_array()) return std::string("invalid type: ") + j.type_name() + ", expected a sequence";
  out.clear();
  out.reserve(j.size());
  for (const auto& item : j) {
    T value{};
    if (auto e = read(item, value)) return e;
    out.push_back(std::move(value));
  }
  return std::nullopt;
}

template <class T>
std::optional<std::string> read(const Json& j, std::map<std::string, T>& out) {
  if (!j.is_object()) return std::string("invalid type: ") + j.type_name() + ", expected a map";
  out.clear();
  for (const auto& [key, item] : j.items()) {
    T value{};
    if (auto e = read(item, value)) return e;
    out.emplace(key, std::move(value));
  }
  return std::nullopt;
}

// An optional value: absent or null is nullopt.
template <class T>
std::optional<std::string> read(const Json& j, std::optional<T>& out) {
  if (j.is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto e = read(j, value)) return e;
  out = std::move(value);
  return std::nullopt;
}

// Reads the members of one record, in the order the calls are made; the
// first failure is kept and later calls do nothing. Records that declare
// their members (json_record.h) are read through it by read_fields.
//
//   FieldReader r(j);
//   r.required("ref_name", out.ref_name).optional("provider", out.provider);
//   return r.finish(std::move(out));
//
// The members are read strictly: a member whose key the document repeated
// fails with "duplicate field", wherever the record stands in the document
// being read (see read(const Document&, T&)).
class FieldReader {
 public:
  explicit FieldReader(const Json& j);
  // Reading the named record: anything but an object is
  // "expected struct <record>".
  FieldReader(const Json& j, std::string_view record);

  template <class T>
  FieldReader& required(std::string_view key, T& out) {
    if (error_) return *this;
    auto it = object_->find(key);
    if (it == object_->end()) {
      error_ = "missing field `" + std::string(key) + "`";
      return *this;
    }
    return member(key, *it, out);
  }

  template <class T>
  FieldReader& optional(std::string_view key, std::optional<T>& out) {
    if (error_) return *this;
    auto it = object_->find(key);
    if (it == object_->end()) {
      out.reset();
      return *this;
    }
    return member(key, *it, out);
  }

  // A member that takes a default when absent (null is a type error).
  template <class T>
  FieldReader& with_default(std::string_view key, T& out) {
    if (error_) return *this;
    auto it = object_->find(key);
    if (it == object_->end()) return *this;
    return member(key, *it, out);
  }

  const std::optional<std::string>& error() const { return error_; }

  // The record read, or the first failure.
  template <class T>
  std::expected<T, std::string> finish(T value) const {
    if (error_) return std::unexpected(*error_);
    return value;
  }

 private:
  // Sets the error when the document being read gave `key` twice here.
  bool repeated(std::string_view key);

  // Reads the present member `key`, refusing it when repeated.
  template <class T>
  FieldReader& member(std::string_view key, const Json& value, T& out) {
    if (repeated(key)) return *this;
    if (auto e = read(value, out)) error_ = *e + " at `" + std::string(key) + "`";
    return *this;
  }

  const Json* object_;
  const std::vector<std::string>* repeated_ = nullptr;
  std::optional<std::string> error_;
  static const Json empty_object_;
};

namespace detail {

template <class F, class R>
void read_member(FieldReader& r, const F& f, R& out) {
  static_assert(F::presence != Presence::Computed, "a record with a computed member is only written");
  if constexpr (F::presence == Presence::Required) r.required(f.key, out.*f.member);
  else if constexpr (F::presence == Presence::Defaulted) r.with_default(f.key, out.*f.member);
  else r.optional(f.key, out.*f.member);
}

// An array standing for a record `or_array`, as the object it stands for.
std::expected<Json, std::string> array_as_object(const Json& j, std::string_view record,
                                                 const std::vector<std::string_view>& keys);

}  // namespace detail

// Reads a record's declared members; the first failure is returned. An
// object is read where it stands, so that the document's record of its
// repeated keys applies; an array (`or_array`) is read as the object it
// stands for.
template <Declared T>
std::optional<std::string> read_fields(const Json& j, T& out) {
  constexpr const auto& declared = T::fields;
  Json converted;
  const Json* object = &j;
  if (declared.from_array && j.is_array()) {
    auto keys = std::apply([](const auto&... f) { return std::vector<std::string_view>{f.key...}; }, declared.list);
    auto as_object = detail::array_as_object(j, declared.name, keys);
    if (!as_object) return as_object.error();
    converted = std::move(*as_object);
    object = &converted;
  }
  FieldReader r = declared.name.empty() ? FieldReader(*object) : FieldReader(*object, declared.name);
  std::apply([&](const auto&... f) { (detail::read_member(r, f, out), ...); }, declared.list);
  return r.error();
}

template <Record T>
std::optional<std::string> read(const Json& j, T& out) {
  if constexpr (HandRead<T>) {
    auto r = T::from_json(j);
    if (!r) return r.error();
    out = std::move(*r);
    return std::nullopt;
  } else {
    return read_fields(j, out);
  }
}

// Marks `document` as the one being read on this thread while it lives, so
// that the FieldReaders of the records read from it see its repeated keys.
class ReadingDocument {
 public:
  explicit ReadingDocument(const Document& document);
  ~ReadingDocument();
  ReadingDocument(const ReadingDocument&) = delete;
  ReadingDocument& operator=(const ReadingDocument&) = delete;

 private:
  const Document* previous_;
};

// Reads a whole document as T.
template <class T>
std::optional<std::string> read(const Document& document, T& out) {
  ReadingDocument reading(document);
  return read(document.value, out);
}

// Parses text and reads it as T; errors carry no prefix.
template <class T>
std::expected<T, std::string> decode(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  T out{};
  if (auto e = read(*parsed, out)) return std::unexpected(*e);
  return out;
}

}  // namespace zorv::json
