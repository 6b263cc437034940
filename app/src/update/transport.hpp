// update/transport.hpp: the network operations the updater needs. The one
// implementation is HttpTransport (http_transport.hpp); tests use fakes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "update/error.hpp"

namespace qd_vanteq_lib::update {

class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;

  // The body of `url`, fewer than `limit` bytes, or an error.
  [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, UpdateError> get(std::string_view url,
                                                                                  std::uint64_t limit) = 0;

  // Writes the body of `url` into `destination` (a new file: anything
  // already there fails), never more than `limit` bytes, and returns how
  // many were written. The file is
  // closed on return, also after a failure (a partial file stays for the
  // caller to remove).
  [[nodiscard]] virtual std::expected<std::uint64_t, UpdateError> download(
      std::string_view url, const std::filesystem::path& destination, std::uint64_t limit) = 0;
};

}  // namespace qd_vanteq_lib::update
