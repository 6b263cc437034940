/*
 * Resolves the tag of a tagged value to an index into the caller's variant names and records where
 * the variant's other fields lie. read_tag() comes first; read_variant_fields() then reads the
 * fields and, for the array form, calls check_variant_length().
 */
#include "json/tagged.hpp"

#include <fmt/format.h>

#include "json/found.hpp"

namespace qd_vanteq_lib::json {

namespace {

Read<std::size_t> variant_of(const Json& tag, std::span<const std::string_view> variants) {
  if (!tag.is_string()) return std::unexpected(invalid_type(tag, "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // The match is exact, case included, and the result is a position, so the order of `variants`
    // must agree with the caller's numbering.
    if (variants[i] == name) return i;
  }
  return std::unexpected(unknown_variant(name, variants));
}

}  // namespace

Read<TaggedValue> read_tag(const Json& value, std::string_view tag_key, std::string_view type_name,
                           std::span<const std::string_view> variants) {
  if (value.is_object()) {
    const auto tag = value.find(tag_key);
    if (tag == value.end()) return std::unexpected(missing_field(tag_key));
    auto variant = variant_of(*tag, variants);
    if (!variant) return std::unexpected(std::move(variant).error());
    // Only a pointer is kept, so `value` must outlive the result.
    return TaggedValue{*variant, &value, {}};
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(missing_field(tag_key));
    auto variant = variant_of(value[0], variants);
    if (!variant) return std::unexpected(std::move(variant).error());
    const auto& elements = value.get_ref<const Json::array_t&>();
    // subspan(1) needs at least one element, which the empty check above ensures. The span borrows
    // from `value` too.
    return TaggedValue{*variant, nullptr, std::span<const Json>(elements).subspan(1)};
  }
  return std::unexpected(invalid_type(value, fmt::format("internally tagged enum {}", type_name)));
}

// `present` leaves out the tag: a tag followed by one element counts as 1.
std::string check_variant_length(std::size_t present, std::size_t field_count, std::string_view variant_path) {
  if (present < field_count) {
    return invalid_length(present, fmt::format("struct variant {} with {} elements", variant_path, field_count));
  }
  if (present > field_count) return invalid_length(present, fmt::format("{} elements in sequence", field_count));
  return {};
}

}  // namespace qd_vanteq_lib::json
