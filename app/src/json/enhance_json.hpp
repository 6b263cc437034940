// enhance_json.hpp: the JSON forms of EnhanceOptions and its parts AutoSpec
// ("auto"), LightSpec, SharpenSpec and DeblurSpec. Every key has its default;
// the ranges are the engine's (enhance/core.hpp sanitises them).
#pragma once

#include "enhance/core.hpp"
#include "json/record.hpp"

namespace qd_vanteq_lib::json {

template <>
struct Codec<vanteq_core::enhcore::AutoSpec> {
  static Read<vanteq_core::enhcore::AutoSpec> read(const Json& value);
  static OrderedJson write(const vanteq_core::enhcore::AutoSpec& value);
};
template <>
struct Codec<vanteq_core::enhcore::LightSpec> {
  static Read<vanteq_core::enhcore::LightSpec> read(const Json& value);
  static OrderedJson write(const vanteq_core::enhcore::LightSpec& value);
};
template <>
struct Codec<vanteq_core::enhcore::SharpenSpec> {
  static Read<vanteq_core::enhcore::SharpenSpec> read(const Json& value);
  static OrderedJson write(const vanteq_core::enhcore::SharpenSpec& value);
};
template <>
struct Codec<vanteq_core::enhcore::DeblurSpec> {
  static Read<vanteq_core::enhcore::DeblurSpec> read(const Json& value);
  static OrderedJson write(const vanteq_core::enhcore::DeblurSpec& value);
};
template <>
struct Codec<vanteq_core::enhcore::EnhanceOptions> {
  static Read<vanteq_core::enhcore::EnhanceOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::enhcore::EnhanceOptions& options);
};

}  // namespace qd_vanteq_lib::json
