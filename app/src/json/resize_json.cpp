/*
 * Ties the JSON keys of the resize options to the members of ResizeOptions in one table that both
 * the reader and the writer walk, so the two cannot drift apart in keys or order.
 */
#include "json/resize_json.hpp"

namespace qd_vanteq_lib::json {

namespace {

using vanteq_core::codec::PngLevel;
using vanteq_core::resize::FitMode;
using vanteq_core::resize::FormatChoice;
using vanteq_core::resize::ResizeOptions;

// Row order is both the written key order and the element order of the array form, so moving a row
// changes both. An array of ten good elements fails with "invalid length 10, expected struct
// ResizeOptions with 11 elements".
constexpr std::array kResizeFields{
    field<U32, &ResizeOptions::width>("width", kRequired),
    field<U32, &ResizeOptions::height>("height", kRequired),
    field<Bool, &ResizeOptions::keep_aspect>("keepAspect", kRequired),
    field<Enum<FitMode>, &ResizeOptions::mode>("mode", kRequired),
    field<Bool, &ResizeOptions::allow_upscale>("allowUpscale", kRequired),
    field<Rgb, &ResizeOptions::pad_color>("padColor", kRequired),
    field<Bool, &ResizeOptions::pad_transparent>("padTransparent", kRequired),
    field<Enum<FormatChoice>, &ResizeOptions::format>("format", kRequired),
    field<U8, &ResizeOptions::quality>("quality", kRequired),
    field<Enum<PngLevel>, &ResizeOptions::png_level>("pngLevel", kRequired),
    field<Bool, &ResizeOptions::name_suffix>("nameSuffix", kRequired),
};

}  // namespace

Read<ResizeOptions> Codec<ResizeOptions>::read(const Json& value) {
  return read_record(value, "ResizeOptions", kResizeFields);
}

OrderedJson Codec<ResizeOptions>::write(const ResizeOptions& options) { return write_record(options, kResizeFields); }

}  // namespace qd_vanteq_lib::json
