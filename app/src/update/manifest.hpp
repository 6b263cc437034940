// update/manifest.hpp: the signed envelope the update server sends, the
// manifest inside it, their readers, the summary shown to the user and the
// archive's file name. Verification is verify.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::update {

// {"manifest": base64url text, "kid": optional key id, "sig": base64url text}
struct Envelope {
  std::string manifest;            // the manifest's bytes in Base64url without padding
  std::optional<std::string> kid;  // id of the signing key; absent means "try every key"
  std::string sig;                 // the 64-byte Ed25519 signature in Base64url without padding
};

// What the user is shown of a verified manifest.
struct UpdateInfo {
  std::string version;   // the manifest's version text
  std::string channel;   // the manifest's channel
  std::uint64_t size = 0;  // archive size in bytes
  std::string notes_en;  // English notes, empty when none
  std::string notes_th;  // Thai notes, empty when none
};

// The signed description of one build, fields in declaration order.
struct Manifest {
  std::uint32_t v = 0;                  // format number; 1 is the only one known
  std::string channel;                  // release channel
  std::string product;                  // product code
  std::string platform;                 // target platform
  std::string version;                  // version of the offered build
  std::string url;                      // https address of the archive
  std::string sha256;                   // archive digest, 64 hex digits of either case
  std::uint64_t size = 0;               // archive size in bytes
  std::optional<std::string> pub_date;  // publication date, kept but never interpreted
  std::optional<std::string> notes_en;  // English release notes
  std::optional<std::string> notes_th;  // Thai release notes

  // What the user is shown of this manifest.
  [[nodiscard]] UpdateInfo info() const;
};

// Reads an envelope or a manifest from strict JSON (see strict_json.hpp),
// as an object (unknown keys skipped, optional keys absent or null) or as an
// array of the values in declaration order (a manifest may leave its three
// optional values off the end). Wrong types, missing required keys, whole
// numbers with a fraction or exponent or out of range give none.
[[nodiscard]] std::optional<Envelope> read_envelope(std::string_view json);
[[nodiscard]] std::optional<Manifest> read_manifest(std::string_view json);

// The archive's file name "QD-Vanteq-{version}-{os}.tar.gz", the version kept
// to ASCII letters, digits, "." and "-", and {os} the platform's part before
// its first "-" ("linux" for "linux-x86_64").
[[nodiscard]] std::string artifact_name(std::string_view platform, std::string_view version);

}  // namespace qd_vanteq_lib::update
