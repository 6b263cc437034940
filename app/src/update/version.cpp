// update/version.cpp: version parsing and comparison.
#include "update/version.hpp"

#include <array>
#include <charconv>
#include <tuple>

#include "base/text.hpp"

namespace qd_vanteq_lib::update {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view digits) {
  if (digits.empty()) {
    return std::nullopt;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The characters are already known to be digits, so only the range can fail:
  // 18446744073709551615 is read, 18446744073709551616 is not.
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;  // overflow
  }
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  std::string_view rest = vanteq_core::text::trim_white_space(text);
  while (!rest.empty() && rest.front() == 'v') {
    rest.remove_prefix(1);
  }
  Version version;
  // Has to come before the cut below, which drops the label: "v1.2.3-beta" sets the flag here and
  // leaves "1.2.3" to be split.
  version.pre_release = rest.find('-') != std::string_view::npos;
  rest = rest.substr(0, rest.find_first_of("+-"));

  std::array<std::uint64_t, 3> numbers{};
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    const std::size_t dot = rest.find('.');
    const bool last = index + 1 == numbers.size();
    if (last != (dot == std::string_view::npos)) {
      return std::nullopt;  // fewer or more than three parts
    }
    const auto number = parse_number(rest.substr(0, dot));
    if (!number) {
      return std::nullopt;
    }
    numbers[index] = *number;
    rest = last ? std::string_view{} : rest.substr(dot + 1);
  }
  version.major = numbers[0];
  version.minor = numbers[1];
  version.patch = numbers[2];
  return version;
}

bool is_newer(std::string_view candidate, std::string_view current) {
  const auto offered = parse_version(candidate);
  const auto running = parse_version(current);
  if (!offered || !running) {
    return false;
  }
  // Tuples compare from the left and by number, so 1.10.0 beats 1.9.9. They hold references into
  // the two parsed versions.
  const auto offered_numbers = std::tie(offered->major, offered->minor, offered->patch);
  const auto running_numbers = std::tie(running->major, running->minor, running->patch);
  if (offered_numbers != running_numbers) {
    return offered_numbers > running_numbers;
  }
  // With equal numbers, 1.2.0 replaces 1.2.0-rc1, but 1.2.0-rc2 does not replace 1.2.0-rc1.
  return !offered->pre_release && running->pre_release;
}

}  // namespace qd_vanteq_lib::update
