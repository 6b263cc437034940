// base/text.cpp: path pieces and Unicode helpers (ICU for case and properties).
#include "base/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace vanteq_core::text {
namespace {

// Components of a path, skipping empty and "." pieces (a leading root is dropped).
std::optional<std::string_view> last_component(std::string_view path) {
  // `end` is the exclusive end of the part still to be searched, and it moves left past trailing
  // slashes and "." pieces. "a/b/./" yields "b"; "/" and "." yield nothing.
  std::size_t end = path.size();
  while (true) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    std::size_t start = path.rfind('/', end - 1);
    start = (start == std::string_view::npos) ? 0 : start + 1;
    std::string_view comp = path.substr(start, end - start);
    if (comp == ".") {
      // "." is skipped unless it is the whole path's first component (a
      // relative "." alone has no file name either).
      end = start;
      continue;
    }
    return comp;
  }
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
  auto comp = last_component(path);
  // ".." names a folder relative to others, not an entry of its own, so it has no file name, stem
  // or extension.
  if (!comp || *comp == "..") return std::nullopt;
  return comp;
}

std::optional<std::string_view> file_stem(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // A leading dot marks a hidden file and starts no extension: ".profile" is all stem, while
  // "a.tar.gz" has the stem "a.tar".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string_view> extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name ending in a dot, such as "a.", has an empty extension, which differs from having none.
  return name->substr(dot + 1);
}

// Works on the text alone: "a/b//" gives "a", "/a" gives "/", and "a" gives an empty string. The
// root is its own parent, so code that climbs must stop when the result equals its input.
std::string parent(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string_view::npos) return {};
  std::size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;
  // Only slashes stand before the last piece, so the parent is the root and not the empty,
  // relative path.
  if (cut == 0) return "/";
  return std::string(path.substr(0, cut));
}

std::string join(std::string_view dir, std::string_view name) {
  // Adding a slash to an empty folder would turn a relative name into one under the root.
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(pos);
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const int32_t len = static_cast<int32_t>(s.size());
  U8_NEXT(p, i, len, c);
  if (c < 0) {
    // U8_NEXT already skipped the maximal invalid subsequence.
    pos = static_cast<std::size_t>(i);
    return U'\uFFFD';
  }
  pos = static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t cp) {
  std::uint8_t buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(cp), error);
  // Surrogates and values above U+10FFFF have no UTF-8 form; U+FFFD is written in their place.
  if (error) {
    out.append("\xEF\xBF\xBD");
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t before = pos;
    const char32_t c = next_code_point(s, pos);
    // next_code_point returns U+FFFD for bad bytes, but the text may also hold a real one, encoded
    // as EF BF BD. Length alone cannot tell them apart, since the cut-off sequence F0 9F 98 also
    // spans three bytes.
    if (c == U'\uFFFD' && !(pos - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) append_utf8(out, next_code_point(s, pos));
  return out;
}

// Changes only A to Z. Bytes of multi-byte UTF-8 characters are all 0x80 or above and pass through
// unaltered.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_lower(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  // Per code point full lower-case mapping, root locale: no language rules,
  // except the context-free final-sigma rule which ICU applies only to whole strings.
  std::u16string u16;
  while (pos < utf8.size()) {
    const char32_t c = next_code_point(utf8, pos);
    if (c <= 0xFFFF) u16.push_back(static_cast<char16_t>(c));
    else {
      // Splits a code point above U+FFFF into a surrogate pair. 0xD7C0 is 0xD800 less 0x10000 >>
      // 10, so U+1F600 becomes D83D DE00.
      u16.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  // Lower-casing can lengthen text, so there is room for three units per input unit and a few
  // spare.
  std::vector<UChar> lowered(u16.size() * 3 + 4);
  const int32_t n = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                 reinterpret_cast<const UChar*>(u16.data()),
                                 static_cast<int32_t>(u16.size()), "", &status);
  // On an ICU failure the text comes back with its case unchanged, but as valid UTF-8.
  if (U_FAILURE(status)) return lossy_utf8(utf8);
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(lowered.data(), i, n, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

bool is_white_space(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    // `next` runs ahead and `start` follows only once the character is known to be white space.
    // Invalid bytes decode to U+FFFD, which is not white space, so trimming stops at them.
    if (!is_white_space(next_code_point(s, next))) break;
    start = next;
  }
  std::size_t end = s.size();
  // Stopping at `start` makes text of white space alone an empty view. The result points into the
  // caller's bytes and copies nothing.
  while (end > start) {
    // Step back to the start of the previous code point.
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
    std::size_t probe = back;
    if (!is_white_space(next_code_point(s, probe))) break;
    end = back;
  }
  return s.substr(start, end - start);
}

std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    (void)next_code_point(s, pos);
    // Each invalid sequence counts as one, the same number of characters that lossy_utf8 would
    // write.
    ++n;
  }
  return n;
}

}  // namespace vanteq_core::text
