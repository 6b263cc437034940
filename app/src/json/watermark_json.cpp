/*
 * Describes the watermark options and their nested records as field tables, each used by one Codec
 * for both reading and writing. Reading WatermarkOptions descends through the Record kind into the
 * Codec of each nested record, and an error found there comes back unchanged, without the path to
 * it.
 */
#include "json/watermark_json.hpp"

#include <optional>

namespace qd_vanteq_lib::json {

namespace {

using namespace vanteq_core::watermark;
using vanteq_core::wmcore::TilePattern;

// Both keys are required, so a fingerprint is whole or an error: {"size": 10} fails with "missing
// field `mtime`".
constexpr std::array kFingerprintFields{
    field<U64, &Fingerprint::size>("size", kRequired),
    field<U64, &Fingerprint::mtime>("mtime", kRequired),
};

// No key is required, so {} reads as TextSpec{}. A key that is present must still have the right
// type: "bold": null is an error, not a request for the default.
constexpr std::array kTextFields{
    field<Text, &TextSpec::content>("content"),
    field<Text, &TextSpec::font>("font"),
    field<Bool, &TextSpec::bold>("bold"),
    field<F32, &TextSpec::size_pct>("sizePct"),
    field<Rgb, &TextSpec::color>("color"),
    field<F32, &TextSpec::opacity>("opacity"),
    field<F32, &TextSpec::rotation>("rotation"),
    field<Enum<Align>, &TextSpec::align>("align"),
    field<F32, &TextSpec::line_spacing>("lineSpacing"),
    field<Bool, &TextSpec::shadow>("shadow"),
};

// Only the fingerprint accepts null, which reads as none; none is written back as null rather than
// left out.
constexpr std::array kImageFields{
    field<Text, &ImageSpec::path>("path"),
    field<Optional<Record<Fingerprint>, Fingerprint>, &ImageSpec::fingerprint>("fingerprint"),
    field<F32, &ImageSpec::width_pct>("widthPct"),
    field<F32, &ImageSpec::opacity>("opacity"),
    field<F32, &ImageSpec::rotation>("rotation"),
};

// The second argument of Optional must be the type its kind reads, here the two floats of F32Pair.
constexpr std::array kPlacementFields{
    field<Enum<Anchor>, &Placement::anchor>("anchor"),
    field<F32, &Placement::margin_pct>("marginPct"),
    field<Optional<F32Pair, std::array<float, 2>>, &Placement::custom>("custom"),
};

constexpr std::array kTileFields{
    field<Enum<TilePattern>, &TileSpec::pattern>("pattern"),
    field<F32, &TileSpec::spacing_pct>("spacingPct"),
    field<F32, &TileSpec::opacity>("opacity"),
    field<F32, &TileSpec::rotation>("rotation"),
};

// "kind" does not select what is read: text and image are both read when present and both are
// written. Object members are visited in key order, not in the order of this table, so if both are
// bad the error of "image" is the one returned.
constexpr std::array kWatermarkFields{
    field<Bool, &WatermarkOptions::enabled>("enabled"),
    field<Enum<WmKind>, &WatermarkOptions::kind>("kind"),
    field<Record<TextSpec>, &WatermarkOptions::text>("text"),
    field<Record<ImageSpec>, &WatermarkOptions::image>("image"),
    field<Record<Placement>, &WatermarkOptions::place>("place"),
    field<Enum<WmMode>, &WatermarkOptions::mode>("mode"),
    field<Record<TileSpec>, &WatermarkOptions::tile>("tile"),
};

}  // namespace

Read<Fingerprint> Codec<Fingerprint>::read(const Json& value) {
  return read_record(value, "Fingerprint", kFingerprintFields);
}
OrderedJson Codec<Fingerprint>::write(const Fingerprint& fingerprint) {
  return write_record(fingerprint, kFingerprintFields);
}

// No defaults are passed, so a partial "text" is filled from TextSpec{}, not from the text the
// enclosing options held before; the same holds for the other nested records.
Read<TextSpec> Codec<TextSpec>::read(const Json& value) { return read_record(value, "TextSpec", kTextFields); }
OrderedJson Codec<TextSpec>::write(const TextSpec& text) { return write_record(text, kTextFields); }

Read<ImageSpec> Codec<ImageSpec>::read(const Json& value) { return read_record(value, "ImageSpec", kImageFields); }
OrderedJson Codec<ImageSpec>::write(const ImageSpec& image) { return write_record(image, kImageFields); }

Read<Placement> Codec<Placement>::read(const Json& value) {
  return read_record(value, "Placement", kPlacementFields);
}
OrderedJson Codec<Placement>::write(const Placement& place) { return write_record(place, kPlacementFields); }

Read<TileSpec> Codec<TileSpec>::read(const Json& value) { return read_record(value, "TileSpec", kTileFields); }
OrderedJson Codec<TileSpec>::write(const TileSpec& tile) { return write_record(tile, kTileFields); }

Read<WatermarkOptions> Codec<WatermarkOptions>::read(const Json& value) {
  return read_record(value, "WatermarkOptions", kWatermarkFields);
}
// Writes all seven keys, nested records in full, even when the watermark is not enabled.
OrderedJson Codec<WatermarkOptions>::write(const WatermarkOptions& options) {
  return write_record(options, kWatermarkFields);
}

}  // namespace qd_vanteq_lib::json
