// geometry/naming.cpp: safe stems and never-overwriting writes.
#include "geometry/naming.hpp"

#include <array>

#include <fmt/format.h>

#include "base/text.hpp"

namespace vanteq_core::naming {

// Turns free text into a usable file stem and creates files under it, numbering them on a clash.
// The cleaning order matters: illegal characters are replaced, the ends trimmed, an empty result
// named, the length cut, and reserved names checked last. The write cleans the stem once, then
// lets each exclusive create decide whether a name is free, so there is no gap between a check and
// the write.
bool is_illegal_char(char32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case '<': case '>': case ':': case '/': case '\\': case '|': case '?': case '*': case '"':
      return true;
    default:
      return false;
  }
}

std::string_view trim_stem(std::string_view stem) {
  // The result is a view into the caller's text and must not outlive it.
  std::string_view s = text::trim_white_space(stem);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

bool is_reserved(std::string_view stem) {
  std::string_view s = trim_stem(stem);
  if (const auto dot = s.find('.'); dot != std::string_view::npos) s = s.substr(0, dot);
  // The reserved names are three or four characters long, so other lengths leave before the copy
  // is made.
  if (s.size() != 3 && s.size() != 4) return false;
  const std::string up = [&] {
    std::string u(s);
    for (char& c : u)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
  }();
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view r : kPlain)
    if (up == r) return true;
  // COM1..COM9 and LPT1..LPT9; COM0 and LPT0 are ordinary names.
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' && up[3] <= '9';
}

std::string sanitize_stem(std::string_view stem) {
  std::string filtered;
  filtered.reserve(stem.size());
  for (std::size_t pos = 0; pos < stem.size();) {
    // next_code_point moves pos past the character, so start..pos spans its bytes; an illegal one
    // becomes a single "_" however many bytes it took.
    const std::size_t start = pos;
    const char32_t cp = text::next_code_point(stem, pos);
    if (is_illegal_char(cp)) filtered.push_back('_');
    else filtered.append(stem.substr(start, pos - start));
  }
  std::string out(trim_stem(filtered));
  if (out.empty()) out = "image";
  if (out.size() > kMaxStemBytes) {
    // out[cut] is the first byte dropped. If a three-byte character fills bytes 158 to 160, the
    // loop steps back from 160 to 158 and drops it whole.
    std::size_t cut = kMaxStemBytes;
    // Back up to the first byte of a character (continuation bytes are 10xxxxxx).
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (is_reserved(out)) out.push_back('_');
  return out;
}

platform::IoResult<Written> write_unique(const FileSystem& fs, std::string_view dir, std::string_view stem,
                                         std::string_view suffix, std::string_view ext,
                                         std::span<const std::uint8_t> bytes) {
  const std::string safe = sanitize_stem(stem);
  for (unsigned n = 1; n <= kMaxNumber; ++n) {
    const std::string name = n == 1 ? fmt::format("{}{}.{}", safe, suffix, ext)
                                    : fmt::format("{}{}_{}.{}", safe, suffix, n, ext);
    std::string path = text::join(dir, name);
    auto created = fs.create_new_write(path, bytes);
    if (created) return Written{std::move(path), n > 1};
    // Only a clash is worth another number; other errors are handed back at once.
    if (created.error().kind != platform::IoKind::AlreadyExists) return std::unexpected(created.error());
  }
  return std::unexpected(platform::io_error(platform::IoKind::AlreadyExists, "too many files with the same name"));
}

}  // namespace vanteq_core::naming
