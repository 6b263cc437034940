// resize_json.hpp: the JSON form of ResizeOptions, the "options" argument of
// the batch, preview and estimate commands. Every one of its eleven keys is
// required.
#pragma once

#include <array>
#include <string_view>

#include "codec/codec.hpp"
#include "geometry/resize.hpp"
#include "json/record.hpp"

namespace qd_vanteq_lib::json {

template <>
struct EnumNames<vanteq_core::resize::FitMode> {
  static constexpr std::array<std::string_view, 3> names{"fit", "fill", "pad"};
};
template <>
struct EnumNames<vanteq_core::resize::FormatChoice> {
  static constexpr std::array<std::string_view, 4> names{"source", "jpeg", "png", "webp"};
};
template <>
struct EnumNames<vanteq_core::codec::PngLevel> {
  static constexpr std::array<std::string_view, 3> names{"fast", "balanced", "smallest"};
};

template <>
struct Codec<vanteq_core::resize::ResizeOptions> {
  static Read<vanteq_core::resize::ResizeOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::resize::ResizeOptions& options);
};

}  // namespace qd_vanteq_lib::json
