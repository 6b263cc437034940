/*
 * Builds the URL in a single string: libsodium encodes straight into space reserved behind the
 * prefix.
 */
#include "commands/data_url.hpp"

#include <sodium.h>

namespace qd_vanteq_lib::commands {

std::string data_url(std::string_view mime, std::span<const std::uint8_t> bytes) {
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  const std::size_t prefix = out.size();
  // This length includes the terminating NUL: 3 bytes give 4 characters plus 1, so 5.
  const std::size_t encoded_with_nul = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(prefix + encoded_with_nul);
  sodium_bin2base64(out.data() + prefix, encoded_with_nul, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace qd_vanteq_lib::commands
