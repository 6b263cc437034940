// update/manifest.cpp: envelope and manifest readers, info, archive name.
#include "update/manifest.hpp"

#include <array>
#include <limits>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "update/strict_json.hpp"

namespace qd_vanteq_lib::update {
namespace {

// Turns JSON text into an Envelope or a Manifest, and derives the display info and archive file
// name from manifest values. Both readers parse the text, then pass a field table to read_record,
// which accepts an object or a positional array and returns the values in table order. The readers
// then pick values by index, so table order and indexes must change together. Any mismatch gives
// an empty result, without saying which field failed.
enum class FieldType { Text, OptionalText, U32, U64 };

struct Field {
  std::string_view key;  // JSON key in the object form
  FieldType type;        // accepted JSON values
};

// Checks the type before any conversion, so the typed get calls in the readers meet only values
// they can convert.
bool fits(const nlohmann::json& value, FieldType type) {
  switch (type) {
    case FieldType::Text:
      return value.is_string();
    case FieldType::OptionalText:
      return value.is_null() || value.is_string();
    case FieldType::U32:
      // The unsigned test comes first: -1 and 1.0 fail it, and 4294967296 passes it but fails the
      // range check.
      return value.is_number_unsigned() &&
             value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    case FieldType::U64:
      // Integers beyond 64 bits are parsed as floating numbers and fail here.
      return value.is_number_unsigned();
  }
  return false;
}

// The record's values in field order (null for an absent optional value), or
// none. `min_array_length` is how many leading values the array form needs.
std::optional<std::vector<nlohmann::json>> read_record(const nlohmann::json& doc,
                                                       std::span<const Field> fields,
                                                       std::size_t min_array_length) {
  // Every slot starts as JSON null, so an optional field that is never filled later reads as
  // absent.
  std::vector<nlohmann::json> values(fields.size());
  if (doc.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Only the listed keys are looked up; other keys in the object are ignored here.
      const auto found = doc.find(std::string(fields[i].key));
      if (found == doc.end()) {
        if (fields[i].type != FieldType::OptionalText) {
          return std::nullopt;
        }
        continue;
      }
      if (!fits(*found, fields[i].type)) {
        return std::nullopt;
      }
      values[i] = *found;
    }
    return values;
  }
  if (doc.is_array()) {
    // The manifest table accepts 8 to 11 elements. The envelope accepts exactly 3, so its array
    // form must write null for a missing "kid".
    if (doc.size() < min_array_length || doc.size() > fields.size()) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
      if (!fits(doc[i], fields[i].type)) {
        return std::nullopt;
      }
      values[i] = doc[i];
    }
    return values;
  }
  return std::nullopt;
}

std::optional<std::string> optional_text(const nlohmann::json& value) {
  if (value.is_string()) {
    return value.get<std::string>();
  }
  return std::nullopt;
}

constexpr std::array<Field, 3> kEnvelopeFields = {{
    {"manifest", FieldType::Text},
    {"kid", FieldType::OptionalText},
    {"sig", FieldType::Text},
}};

// The order is also the array form's layout. The three optional fields stay last because an array
// may stop after the 8 required ones.
constexpr std::array<Field, 11> kManifestFields = {{
    {"v", FieldType::U32},
    {"channel", FieldType::Text},
    {"product", FieldType::Text},
    {"platform", FieldType::Text},
    {"version", FieldType::Text},
    {"url", FieldType::Text},
    {"sha256", FieldType::Text},
    {"size", FieldType::U64},
    {"pub_date", FieldType::OptionalText},
    {"notes_en", FieldType::OptionalText},
    {"notes_th", FieldType::OptionalText},
}};

}  // namespace

std::optional<Envelope> read_envelope(std::string_view json) {
  const auto doc = parse_strict_json(json);
  if (!doc) {
    return std::nullopt;
  }
  const auto values = read_record(*doc, kEnvelopeFields, kEnvelopeFields.size());
  if (!values) {
    return std::nullopt;
  }
  const auto& v = *values;
  // The indexes follow kEnvelopeFields, and read_record has already proved that 0 and 2 are
  // strings.
  return Envelope{v[0].get<std::string>(), optional_text(v[1]), v[2].get<std::string>()};
}

std::optional<Manifest> read_manifest(std::string_view json) {
  const auto doc = parse_strict_json(json);
  if (!doc) {
    return std::nullopt;
  }
  const auto values = read_record(*doc, kManifestFields, 8);
  if (!values) {
    return std::nullopt;
  }
  const auto& v = *values;
  Manifest manifest;
  manifest.v = v[0].get<std::uint32_t>();
  manifest.channel = v[1].get<std::string>();
  manifest.product = v[2].get<std::string>();
  manifest.platform = v[3].get<std::string>();
  manifest.version = v[4].get<std::string>();
  manifest.url = v[5].get<std::string>();
  manifest.sha256 = v[6].get<std::string>();
  manifest.size = v[7].get<std::uint64_t>();
  manifest.pub_date = optional_text(v[8]);
  manifest.notes_en = optional_text(v[9]);
  manifest.notes_th = optional_text(v[10]);
  return manifest;
}

UpdateInfo Manifest::info() const {
  // An absent note and an empty one both become "" here.
  return UpdateInfo{version, channel, size, notes_en.value_or(""), notes_th.value_or("")};
}

// Version "1.2.0+b/7" with platform "linux-x64" gives "QD-Vanteq-1.2.0b7-linux.tar.gz".
std::string artifact_name(std::string_view platform, std::string_view version) {
  std::string reduced;
  for (char c : version) {
    // Other bytes are dropped, not replaced, so a "/" in the version cannot add a folder to the
    // name.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    if (keep) {
      reduced.push_back(c);
    }
  }
  // Without a "-", find returns npos and the whole platform text is kept.
  const std::string_view os = platform.substr(0, platform.find('-'));
  return fmt::format("QD-Vanteq-{}-{}.tar.gz", reduced, os);
}

}  // namespace qd_vanteq_lib::update
