/*
 * Holds the key tables for the whole edit argument and for its two small parts, compression and
 * renaming. A read or write of the edit options walks down from the top table into each part's own
 * form, some of which are defined in other files. Reading returns either the filled record or an
 * error text, and writing builds an ordered object from the same table.
 */
#include "json/edit_json.hpp"

#include <cstdint>

namespace qd_vanteq_lib::json {

namespace {

using vanteq_core::autocenter::AutoCenterOptions;
using vanteq_core::crop::CropOptions;
using vanteq_core::edit::CompressOptions;
using vanteq_core::edit::EditOptions;
using vanteq_core::enhcore::EnhanceOptions;
using vanteq_core::refine::RefineOptions;
using vanteq_core::rename::RenameOptions;
using vanteq_core::watermark::WatermarkOptions;

constexpr std::array kCompressFields{
    field<Optional<U64, std::uint64_t>, &CompressOptions::target_bytes>("targetBytes"),
};

// The entries run across each line, then down. The first template argument fixes the JSON type and
// has to suit the member beside it: start is a U32 but padding a U8, so 300 fits the first and not
// the second.
constexpr std::array kRenameFields{
    field<Bool, &RenameOptions::enabled>("enabled"),    field<Text, &RenameOptions::prefix>("prefix"),
    field<Bool, &RenameOptions::keep_name>("keepName"), field<Bool, &RenameOptions::numbering>("numbering"),
    field<U32, &RenameOptions::start>("start"),         field<U8, &RenameOptions::padding>("padding"),
    field<Text, &RenameOptions::suffix>("suffix"),      field<Text, &RenameOptions::separator>("separator"),
};

// A part's keys are listed in its own table, so a key added there needs no change here. The refine
// part has no key for its folder, so options read from JSON still need that set afterwards.
constexpr std::array kEditFields{
    field<Record<CompressOptions>, &EditOptions::compress>("compress"),
    field<Record<RenameOptions>, &EditOptions::rename>("rename"),
    field<Record<CropOptions>, &EditOptions::crop>("crop"),
    field<Record<WatermarkOptions>, &EditOptions::watermark>("watermark"),
    field<Record<EnhanceOptions>, &EditOptions::enhance>("enhance"),
    field<Record<RefineOptions>, &EditOptions::refine>("refine"),
    field<Record<AutoCenterOptions>, &EditOptions::autocenter>("autocenter"),
};

}  // namespace

Read<CompressOptions> Codec<CompressOptions>::read(const Json& value) {
  return read_record(value, "CompressOptions", kCompressFields);
}
OrderedJson Codec<CompressOptions>::write(const CompressOptions& options) {
  return write_record(options, kCompressFields);
}

Read<RenameOptions> Codec<RenameOptions>::read(const Json& value) {
  return read_record(value, "RenameOptions", kRenameFields);
}
OrderedJson Codec<RenameOptions>::write(const RenameOptions& options) { return write_record(options, kRenameFields); }

Read<EditOptions> Codec<EditOptions>::read(const Json& value) { return read_record(value, "EditOptions", kEditFields); }
OrderedJson Codec<EditOptions>::write(const EditOptions& options) { return write_record(options, kEditFields); }

}  // namespace qd_vanteq_lib::json
