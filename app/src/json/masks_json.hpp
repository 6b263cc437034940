// masks_json.hpp: the JSON forms of RefineOptions (use of the saved mask)
// and AutoCenterOptions. RefineOptions' folder `dir` has no JSON form: it
// reads as empty and is never written; the commands set it.
#pragma once

#include <array>
#include <string_view>

#include "json/record.hpp"
#include "masks/apply.hpp"
#include "masks/autocenter.hpp"

namespace qd_vanteq_lib::json {

template <>
struct EnumNames<vanteq_core::autocenter::Background> {
  static constexpr std::array<std::string_view, 3> names{"transparent", "white", "custom"};
};

template <>
struct Codec<vanteq_core::refine::RefineOptions> {
  static Read<vanteq_core::refine::RefineOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::refine::RefineOptions& options);
};
template <>
struct Codec<vanteq_core::autocenter::AutoCenterOptions> {
  static Read<vanteq_core::autocenter::AutoCenterOptions> read(const Json& value);
  static OrderedJson write(const vanteq_core::autocenter::AutoCenterOptions& options);
};

}  // namespace qd_vanteq_lib::json
