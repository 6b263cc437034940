// shell/context.cpp: helpers over the application context.
#include "shell/context.hpp"

#include <charconv>

namespace qd_vanteq_lib::shell {

namespace {

// Accepts plain decimal digits only: "" and "-1" fail to parse, "12x" stops before the end, and a
// value too large for unsigned sets an error code. A single "0" passes. `whole` is there just for
// the error text.
std::expected<unsigned, std::string> parse_number(std::string_view part, std::string_view whole) {
  unsigned value = 0;
  const auto* end = part.data() + part.size();
  auto [ptr, ec] = std::from_chars(part.data(), end, value);
  // Leading zeros are not allowed in a semantic version ("01").
  if (part.empty() || ec != std::errc{} || ptr != end || (part.size() > 1 && part[0] == '0')) {
    return std::unexpected("invalid version \"" + std::string(whole) + "\"");
  }
  return value;
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
  std::string_view rest = text;
  // Build metadata goes first because it may contain '-': "1.2.3+a-b" has no pre-release. The
  // pre-release goes next because it may contain dots: "1.2.3-rc.1+5" leaves "rc.1" and "1.2.3".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) rest = rest.substr(0, plus);
  Version v;
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (v.pre_release.empty()) return std::unexpected("invalid version \"" + std::string(text) + "\"");
  }
  unsigned* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return std::unexpected("invalid version \"" + std::string(text) + "\"");
    }
    auto part = i < 2 ? rest.substr(0, dot) : rest;
    auto n = parse_number(part, text);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
    if (i < 2) rest = rest.substr(dot + 1);
  }
  return v;
}

std::string content_security_policy(const AppContext& ctx) {
  std::string out;
  for (const auto& directive : ctx.csp_directives) {
    // Separators go only between directives; an empty list gives an empty string.
    if (!out.empty()) out += "; ";
    out += directive;
  }
  return out;
}

// A window label without an entry may call nothing. The label is looked up without a copy, but the
// set's default comparison needs a std::string.
bool shell_command_allowed(const AppContext& ctx, std::string_view window_label, std::string_view command) {
  auto it = ctx.shell_commands.find(window_label);
  return it != ctx.shell_commands.end() && it->second.contains(std::string(command));
}

bool is_own_origin(const AppContext& ctx, std::string_view uri) {
  std::string origin = ctx.origin();
  if (!uri.starts_with(origin)) return false;
  // "vanteq://app" must be followed by the path, not by more host ("vanteq://apple").
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

}  // namespace qd_vanteq_lib::shell
