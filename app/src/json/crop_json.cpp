/*
 * Reads and writes the crop settings through constant tables, where one entry ties a JSON key to a
 * member. The rectangle and the options pass their table to read_record and write_record, so both
 * directions share one list of keys. The aspect goes another way: its tag is read first, and the
 * tag decides whether the ratio's two fields are looked at.
 */
#include "json/crop_json.hpp"

#include "json/tagged.hpp"

namespace qd_vanteq_lib::json {

namespace {

using vanteq_core::crop::CropAspect;
using vanteq_core::crop::CropOptions;
using vanteq_core::crop::CropRect;

// The order counts: read takes position 0 as free and the other as a ratio.
constexpr std::array<std::string_view, 2> kAspectKinds{"free", "ratio"};

// The two required fields of CropAspect::Ratio.
constexpr std::array kRatioFields{
    field<U32, &CropAspect::w>("w", kRequired),
    field<U32, &CropAspect::h>("h", kRequired),
};

constexpr std::array kRectFields{
    field<F64, &CropRect::x>("x"),
    field<F64, &CropRect::y>("y"),
    field<F64, &CropRect::w>("w"),
    field<F64, &CropRect::h>("h"),
};

constexpr std::array kCropFields{
    field<Bool, &CropOptions::enabled>("enabled"),
    field<Record<CropAspect>, &CropOptions::aspect>("aspect"),
    field<Record<CropRect>, &CropOptions::rect>("rect"),
};

}  // namespace

Read<CropAspect> Codec<CropAspect>::read(const Json& value) {
  auto tagged = read_tag(value, "kind", "CropAspect", kAspectKinds);
  if (!tagged) return std::unexpected(std::move(tagged).error());
  if (tagged->variant == 0) return CropAspect::free();
  // The zeros are only placeholders. Both fields are required, so a ratio with w 4 and no h fails
  // instead of yielding 4 to 0.
  return read_variant_fields(*tagged, "CropAspect::Ratio", kRatioFields, CropAspect{CropAspect::Kind::Ratio, 0, 0});
}

OrderedJson Codec<CropAspect>::write(const CropAspect& aspect) {
  OrderedJson out = OrderedJson::object();
  if (aspect.kind == CropAspect::Kind::Free) {
    out["kind"] = "free";
    return out;
  }
  out["kind"] = "ratio";
  out["w"] = aspect.w;
  out["h"] = aspect.h;
  return out;
}

Read<CropRect> Codec<CropRect>::read(const Json& value) { return read_record(value, "CropRect", kRectFields); }
OrderedJson Codec<CropRect>::write(const CropRect& rect) { return write_record(rect, kRectFields); }

Read<CropOptions> Codec<CropOptions>::read(const Json& value) { return read_record(value, "CropOptions", kCropFields); }
OrderedJson Codec<CropOptions>::write(const CropOptions& options) { return write_record(options, kCropFields); }

}  // namespace qd_vanteq_lib::json
