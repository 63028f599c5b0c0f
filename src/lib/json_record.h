#pragma once

// How a record names its JSON members once, and the writer that follows
// that list. Reading follows the same list (json.h). Needs no <expected>,
// so code built without it (the classifier's fuzz target) can declare
// records too.
//
//   struct Entry {
//     std::string name;
//     std::optional<std::string> note;
//     static constexpr auto fields = json::record("Entry",
//         json::field("name", &Entry::name),
//         json::optional_field("note", &Entry::note));
//   };
//
// Members are written in the order listed.

#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorv::json {

using Json = nlohmann::json;                 // free values: object keys in ascending order
using OrderedJson = nlohmann::ordered_json;  // typed records: fields in declaration order

// A free value as a record-ordered value; keys stay in ascending order.
OrderedJson to_ordered(const Json& value);

// What a member does when the JSON lacks it, and how it is written.
enum class Presence {
  Required,   // must be there; always written
  Optional,   // absent or null is nothing; written only when there is a value
  Nullable,   // absent or null is nothing; written as null when there is none
  Defaulted,  // keeps the member's default when absent; always written
  Computed,   // written from the whole record, never read
};

// A member is written as its own JSON unless a hook writes it.
struct NoHook {};

template <Presence P, class R, class M, class Hook = NoHook>
struct Field {
  static constexpr Presence presence = P;
  using Member = M;
  std::string_view key;
  M R::*member;
  Hook write{};
};

template <class R, class Write>
struct ComputedField {
  static constexpr Presence presence = Presence::Computed;
  std::string_view key;
  Write write;
};

template <class R, class M>
constexpr Field<Presence::Required, R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

// A member written by `write` rather than as its own JSON.
template <class R, class M>
constexpr Field<Presence::Required, R, M, OrderedJson (*)(const M&)> field(std::string_view key, M R::*member,
                                                                          OrderedJson (*write)(const M&)) {
  return {key, member, write};
}

template <class R, class M>
constexpr Field<Presence::Optional, R, std::optional<M>> optional_field(std::string_view key,
                                                                        std::optional<M> R::*member) {
  return {key, member};
}

template <class R, class M>
constexpr Field<Presence::Nullable, R, std::optional<M>> nullable_field(std::string_view key,
                                                                        std::optional<M> R::*member) {
  return {key, member};
}

template <class R, class M>
constexpr Field<Presence::Defaulted, R, M> default_field(std::string_view key, M R::*member) {
  return {key, member};
}

// A member that the record's JSON has but the struct keeps otherwise: a
// record with one is only written.
template <class R>
constexpr ComputedField<R, OrderedJson (*)(const R&)> computed_field(std::string_view key,
                                                                     OrderedJson (*write)(const R&)) {
  return {key, write};
}

// A record's member list. `name` is the one that "expected struct <name>"
// errors give; without it a record that is not an object is "expected a
// map". A record read `or_array` may also come as an array of all its
// members in order.
template <class... F>
struct Fields {
  std::string_view name;
  std::tuple<F...> list;
  bool from_array = false;

  constexpr Fields or_array() const {
    Fields copy = *this;
    copy.from_array = true;
    return copy;
  }
};

template <class... F>
constexpr Fields<F...> record(std::string_view name, F... fields) {
  return {name, {fields...}};
}

template <class... F>
constexpr Fields<F...> fields(F... fields) {
  return {{}, {fields...}};
}

template <class T>
concept Declared = requires { T::fields.list; };

// ---- Writing -----------------------------------------------------------
// Other types (an enumeration) join by a `to_json` of their own beside
// them, found by argument-dependent lookup.

inline OrderedJson to_json(const std::string& value) { return value; }
inline OrderedJson to_json(bool value) { return value; }
inline OrderedJson to_json(double value) { return value; }
inline OrderedJson to_json(const OrderedJson& value) { return value; }
template <std::integral T>
  requires(!std::same_as<T, bool>)
OrderedJson to_json(T value) {
  return value;
}
inline OrderedJson to_json(const Json& value) { return to_ordered(value); }
template <Declared T>
OrderedJson to_json(const T& record);
template <class T>
OrderedJson to_json(const std::vector<T>& items);
template <class T>
OrderedJson to_json(const std::map<std::string, T>& items);
template <class T>
OrderedJson to_json(const std::optional<T>& value);

template <class T>
OrderedJson to_json(const std::vector<T>& items) {
  OrderedJson out = OrderedJson::array();
  auto& list = out.get_ref<OrderedJson::array_t&>();
  list.reserve(items.size());
  for (const auto& item : items) list.push_back(to_json(item));
  return out;
}

template <class T>
OrderedJson to_json(const std::map<std::string, T>& items) {
  OrderedJson out = OrderedJson::object();
  auto& object = out.get_ref<OrderedJson::object_t&>();
  object.reserve(items.size());
  for (const auto& [key, item] : items) object.emplace(key, to_json(item));
  return out;
}

template <class T>
OrderedJson to_json(const std::optional<T>& value) {
  return value ? to_json(*value) : OrderedJson(nullptr);
}

namespace detail {

template <class F, class M>
OrderedJson member_json(const F& f, const M& value) {
  if constexpr (std::same_as<std::remove_cvref_t<decltype(f.write)>, NoHook>) return to_json(value);
  else return f.write(value);
}

template <class F, class R>
void write_member(OrderedJson::object_t& object, const F& f, const R& record) {
  if constexpr (F::presence == Presence::Computed) {
    object.emplace(std::string(f.key), f.write(record));
  } else {
    const auto& value = record.*f.member;
    if constexpr (F::presence == Presence::Optional) {
      if (value) object.emplace(std::string(f.key), member_json(f, *value));
    } else if constexpr (F::presence == Presence::Nullable) {
      object.emplace(std::string(f.key), value ? member_json(f, *value) : OrderedJson(nullptr));
    } else {
      object.emplace(std::string(f.key), member_json(f, value));
    }
  }
}

}  // namespace detail

template <Declared T>
OrderedJson to_json(const T& record) {
  OrderedJson out = OrderedJson::object();
  auto& object = out.get_ref<OrderedJson::object_t&>();
  std::apply(
      [&](const auto&... f) {
        object.reserve(sizeof...(f));
        (detail::write_member(object, f, record), ...);
      },
      T::fields.list);
  return out;
}

}  // namespace zorv::json
