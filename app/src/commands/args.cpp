// args.cpp: argument lookup; the values are read by the json readers.
#include "commands/args.hpp"

#include <fmt/format.h>

#include "json/scalars.hpp"

namespace qd_vanteq_lib::commands {

// The pointer leads into the caller's JSON object, so it holds only while that object lives
// unchanged. When the arguments are an array or null, every key counts as absent: required keys
// then fail as missing and optional ones read as none.
const nlohmann::json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);  // exact key, letter case included
  return it == object_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// A key that is present with null counts as found here, and the reader then decides about the
// null. If get_preview is called without "path", the reason reads "command get_preview missing
// required key path", and invalid puts the key and command in front of it.
std::expected<const nlohmann::json*, std::string> Args::required(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
  return value;
}

namespace {

// T appears only in the return type, so callers have to name it. The two failures are treated
// differently: the text from required is already a full sentence and passes on unchanged, while
// the reader's text is a bare reason that invalid still has to wrap.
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
  return take<std::string>(*this, key, json::read_text);
}

std::expected<std::optional<std::string>, std::string> Args::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  auto read = json::read_text(*value);
  if (!read) return std::unexpected(invalid(key, read.error()));
  return std::optional<std::string>(std::move(*read));
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const { return take<bool>(*this, key, json::read_bool); }

std::expected<std::uint32_t, std::string> Args::u32(std::string_view key) const {
  return take<std::uint32_t>(*this, key, json::read_u32);
}

std::expected<std::uint64_t, std::string> Args::u64(std::string_view key) const {
  return take<std::uint64_t>(*this, key, json::read_u64);
}

std::expected<std::size_t, std::string> Args::usize(std::string_view key) const {
  return take<std::size_t>(*this, key, json::read_usize);
}

// 0 is a value and goes to the reader; it does not count as none.
std::expected<std::optional<std::uint64_t>, std::string> Args::optional_u64(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::uint64_t>{};
  auto read = json::read_u64(*value);
  if (!read) return std::unexpected(invalid(key, read.error()));
  return std::optional<std::uint64_t>(*read);
}

std::expected<std::vector<std::string>, std::string> Args::text_list(std::string_view key) const {
  return take<std::vector<std::string>>(*this, key, json::read_text_list);
}

}  // namespace qd_vanteq_lib::commands
