// update/error.hpp: the one error type of the update path and its code
// strings, which are what the page and the log receive.
#pragma once

#include <cstdint>
#include <string_view>

namespace qd_vanteq_lib::update {

// Numbered in this order; the number indexes the code strings.
enum class UpdateError : std::uint8_t {
  NotConfigured,    // no usable built-in configuration, or a non-https manifest address
  Unavailable,      // the manifest could not be fetched (request, status, size)
  BadSignature,     // the envelope's signature is undecodable or verifies under no chosen key
  BadManifest,      // unreadable or invalid manifest, nothing pending, or a refused archive or bundle
  WrongChannel,     // the manifest is for another release channel
  WrongPlatform,    // the manifest is for another platform
  DownloadFailed,   // the archive request failed, or the body had the wrong length
  IntegrityFailed,  // the archive's size or digest differs from the manifest
  IoError,          // a local file, folder or program could not be used
};

// "update_not_configured", "update_unavailable", ... in the order above.
[[nodiscard]] std::string_view code_string(UpdateError error);

}  // namespace qd_vanteq_lib::update
