// watermark_json.hpp: the JSON forms of WatermarkOptions and its records
// (TextSpec, ImageSpec, Fingerprint, Placement, TileSpec), inside the edit
// options and alone as the "watermark" argument of "watermark_check".
// Fingerprint's two keys are required; every other key has its default.
#pragma once

#include <array>
#include <string_view>

#include "json/record.hpp"
#include "watermark/layer.hpp"
#include "watermark/watermark.hpp"

namespace qd_vanteq_lib::json {

// Ties the watermark enums and records to the generic JSON layer by specializing its two
// templates: EnumNames gives an enum its text names, and Codec gives a record a read and write
// pair. The tables carry text without enumerator values, so the order of the names is what links
// them to an enum, and reordering one changes the meaning of stored options. The record codecs are
// only declared here.
template <>
struct EnumNames<vanteq_core::watermark::WmKind> {
  static constexpr std::array<std::string_view, 2> names{"text", "image"};
};
template <>
struct EnumNames<vanteq_core::watermark::WmMode> {
  static constexpr std::array<std::string_view, 2> names{"single", "tiled"};
};
template <>
struct EnumNames<vanteq_core::watermark::Align> {
  static constexpr std::array<std::string_view, 3> names{"left", "center", "right"};
};
template <>
struct EnumNames<vanteq_core::watermark::Anchor> {
  // Row by row over a 3 by 3 grid, so a name's index is row * 3 + column: "center" is 1 * 3 + 1 =
  // 4 and "bottomRight" is 2 * 3 + 2 = 8.
  static constexpr std::array<std::string_view, 9> names{"topLeft", "top",        "topRight", "left",       "center",
                                                         "right",   "bottomLeft", "bottom",   "bottomRight"};
};
template <>
struct EnumNames<vanteq_core::wmcore::TilePattern> {
  static constexpr std::array<std::string_view, 2> names{"grid", "staggered"};
};

template <>
struct Codec<vanteq_core::watermark::Fingerprint> {
  // Members of a full specialization are ordinary functions: each needs exactly one definition,
  // written without "template <>". The specialization must be declared before any use that would
  // instantiate the general Codec for this type.
  static Read<vanteq_core::watermark::Fingerprint> read(const Json& value);
  static OrderedJson write(const vanteq_core::watermark::Fingerprint& fingerprint);
};
template <>
struct Codec<vanteq_core::watermark::TextSpec> {
  static Read<vanteq_core::watermark::TextSpec> read(const Json& value);
  static OrderedJson write(const vanteq_core::watermark::TextSpec& text);
};
template <>
struct Codec<vanteq_core::watermark::ImageSpec> {
  static Read<vanteq_core::watermark::ImageSpec> read(const Json& value);
  static OrderedJson write(const vanteq_core::watermark::ImageSpec& image);
};
template <>
struct Codec<vanteq_core::watermark::Placement> {
  static Read<vanteq_core::watermark::Placement> read(const Json& value);
  static OrderedJson write(const vanteq_core::watermark::Placement& place);
};
template <>
struct Codec<vanteq_core::watermark::TileSpec> {
  static Read<vanteq_core::watermark::TileSpec> read(const Json& value);
  static OrderedJson write(const vanteq_core::watermark::TileSpec& tile);
};
template <>
struct Codec<vanteq_core::watermark::WatermarkOptions> {
  static Read<vanteq_core::watermark::WatermarkOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::watermark::WatermarkOptions& options);
};

}  // namespace qd_vanteq_lib::json
