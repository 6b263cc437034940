// bugreport/chars.hpp: cutting text to a number of characters.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text.hpp"

namespace qd_vanteq_lib::bugreport {

// The first `limit` characters (Unicode scalar values) of valid UTF-8 text.
[[nodiscard]] inline std::string_view first_chars(std::string_view utf8, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < utf8.size(); ++count) {
    (void)vanteq_core::text::next_code_point(utf8, pos);
  }
  return utf8.substr(0, pos);
}

}  // namespace qd_vanteq_lib::bugreport
