// record.hpp: the one table-driven reader and writer of every option record.
// A record is described once by its field table {key, kind, required} in
// declaration order; read_record() reads it from an object or an array and
// write_record() writes it with its keys in that order. The kinds wrap the
// scalar readers of scalars.hpp, the enumerations of enum_names.hpp and other
// records (through Codec<T>, specialised beside each record's description).
//
//   constexpr std::array kFields{field<U32, &Options::width>("width", kRequired), ...};
//   read_record<Options>(value, "Options", kFields);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/enum_names.hpp"
#include "json/found.hpp"
#include "json/output.hpp"
#include "json/scalars.hpp"
#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// Reader and writer of one record type; specialised beside the record's
// field table: static Read<T> read(const Json&); static OrderedJson write(const T&).
template <class T>
struct Codec;

// The reader of any record type that has a Codec.
template <class T>
[[nodiscard]] Read<T> read(const Json& value) {
  return Codec<T>::read(value);
}

// The writer of any record type that has a Codec, keys in declaration order.
template <class T>
[[nodiscard]] OrderedJson write(const T& record) {
  return Codec<T>::write(record);
}

// ---- Kinds: how one field's value is read and written ----

struct Bool {
  static Read<bool> read(const Json& v) { return read_bool(v); }
  static OrderedJson write(bool b) { return b; }
};
struct U8 {
  static Read<std::uint8_t> read(const Json& v) { return read_u8(v); }
  static OrderedJson write(std::uint8_t n) { return n; }
};
struct U32 {
  static Read<std::uint32_t> read(const Json& v) { return read_u32(v); }
  static OrderedJson write(std::uint32_t n) { return n; }
};
struct U64 {
  static Read<std::uint64_t> read(const Json& v) { return read_u64(v); }
  static OrderedJson write(std::uint64_t n) { return n; }
};
struct F32 {
  static Read<float> read(const Json& v) { return read_f32(v); }
  static OrderedJson write(float f) { return f32_value(f); }
};
struct F64 {
  static Read<double> read(const Json& v) { return read_f64(v); }
  static OrderedJson write(double d) { return f64_value(d); }
};
struct Text {
  static Read<std::string> read(const Json& v) { return read_text(v); }
  static OrderedJson write(const std::string& s) { return text_value(s); }
};
struct Rgb {
  static Read<std::array<std::uint8_t, 3>> read(const Json& v) { return read_rgb(v); }
  static OrderedJson write(const std::array<std::uint8_t, 3>& c) { return OrderedJson::array({c[0], c[1], c[2]}); }
};
struct F32Pair {
  static Read<std::array<float, 2>> read(const Json& v) { return read_f32_pair(v); }
  static OrderedJson write(const std::array<float, 2>& p) { return OrderedJson::array({f32_value(p[0]), f32_value(p[1])}); }
};
struct F64List {
  static Read<std::vector<double>> read(const Json& v) { return read_f64_list(v); }
  static OrderedJson write(const std::vector<double>& list) {
    OrderedJson out = OrderedJson::array();
    for (const double d : list) out.push_back(f64_value(d));
    return out;
  }
};

// An enumeration by its names (enum_names.hpp).
template <class E>
struct Enum {
  static Read<E> read(const Json& v) { return read_enum<E>(v); }
  static OrderedJson write(E e) { return std::string(enum_name(e)); }
};

// A nested record, by its Codec.
template <class T>
struct Record {
  static Read<T> read(const Json& v) { return Codec<T>::read(v); }
  static OrderedJson write(const T& r) { return Codec<T>::write(r); }
};

// null (or a missing key) for none, else the inner kind.
template <class Kind, class T>
struct Optional {
  static Read<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = Kind::read(v);
    if (!inner) return std::unexpected(std::move(inner).error());
    return std::optional<T>{std::move(*inner)};
  }
  static OrderedJson write(const std::optional<T>& o) { return o ? Kind::write(*o) : OrderedJson(nullptr); }
};

// ---- Field tables ----

inline constexpr bool kRequired = true;

// One field of a record: its key, whether it must be present, and how its
// member is read from a JSON value and written as one.
template <class R>
struct FieldDesc {
  std::string_view key;
  bool required = false;
  std::optional<std::string> (*read)(const Json& value, R& record) = nullptr;  // the error text, if any
  OrderedJson (*write)(const R& record) = nullptr;
};

namespace detail {
template <auto Member>
struct MemberOf;
template <class R, class M, M R::*P>
struct MemberOf<P> {
  using record = R;
};
}  // namespace detail

// The field of `Member` (a pointer to member) read and written by `Kind`.
template <class Kind, auto Member>
[[nodiscard]] constexpr FieldDesc<typename detail::MemberOf<Member>::record> field(std::string_view key,
                                                                                   bool required = false) {
  using R = typename detail::MemberOf<Member>::record;
  return FieldDesc<R>{
      key, required,
      [](const Json& value, R& record) -> std::optional<std::string> {
        auto v = Kind::read(value);
        if (!v) return std::move(v).error();
        record.*Member = std::move(*v);
        return std::nullopt;
      },
      [](const R& record) -> OrderedJson { return Kind::write(record.*Member); }};
}

// Reads a record described by `fields` (declaration order) whose unread
// fields keep the values of `defaults`:
// - an object: members in ascending key order, unknown keys skipped, the
//   first failure wins; then the first required field not read, in
//   declaration order, fails with "missing field `{}`";
// - an array: elements in declaration order; a short array gives the rest
//   their defaults unless one of them is required ("invalid length {},
//   expected struct {name} with {n} elements"); a long one fails with
//   "invalid length {}, expected fewer elements in array";
// - anything else: "invalid type: {}, expected struct {name}".
template <class R, std::size_t N>
[[nodiscard]] Read<R> read_record(const Json& value, std::string_view name, const std::array<FieldDesc<R>, N>& fields,
                                  R defaults = R{}) {
  R record = std::move(defaults);
  if (value.is_object()) {
    std::array<bool, N> seen{};
    for (auto member = value.begin(); member != value.end(); ++member) {
      const std::string& key = member.key();
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key != key) continue;
        if (auto error = fields[i].read(member.value(), record)) return std::unexpected(std::move(*error));
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].key));
    }
    return record;
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= length) {
        for (std::size_t rest = i; rest < N; ++rest) {
          if (fields[rest].required) {
            return std::unexpected(invalid_length(length, "struct " + std::string(name) + " with " + std::to_string(N) + " elements"));
          }
        }
        break;
      }
      if (auto error = fields[i].read(value[i], record)) return std::unexpected(std::move(*error));
    }
    if (length > N) return std::unexpected(invalid_length(length, "fewer elements in array"));
    return record;
  }
  return std::unexpected(invalid_type(value, "struct " + std::string(name)));
}

// The record as an object with its keys in declaration order.
template <class R, std::size_t N>
[[nodiscard]] OrderedJson write_record(const R& record, const std::array<FieldDesc<R>, N>& fields) {
  OrderedJson out = OrderedJson::object();
  for (const FieldDesc<R>& f : fields) out[std::string(f.key)] = f.write(record);
  return out;
}

}  // namespace qd_vanteq_lib::json
