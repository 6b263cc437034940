// bugreport/scrub.cpp: tokens, the redaction rules and the user name.
#include "bugreport/scrub.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "bugreport/chars.hpp"

namespace qd_vanteq_lib::bugreport {

namespace {

namespace text = vanteq_core::text;

constexpr std::size_t kLogLineChars = 400;

// Colon, equals sign, slashes and "@" are not separators, so an address, a path or a "key=value"
// pair reaches redact_token in one piece.
bool is_separator(char32_t cp) {
  switch (cp) {
    case U'"': case U'\'': case U'(': case U')': case U',': case U';': case U'<':
    case U'>': case U'[': case U']': case U'{': case U'|': case U'}':
      return true;
    default:
      return text::is_white_space(cp);
  }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_tail_char(char c) { return c == '!' || c == '.' || c == ':' || c == '?'; }

constexpr std::array<std::string_view, 8> kShortPictureEndings{".jpg", ".png", ".gif", ".tif",
                                                              ".bmp", ".psd", ".svg", ".raw"};
constexpr std::array<std::string_view, 6> kLongPictureEndings{".jpeg", ".webp", ".tiff", ".heic", ".avif", ".onnx"};

// `lower` must be `core` in lower case: the endings are listed in lower case, and this is what
// makes ".PNG" match.
bool names_a_file(std::string_view core, std::string_view lower) {
  auto ends = [&](std::string_view ending) { return lower.ends_with(ending); };
  if (core.size() >= 4 && std::ranges::any_of(kShortPictureEndings, ends)) return true;
  return core.size() >= 5 && std::ranges::any_of(kLongPictureEndings, ends);
}

// The placeholder for a token's core (its trailing "!.:?" run removed), or
// nothing when the core is kept.
std::string_view placeholder_for(std::string_view core) {
  const std::string lower = text::ascii_lower(core);
  if ((core.size() >= 7 && lower.starts_with("http://")) || (core.size() >= 8 && lower.starts_with("https://"))) {
    return "<url>";
  }
  if (core.size() >= 2 && is_ascii_letter(core[0]) && core[1] == ':') return "<path>";  // drive letter
  if (core.find('\\') != std::string_view::npos) return "<path>";
  // A second slash is required: "/home/u" is a path, while "/help" is kept.
  if (core.size() >= 2 && core[0] == '/' && core.find('/', 1) != std::string_view::npos) return "<path>";
  if (core.starts_with('~')) return "<path>";
  if (const auto at = core.rfind('@'); at != std::string_view::npos && core.find('.', at + 1) != std::string_view::npos) {
    return "<email>";
  }
  // Must come before the next test, since 40 hex digits pass both and are meant to read as "<id>".
  if (core.size() >= 32 && std::ranges::all_of(core, is_hex_digit)) return "<id>";
  if (core.size() >= 40 && !has_non_token_char(core)) return "<secret>";
  if (names_a_file(core, lower)) return "<file>";
  return {};
}

// `scrubbed` with every occurrence of the user name, compared after full
// lower-casing, replaced by "<user>". Only done when lower-casing keeps the
// byte length, so positions in the lower-cased text are positions in the text.
std::string replace_user_name(std::string scrubbed, std::string_view user_name) {
  const std::string_view name = text::trim_white_space(user_name);
  // Names of one or two bytes are skipped, as they would also match inside ordinary words.
  if (name.size() <= 2) return scrubbed;
  const std::string lower_text = text::to_lower(scrubbed);
  const std::string lower_name = text::to_lower(name);
  if (lower_text.size() != scrubbed.size() || lower_name.empty()) return scrubbed;
  std::string out;
  // Where copying goes on, just past the last match. With the name "user1", "Hi USER1!" matches at
  // 3, `from` becomes 8, and the result is "Hi <user>!".
  std::size_t from = 0;
  for (std::size_t at = lower_text.find(lower_name); at != std::string::npos;
       at = lower_text.find(lower_name, from)) {
    out.append(scrubbed, from, at - from);
    out += "<user>";
    from = at + lower_name.size();
  }
  out.append(scrubbed, from);
  return out;
}

}  // namespace

bool has_non_token_char(std::string_view text) {
  // Works byte by byte. Bytes of non-ASCII characters are outside the list, so a long run of Thai
  // text is not taken for a secret.
  return std::ranges::any_of(text, [](char c) {
    return !(is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' ||
             c == '_');
  });
}

std::string redact_token(std::string_view token) {
  if (token.empty()) return {};
  if (const auto eq = token.find('='); eq != std::string_view::npos) {
    const std::string_view key = token.substr(0, eq);
    const std::string_view value = token.substr(eq + 1);
    // The first "=" splits the token unless a side is empty or the key holds a slash; "/a/b=c" is
    // therefore tested whole and becomes "<path>".
    if (!key.empty() && !value.empty() && key.find_first_of("\\/") == std::string_view::npos) {
      // The value may be a pair itself: "a=b=/x/y" gives "a=b=<path>". Each call gets a shorter
      // token, so the recursion ends.
      return std::string(key) + "=" + redact_token(value);
    }
  }
  std::size_t core_end = token.size();
  while (core_end > 0 && is_tail_char(token[core_end - 1])) --core_end;
  const std::string_view core = token.substr(0, core_end);
  const std::string_view tail = token.substr(core_end);
  // The token was nothing but such punctuation, for example "...", and stays as it is.
  if (core.empty()) return std::string(token);
  const std::string_view placeholder = placeholder_for(core);
  if (placeholder.empty()) return std::string(token);
  return std::string(placeholder) + std::string(tail);
}

std::string scrub_text(std::string_view input, std::string_view user_name) {
  const std::string valid = text::lossy_utf8(input);
  std::string out;
  out.reserve(valid.size());
  std::size_t token_start = 0;
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t at = pos;
    // Moves pos past the code point, so `at` is its first byte and pos its end; a separator of
    // several bytes is copied whole below.
    const char32_t cp = text::next_code_point(valid, pos);
    if (!is_separator(cp)) continue;
    // Neighbouring separators leave an empty token between them, for which redact_token returns an
    // empty string.
    out += redact_token(std::string_view(valid).substr(token_start, at - token_start));
    out.append(valid, at, pos - at);
    token_start = pos;
  }
  // The last token has no separator after it, so the loop has not handled it.
  out += redact_token(std::string_view(valid).substr(token_start));
  // The name must come after the tokens. Put in earlier, the brackets of "<user>" would split
  // /home/u123/x, and its last piece, "/x", would be kept.
  return replace_user_name(std::move(out), user_name);
}

std::vector<std::string> scrub_log_lines(const std::vector<std::string>& lines, std::string_view user_name) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    const std::string scrubbed = scrub_text(line, user_name);
    // Cut after scrubbing, so a token reaching over the limit is still judged whole. Lines keep
    // their order, which log_tail relies on to drop the oldest first.
    out.emplace_back(first_chars(scrubbed, kLogLineChars));
  }
  return out;
}

}  // namespace qd_vanteq_lib::bugreport
