/*
 * Gives the saved-mask options and the auto-centre options their JSON forms, each from one key
 * table that serves reading and writing alike. Colours, numbers and the named background are
 * converted by the codec type in each entry, so the methods below only hand over the right table.
 */
#include "json/masks_json.hpp"

namespace qd_vanteq_lib::json {

namespace {

using vanteq_core::autocenter::AutoCenterOptions;
using vanteq_core::autocenter::Background;
using vanteq_core::refine::RefineOptions;

constexpr std::array kRefineFields{
    field<Bool, &RefineOptions::enabled>("enabled"),
    field<Bool, &RefineOptions::transparent>("transparent"),
    field<Rgb, &RefineOptions::bg>("bg"),
    field<Bool, &RefineOptions::decontaminate>("decontaminate"),
};

// The background is stored by its position in the EnumNames list, so "white" becomes value 1 and
// the list must keep the enumeration's order. The color key stands apart from it: no entry here
// ties it to "custom".
constexpr std::array kAutoCenterFields{
    field<Bool, &AutoCenterOptions::enabled>("enabled"),
    field<U32, &AutoCenterOptions::width>("width"),
    field<U32, &AutoCenterOptions::height>("height"),
    field<F32, &AutoCenterOptions::padding_pct>("paddingPct"),
    field<Bool, &AutoCenterOptions::allow_upscale>("allowUpscale"),
    field<Enum<Background>, &AutoCenterOptions::background>("background"),
    field<Rgb, &AutoCenterOptions::color>("color"),
    field<U8, &AutoCenterOptions::alpha_threshold>("alphaThreshold"),
    field<Bool, &AutoCenterOptions::ignore_haze>("ignoreHaze"),
};

}  // namespace

Read<RefineOptions> Codec<RefineOptions>::read(const Json& value) {
  return read_record(value, "RefineOptions", kRefineFields);
}
OrderedJson Codec<RefineOptions>::write(const RefineOptions& options) { return write_record(options, kRefineFields); }

Read<AutoCenterOptions> Codec<AutoCenterOptions>::read(const Json& value) {
  return read_record(value, "AutoCenterOptions", kAutoCenterFields);
}
OrderedJson Codec<AutoCenterOptions>::write(const AutoCenterOptions& options) {
  return write_record(options, kAutoCenterFields);
}

}  // namespace qd_vanteq_lib::json
