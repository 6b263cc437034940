// update/version.hpp: the version grammar of update manifests and which of
// two versions is newer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qd_vanteq_lib::update {

struct Version {
  std::uint64_t major = 0;   // first number
  std::uint64_t minor = 0;   // second number
  std::uint64_t patch = 0;   // third number
  bool pre_release = false;  // the text held a "-" anywhere (also after a "+")
};

// Reads "[v...]MAJOR.MINOR.PATCH[-label][+build]" after trimming white
// space and every leading lower-case "v". Each number is a non-empty run of
// ASCII digits that fits 64 bits (leading zeros allowed); anything else,
// fewer or more than three numbers give none.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

// True when `candidate` is a higher MAJOR.MINOR.PATCH than `current`, or the
// same numbers as a release against a pre-release. Labels are never
// compared; unparsable text on either side gives false.
[[nodiscard]] bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace qd_vanteq_lib::update
