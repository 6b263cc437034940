// Fuzzes every JSON reader of the application layer: any text that parses is
// given to each record reader (and the ops list and scalar readers); nothing
// may crash or throw, and a record that reads must write out and read back
// as the same record. Watermark and enhance options also go through the
// engine's sanitising, which must cope with whatever the readers pass on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/edit_json.hpp"
#include "json/op_json.hpp"
#include "json/output.hpp"
#include "json/parse.hpp"
#include "json/resize_json.hpp"
#include "json/scalars.hpp"

namespace {

using namespace qd_vanteq_lib::json;

template <class T>
void check_reader(const Json& value) {
  const auto record = read<T>(value);
  if (!record) {
    if (record.error().empty()) std::abort();  // every failure has a text
    return;
  }
  const std::string text = compact(write(*record));
  const auto again = Json::parse(text, nullptr, false);
  if (again.is_discarded()) std::abort();  // the writer always writes valid JSON
  // A non-finite float is written as null and then no longer reads; any
  // record that does read back must be the same record.
  const auto back = read<T>(again);
  if (back && !(*back == *record)) std::abort();
  if constexpr (std::is_same_v<T, vanteq_core::watermark::WatermarkOptions> ||
                std::is_same_v<T, vanteq_core::enhcore::EnhanceOptions>) {
    const T clean = record->sanitized();
    (void)clean.is_active();
    (void)record->is_active();
  }
}

void check_all(const Json& value) {
  check_reader<vanteq_core::resize::ResizeOptions>(value);
  check_reader<vanteq_core::edit::EditOptions>(value);
  check_reader<vanteq_core::edit::CompressOptions>(value);
  check_reader<vanteq_core::rename::RenameOptions>(value);
  check_reader<vanteq_core::crop::CropOptions>(value);
  check_reader<vanteq_core::crop::CropAspect>(value);
  check_reader<vanteq_core::crop::CropRect>(value);
  check_reader<vanteq_core::watermark::WatermarkOptions>(value);
  check_reader<vanteq_core::watermark::TextSpec>(value);
  check_reader<vanteq_core::watermark::ImageSpec>(value);
  check_reader<vanteq_core::watermark::Placement>(value);
  check_reader<vanteq_core::watermark::TileSpec>(value);
  check_reader<vanteq_core::watermark::Fingerprint>(value);
  check_reader<vanteq_core::enhcore::EnhanceOptions>(value);
  check_reader<vanteq_core::enhcore::AutoSpec>(value);
  check_reader<vanteq_core::enhcore::LightSpec>(value);
  check_reader<vanteq_core::enhcore::SharpenSpec>(value);
  check_reader<vanteq_core::enhcore::DeblurSpec>(value);
  check_reader<vanteq_core::refine::RefineOptions>(value);
  check_reader<vanteq_core::autocenter::AutoCenterOptions>(value);
  check_reader<vanteq_core::refine::OpDto>(value);
  if (const auto ops = read_ops(value)) (void)compact(ops_document(*ops, ops->size()));
  (void)read_usize(value);
  (void)read_text_list(value);
  (void)read_f32_pair(value);
  (void)read_rgb(value);
  (void)read_f64_list(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse(text);
  if (!parsed) return 0;
  const Json& value = *parsed;
  check_all(value);
  // Members and elements one level down, so nested records meet odd values too.
  if (value.is_structured()) {
    for (const Json& inner : value) check_all(inner);
  }
  return 0;
}
