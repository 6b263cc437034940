// args.cpp: argument lookup and the plain-value readers.
#include "commands/args.hpp"

#include <fmt/format.h>

#include <limits>

namespace qd_vanteq_lib::commands {

namespace {

std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // 1 -> 1.0, as a float reads
  return text;
}

}  // namespace

std::string unexpected_text(const nlohmann::json& found) {
  switch (found.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", found.get<bool>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", found.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", found.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", float_text(found.get<double>()));
    case nlohmann::json::value_t::string: return fmt::format("string {}", found.dump());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unit value";
  }
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected_text(found), expected);
}

std::expected<std::string, std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<std::uint64_t, std::string> read_u64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {  // only negatives land here
    return std::unexpected(fmt::format("invalid value: {}, expected u64", unexpected_text(value)));
  }
  return std::unexpected(invalid_type(value, "u64"));
}

std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    std::uint64_t n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return std::unexpected(fmt::format("invalid value: {}, expected u32", unexpected_text(value)));
  }
  if (value.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: {}, expected u32", unexpected_text(value)));
  }
  return std::unexpected(invalid_type(value, "u32"));
}

std::expected<std::vector<std::string>, std::string> read_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto text = read_string(element);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

const nlohmann::json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);  // exact key, letter case included
  return it == object_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::expected<const nlohmann::json*, std::string> Args::required(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return value;
}

namespace {

template <class T, class Reader>
std::expected<T, std::string> take(const Args& args, std::string_view key, Reader reader) {
  auto value = args.required(key);
  if (!value) return std::unexpected(value.error());
  auto read = reader(**value);
  if (!read) return std::unexpected(args.invalid(key, read.error()));
  return std::move(*read);
}

}  // namespace

std::expected<std::string, std::string> Args::text(std::string_view key) const {
  return take<std::string>(*this, key, read_string);
}

std::expected<std::optional<std::string>, std::string> Args::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  auto read = read_string(*value);
  if (!read) return std::unexpected(invalid(key, read.error()));
  return std::optional<std::string>(std::move(*read));
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const { return take<bool>(*this, key, read_bool); }

std::expected<std::uint32_t, std::string> Args::u32(std::string_view key) const {
  return take<std::uint32_t>(*this, key, read_u32);
}

std::expected<std::uint64_t, std::string> Args::u64(std::string_view key) const {
  return take<std::uint64_t>(*this, key, read_u64);
}

std::expected<std::optional<std::uint64_t>, std::string> Args::optional_u64(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::uint64_t>{};
  auto read = read_u64(*value);
  if (!read) return std::unexpected(invalid(key, read.error()));
  return std::optional<std::uint64_t>(*read);
}

std::expected<std::vector<std::string>, std::string> Args::text_list(std::string_view key) const {
  return take<std::vector<std::string>>(*this, key, read_string_list);
}

}  // namespace qd_vanteq_lib::commands
