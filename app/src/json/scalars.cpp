/*
 * Turns JSON values into C++ scalars, fixed arrays and lists, giving either the value or an error
 * text. The unsigned readers go through read_unsigned() and the floating ones through
 * read_number(); both also accept the binary values in which parse() keeps integers beyond 64
 * bits. The array readers apply the scalar readers element by element and stop at the first
 * failure, so no partly filled result is returned.
 */
#include "json/scalars.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "json/found.hpp"
#include "json/parse.hpp"

namespace qd_vanteq_lib::json {

namespace {

// Reads a JSON integer into an unsigned type whose largest value is `max`.
Read<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view type_word) {
  // A float such as 3.0 takes the default branch and fails on its type, even though its value is
  // whole.
  switch (value.type()) {
    case Json::value_t::number_unsigned: {
      const auto v = value.get<std::uint64_t>();
      if (v > max) return std::unexpected(invalid_value(fmt::format("integer `{}`", v), type_word));
      return v;
    }
    case Json::value_t::number_integer: {
      // Parsed text gives only negative numbers this type; a value built in
      // code may hold a non-negative one here.
      const auto v = value.get<std::int64_t>();
      // The sign is tested before the cast: -1 cast to unsigned is 18446744073709551615, which
      // would pass the range check of u64.
      if (v < 0 || static_cast<std::uint64_t>(v) > max) {
        return std::unexpected(invalid_value(fmt::format("integer `{}`", v), type_word));
      }
      return static_cast<std::uint64_t>(v);
    }
    case Json::value_t::binary:
      // An integer beyond 64 bits is out of range for every unsigned type.
      if (const auto digits = wide_integer_text(value)) {
        return std::unexpected(invalid_value(fmt::format("integer `{}`", *digits), type_word));
      }
      return std::unexpected(invalid_type(value, type_word));
    default: return std::unexpected(invalid_type(value, type_word));
  }
}

// The cast loses nothing because read_unsigned() has already bounded the value by the maximum of
// T: for u8, 255 passes and 256 is an error.
template <class T>
Read<T> read_narrow(const Json& value, std::string_view type_word) {
  auto v = read_unsigned(value, std::numeric_limits<T>::max(), type_word);
  if (!v) return std::unexpected(std::move(v).error());
  return static_cast<T>(*v);
}

// Reads an array of exactly N elements, each by `element`.
template <class T, std::size_t N, class ReadElement>
Read<std::array<T, N>> read_fixed_array(const Json& value, std::string_view length_text, ReadElement element) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, length_text));
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    // Length is checked only as each element is reached, so a bad element is reported before a
    // wrong length. For N = 3, [1, 2] fails with length 2 after both were read, and [1, "x"] fails
    // on "x".
    if (i >= value.size()) return std::unexpected(invalid_length(value.size(), length_text));
    auto v = element(value[i]);
    if (!v) return std::unexpected(std::move(v).error());
    out[i] = *v;
  }
  if (value.size() > N) return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
  return out;
}

Read<double> read_number(const Json& value, std::string_view type_word) {
  // This must come before the is_number() test, since a wide integer is stored as a binary value
  // and would be refused there.
  if (const auto digits = wide_integer_text(value)) {
    // The parser refused numbers beyond the double range, so this is finite.
    double nearest = 0.0;
    // from_chars takes a leading minus and ignores the locale; "18446744073709551616" gives
    // exactly 2^64.
    std::from_chars(digits->data(), digits->data() + digits->size(), nearest);
    return nearest;
  }
  if (!value.is_number()) return std::unexpected(invalid_type(value, type_word));
  // Integers above 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
  return value.get<double>();
}

}  // namespace

Read<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Read<std::uint8_t> read_u8(const Json& value) { return read_narrow<std::uint8_t>(value, "u8"); }

Read<std::uint32_t> read_u32(const Json& value) { return read_narrow<std::uint32_t>(value, "u32"); }

Read<std::uint64_t> read_u64(const Json& value) {
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Read<std::size_t> read_usize(const Json& value) { return read_narrow<std::size_t>(value, "usize"); }

float narrow_to_f32(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128: from here on the nearest
  // float is the infinity (ties go to the even neighbour, which is 2^128).
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  const double magnitude = std::fabs(value);
  const float sign = std::signbit(value) ? -1.0f : 1.0f;
  // The two range tests keep the cast below within the range of float, outside which it is
  // undefined. 1e39 becomes infinity, while 3.4028235e38, just above the largest float but below
  // kOverflow, becomes that largest float.
  if (magnitude >= kOverflow) return sign * std::numeric_limits<float>::infinity();
  if (magnitude > kMax) return sign * std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

Read<float> read_f32(const Json& value) {
  auto number = read_number(value, "f32");
  if (!number) return std::unexpected(std::move(number).error());
  return narrow_to_f32(*number);
}

Read<double> read_f64(const Json& value) { return read_number(value, "f64"); }

Read<std::string> read_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Read<std::array<std::uint8_t, 3>> read_rgb(const Json& value) {
  // Each channel keeps the u8 rules, so [255, 0, 256] fails with the error for the integer 256,
  // not with one about the array.
  return read_fixed_array<std::uint8_t, 3>(value, "an array of length 3", read_u8);
}

Read<std::array<float, 2>> read_f32_pair(const Json& value) {
  return read_fixed_array<float, 2>(value, "an array of length 2", read_f32);
}

// An empty array gives an empty list; one bad element fails the whole list.
Read<std::vector<double>> read_f64_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<double> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    auto v = read_f64(element);
    if (!v) return std::unexpected(std::move(v).error());
    out.push_back(*v);
  }
  return out;
}

Read<std::vector<std::string>> read_text_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    auto v = read_text(element);
    if (!v) return std::unexpected(std::move(v).error());
    out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace qd_vanteq_lib::json
