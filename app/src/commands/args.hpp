// args.hpp: the argument rules of every command. Arguments are looked up by
// exact key in the call's JSON object, one after another in the command's
// declared order; the first failure decides the reply and nothing of the
// command runs. Every failure reads
//   invalid args `{key}` for command `{command}`: {reason}
// with the reason "command {command} missing required key {key}" for a missing
// key, or the JSON reader's own text for a value of the wrong kind. Optional
// arguments take an absent key or null as none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd_vanteq_lib::commands {

// A record reader: decodes one JSON value or gives the reader's text.
template <class T>
using RecordReader = std::expected<T, std::string> (*)(const nlohmann::json&);

class Args {
 public:
  Args(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

  [[nodiscard]] std::string_view command() const { return command_; }

  [[nodiscard]] std::expected<std::string, std::string> text(std::string_view key) const;
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  [[nodiscard]] std::expected<bool, std::string> boolean(std::string_view key) const;
  // JSON integers 0..4294967295.
  [[nodiscard]] std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  // JSON integers 0..18446744073709551615.
  [[nodiscard]] std::expected<std::uint64_t, std::string> u64(std::string_view key) const;
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> optional_u64(std::string_view key) const;
  // A count or index: JSON integers 0..18446744073709551615, named usize.
  [[nodiscard]] std::expected<std::size_t, std::string> usize(std::string_view key) const;
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;

  // A record argument through its reader; the reader's text is the reason.
  template <class T>
  [[nodiscard]] std::expected<T, std::string> record(std::string_view key, RecordReader<T> reader) const {
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    auto decoded = reader(**value);
    if (!decoded) return std::unexpected(invalid(key, decoded.error()));
    return decoded;
  }
  template <class T>
  [[nodiscard]] std::expected<std::optional<T>, std::string> optional_record(std::string_view key,
                                                                             RecordReader<T> reader) const {
    const nlohmann::json* value = find(key);
    if (!value || value->is_null()) return std::optional<T>{};
    auto decoded = reader(*value);
    if (!decoded) return std::unexpected(invalid(key, decoded.error()));
    return std::optional<T>(std::move(*decoded));
  }

  // The raw value of a required key, for readers of another shape.
  [[nodiscard]] std::expected<const nlohmann::json*, std::string> required(std::string_view key) const;
  // The raw value, or null when the key is absent.
  [[nodiscard]] const nlohmann::json* find(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {reason}".
  [[nodiscard]] std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  std::string_view command_;
  const nlohmann::json& object_;
};

}  // namespace qd_vanteq_lib::commands
