// tagged.hpp: the reading rules shared by the records tagged by one member
// (CropAspect by "kind", OpDto by "op"): the tag from an object or from an
// array's first element, and the variant's fields after it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/record.hpp"
#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// Where a tagged value's fields are: the object itself (other members are
// the fields, unknown ones skipped), or the array's elements after the tag.
struct TaggedValue {
  std::size_t variant = 0;             // index into the variant names
  const Json* object = nullptr;        // the object form, or null
  std::span<const Json> elements;      // the array form: the elements after the tag
};

// Finds the tag `tag_key` of `value` and names its variant from `variants`.
// Texts: "missing field `{tag}`", "invalid type: {}, expected variant
// identifier", "unknown variant `{}`, expected {}" and, for a value that is
// neither object nor array, "invalid type: {}, expected internally tagged
// enum {type_name}".
[[nodiscard]] Read<TaggedValue> read_tag(const Json& value, std::string_view tag_key, std::string_view type_name,
                                         std::span<const std::string_view> variants);

// Checks the array form of a variant with `field_count` fields: too few
// fail with "invalid length {}, expected struct variant {type}::{Variant}
// with {n} elements", too many with "invalid length {}, expected {n}
// elements in sequence" (counts after the tag). Empty when it fits.
[[nodiscard]] std::string check_variant_length(std::size_t present, std::size_t field_count,
                                               std::string_view variant_path);

// Reads the fields of a variant described by `fields` (all required): from
// the object form by the record rules, from the array form element by
// element and then check_variant_length(). `variant_path` is "Type::Variant".
template <class R, std::size_t N>
[[nodiscard]] Read<R> read_variant_fields(const TaggedValue& tagged, std::string_view variant_path,
                                          const std::array<FieldDesc<R>, N>& fields, R record = R{}) {
  if (tagged.object != nullptr) return read_record(*tagged.object, variant_path, fields, std::move(record));
  const std::size_t present = tagged.elements.size();
  for (std::size_t i = 0; i < N && i < present; ++i) {
    if (auto error = fields[i].read(tagged.elements[i], record)) return std::unexpected(std::move(*error));
  }
  if (auto error = check_variant_length(present, N, variant_path); !error.empty()) return std::unexpected(std::move(error));
  return record;
}

}  // namespace qd_vanteq_lib::json
