// edit_json.hpp: the JSON forms of EditOptions (the "edit" argument) and of
// its own small parts CompressOptions and RenameOptions. Every key has its
// default; a part given as null is refused like any other wrong type.
// The other parts' forms live in crop_json, watermark_json, enhance_json and
// masks_json.
#pragma once

#include "batch/edit_options.hpp"
#include "json/crop_json.hpp"
#include "json/enhance_json.hpp"
#include "json/masks_json.hpp"
#include "json/record.hpp"
#include "json/watermark_json.hpp"

namespace qd_vanteq_lib::json {

template <>
struct Codec<vanteq_core::edit::CompressOptions> {
  static Read<vanteq_core::edit::CompressOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::edit::CompressOptions& options);
};
template <>
struct Codec<vanteq_core::rename::RenameOptions> {
  static Read<vanteq_core::rename::RenameOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::rename::RenameOptions& options);
};
template <>
struct Codec<vanteq_core::edit::EditOptions> {
  static Read<vanteq_core::edit::EditOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::edit::EditOptions& options);
};

}  // namespace qd_vanteq_lib::json
