// crop_json.hpp: the JSON forms of CropOptions, CropRect and the tagged
// CropAspect ({"kind": "free"} or {"kind": "ratio", "w": 4, "h": 3}, or the
// array forms ["free"] and ["ratio", 4, 3]).
#pragma once

#include "geometry/crop.hpp"
#include "json/record.hpp"

namespace qd_vanteq_lib::json {

template <>
struct Codec<vanteq_core::crop::CropAspect> {
  // Texts: "missing field `kind`" (no tag, or an empty array), "invalid
  // type: {}, expected variant identifier" (a tag that is no string),
  // "unknown variant `{}`, expected `free` or `ratio`", "missing field `w`"
  // then `h` (object form of a ratio), "invalid length {}, expected struct
  // variant CropAspect::Ratio with 2 elements" and "invalid length {},
  // expected 2 elements in sequence" (array form: too few or too many after
  // the tag), "invalid type: {}, expected internally tagged enum CropAspect".
  // Free ignores every other member or element.
  static Read<vanteq_core::crop::CropAspect> read(const Json& value);
  static OrderedJson write(const vanteq_core::crop::CropAspect& aspect);
};

template <>
struct Codec<vanteq_core::crop::CropRect> {
  static Read<vanteq_core::crop::CropRect> read(const Json& value);
  static OrderedJson write(const vanteq_core::crop::CropRect& rect);
};

template <>
struct Codec<vanteq_core::crop::CropOptions> {
  static Read<vanteq_core::crop::CropOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::crop::CropOptions& options);
};

}  // namespace qd_vanteq_lib::json
