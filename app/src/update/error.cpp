// update/error.cpp: code strings of UpdateError.
#include "update/error.hpp"

#include <array>

namespace qd_vanteq_lib::update {

// Turns an UpdateError into its fixed text by using the enumerator's number as an index, so the
// table must keep the enum's order and length: IoError, number 8, reads the last entry.
std::string_view code_string(UpdateError error) {
  static constexpr std::array<std::string_view, 9> codes = {
      "update_not_configured",  "update_unavailable",     "update_bad_signature",
      "update_bad_manifest",    "update_wrong_channel",   "update_wrong_platform",
      "update_download_failed", "update_integrity_failed", "update_io_error",
  };
  return codes[static_cast<std::size_t>(error)];
}

}  // namespace qd_vanteq_lib::update
