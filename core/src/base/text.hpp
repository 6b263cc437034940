// base/text.hpp: path pieces and text rules shared by the engine: the final
// component, stem and extension of a path, lossy UTF-8, and locale-independent
// Unicode case folding and white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vanteq_core::text {

// The path's last component as the path rules split it: trailing separators
// and "." components are ignored; a path that ends in ".." or is only a root
// (or empty) has none. Raw bytes, not yet checked for UTF-8.
[[nodiscard]] std::optional<std::string_view> file_name(std::string_view path);

// The stem and extension of a final component: ".." and names without a dot,
// or whose only dot is their first character (".png"), have no extension and
// are their own stem; otherwise the split is at the last dot and the extension
// may be empty ("photo." → stem "photo", extension "").
[[nodiscard]] std::optional<std::string_view> file_stem(std::string_view path);
[[nodiscard]] std::optional<std::string_view> extension(std::string_view path);

// The folder part of a path: everything before the final component, without
// trailing separators ("" for a bare name; "/" for a file in the root).
[[nodiscard]] std::string parent(std::string_view path);

// Joins a folder and a name with one separator.
[[nodiscard]] std::string join(std::string_view dir, std::string_view name);

// Bytes as UTF-8 text; every maximal invalid sequence becomes U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Full Unicode lower-casing of valid UTF-8 text, independent of the locale
// (invalid input is converted lossily first).
[[nodiscard]] std::string to_lower(std::string_view utf8);
// ASCII-only lower-casing.
[[nodiscard]] std::string ascii_lower(std::string_view s);

// Unicode White_Space property of one code point.
[[nodiscard]] bool is_white_space(char32_t cp);
// Removes leading and trailing Unicode white space.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8);

// Decodes one code point at `pos` of valid UTF-8 and advances `pos`; invalid
// bytes give U+FFFD and advance by one.
[[nodiscard]] char32_t next_code_point(std::string_view utf8, std::size_t& pos);
// Appends the UTF-8 form of `cp`.
void append_utf8(std::string& out, char32_t cp);
// Number of code points of valid UTF-8 text.
[[nodiscard]] std::size_t code_point_count(std::string_view utf8);

}  // namespace vanteq_core::text
