/*
 * Maps the enhancement settings to JSON and back with one key table per part and a top table that
 * nests the four parts under the main switch. Each codec only pairs its type with its table, so
 * the tables are the place to add or rename a key. Numbers are taken as floats with no bounds
 * stated here; limiting them is left to the engine.
 */
#include "json/enhance_json.hpp"

namespace qd_vanteq_lib::json {

namespace {

using namespace vanteq_core::enhcore;

constexpr std::array kAutoFields{
    field<Bool, &AutoSpec::enabled>("enabled"),
    field<F32, &AutoSpec::strength>("strength"),
};

// Unlike the other parts, this one has no enabled key of its own, so nothing in its JSON form
// switches it off separately.
constexpr std::array kLightFields{
    field<F32, &LightSpec::brightness>("brightness"), field<F32, &LightSpec::contrast>("contrast"),
    field<F32, &LightSpec::saturation>("saturation"), field<F32, &LightSpec::exposure>("exposure"),
    field<F32, &LightSpec::highlights>("highlights"), field<F32, &LightSpec::shadows>("shadows"),
};

constexpr std::array kSharpenFields{
    field<Bool, &SharpenSpec::enabled>("enabled"),
    field<F32, &SharpenSpec::amount>("amount"),
    field<F32, &SharpenSpec::radius>("radius"),
    field<F32, &SharpenSpec::threshold>("threshold"),
};

// The member is called automatic because auto is a reserved word in C++, while the JSON key stays
// "auto". Here that key holds a plain boolean.
constexpr std::array kDeblurFields{
    field<Bool, &DeblurSpec::enabled>("enabled"),
    field<Bool, &DeblurSpec::automatic>("auto"),
    field<F32, &DeblurSpec::sigma>("sigma"),
    field<F32, &DeblurSpec::strength>("strength"),
};

// Here "auto" holds a whole AutoSpec object, not the boolean that the same key means inside
// "deblur". The main enabled switch is likewise separate from the enabled keys of the parts.
constexpr std::array kEnhanceFields{
    field<Bool, &EnhanceOptions::enabled>("enabled"),
    field<Record<AutoSpec>, &EnhanceOptions::automatic>("auto"),
    field<Record<LightSpec>, &EnhanceOptions::light>("light"),
    field<Record<SharpenSpec>, &EnhanceOptions::sharpen>("sharpen"),
    field<Record<DeblurSpec>, &EnhanceOptions::deblur>("deblur"),
};

}  // namespace

Read<AutoSpec> Codec<AutoSpec>::read(const Json& value) { return read_record(value, "AutoSpec", kAutoFields); }
OrderedJson Codec<AutoSpec>::write(const AutoSpec& value) { return write_record(value, kAutoFields); }

Read<LightSpec> Codec<LightSpec>::read(const Json& value) { return read_record(value, "LightSpec", kLightFields); }
OrderedJson Codec<LightSpec>::write(const LightSpec& value) { return write_record(value, kLightFields); }

Read<SharpenSpec> Codec<SharpenSpec>::read(const Json& value) {
  return read_record(value, "SharpenSpec", kSharpenFields);
}
OrderedJson Codec<SharpenSpec>::write(const SharpenSpec& value) { return write_record(value, kSharpenFields); }

Read<DeblurSpec> Codec<DeblurSpec>::read(const Json& value) { return read_record(value, "DeblurSpec", kDeblurFields); }
OrderedJson Codec<DeblurSpec>::write(const DeblurSpec& value) { return write_record(value, kDeblurFields); }

Read<EnhanceOptions> Codec<EnhanceOptions>::read(const Json& value) {
  return read_record(value, "EnhanceOptions", kEnhanceFields);
}
OrderedJson Codec<EnhanceOptions>::write(const EnhanceOptions& options) {
  return write_record(options, kEnhanceFields);
}

}  // namespace qd_vanteq_lib::json
