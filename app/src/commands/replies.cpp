/*
 * Turns the engine's result structs into ordered JSON values for the page. Keys are written in the
 * order in which they are first assigned, so moving an assignment changes the reply text. The two
 * preview replies start from one shared template, which also empties the picture's byte buffer,
 * and the edit reply then appends its own keys. Paths, names, reasons and notes pass through the
 * json text helpers, while format, issue and problem codes are copied as they stand. No state is
 * kept between calls: each reply is built from the arguments alone.
 */
#include "commands/replies.hpp"

#include <array>
#include <string>
#include <utility>

#include "commands/data_url.hpp"
#include "json/output.hpp"
#include "json/watermark_json.hpp"

namespace qd_vanteq_lib::commands {

using json::OrderedJson;

namespace {

// The enumerator's number is the index, so the array must list its names in the order of the
// NameIssue enumerators: value 3 gives "tooLong". A number past 5 gives an empty view rather than
// a read outside the array.
std::string_view issue_name(vanteq_core::rename::NameIssue issue) {
  constexpr std::array<std::string_view, 6> names{"illegal", "reserved", "trailingDot", "tooLong", "duplicate", "exists"};
  const auto index = static_cast<std::size_t>(issue);
  return index < names.size() ? names[index] : std::string_view{};
}

// The keys both preview replies open with: the display picture as a data URL
// (its bytes freed once copied in) and the sizes before and after.
template <typename Picture>
OrderedJson picture_keys(Picture& preview) {
  OrderedJson out = OrderedJson::object();
  out["dataUrl"] = data_url(preview.mime, preview.bytes);
  // Swapping with an empty temporary hands the buffer over to be freed at the end of this
  // statement; clear() would keep its capacity allocated. It has to follow the data_url() call,
  // which still reads the bytes.
  std::vector<std::uint8_t>().swap(preview.bytes);
  out["srcWidth"] = preview.src_width;
  out["srcHeight"] = preview.src_height;
  out["outWidth"] = preview.out_width;
  out["outHeight"] = preview.out_height;
  return out;
}

}  // namespace

std::string_view source_format_name(vanteq_core::ImageFormat format) {
  return vanteq_core::formats::json_name(format);
}

std::string_view output_format_name(vanteq_core::ImageFormat format) {
  return vanteq_core::formats::extension_of(format);
}

// The preview is taken by value because picture_keys() empties its bytes: the caller's own object
// is left alone unless it was moved in, which saves copying the picture.
OrderedJson preview_dto(vanteq_core::thumb::Preview preview) { return picture_keys(preview); }

OrderedJson edit_preview_dto(vanteq_core::thumb::EditPreview preview) {
  // Only the display bytes are gone after this call, so the other fields of the preview can still
  // be read below.
  OrderedJson out = picture_keys(preview);
  out["originalBytes"] = preview.input_bytes;
  out["encodedBytes"] = preview.output_bytes;
  out["format"] = std::string(output_format_name(preview.format));
  // Both arms are spelled as OrderedJson because the conditional needs one common type. The key is
  // present either way, so the page can tell null from a missing key.
  out["qualityUsed"] = preview.quality_used ? OrderedJson(*preview.quality_used) : OrderedJson(nullptr);
  out["targetMissed"] = preview.target_missed;
  if (preview.watermark_box) {
    OrderedJson box = OrderedJson::array();
    // Pushing the float directly would widen it to double and show the rounding error, 0.1f coming
    // out as 0.10000000149011612; f32_value() avoids that.
    for (const float v : *preview.watermark_box) box.push_back(json::f32_value(v));
    out["wmBox"] = std::move(box);
  } else {
    out["wmBox"] = nullptr;
  }
  out["refineNote"] = json::optional_text_value(preview.refine_note);
  out["autocenterNote"] = json::optional_text_value(preview.autocenter_note);
  return out;
}

OrderedJson scan_result_json(const vanteq_core::scan::ScanResult& result) {
  // Starting from array() rather than a default value makes an empty scan reply with [] instead of
  // null; the rejected list below does the same.
  OrderedJson items = OrderedJson::array();
  for (const vanteq_core::ImageInfo& info : result.items) {
    OrderedJson item = OrderedJson::object();
    item["path"] = json::text_value(info.path);
    item["name"] = json::text_value(info.name);
    item["width"] = info.width;
    item["height"] = info.height;
    item["sizeBytes"] = info.size_bytes;
    item["format"] = std::string(source_format_name(info.format));
    item["modified"] = info.modified;
    items.push_back(std::move(item));
  }
  OrderedJson rejected = OrderedJson::array();
  for (const vanteq_core::scan::Rejected& r : result.rejected) {
    OrderedJson row = OrderedJson::object();
    row["path"] = json::text_value(r.path);
    row["name"] = json::text_value(r.name);
    row["reason"] = json::text_value(r.reason);
    rejected.push_back(std::move(row));
  }
  OrderedJson out = OrderedJson::object();
  out["items"] = std::move(items);
  out["rejected"] = std::move(rejected);
  return out;
}

OrderedJson batch_estimate_json(const vanteq_core::thumb::BatchEstimate& estimate) {
  OrderedJson out = OrderedJson::object();
  out["sampled"] = estimate.sampled;
  out["files"] = estimate.files;
  out["inputBytes"] = estimate.input_bytes;
  out["estimatedBytes"] = estimate.estimated_bytes;
  out["missedInSample"] = estimate.missed_in_sample;
  return out;
}

OrderedJson name_preview_rows(const std::vector<vanteq_core::rename::NamePreview>& rows) {
  OrderedJson out = OrderedJson::array();
  for (const auto& row : rows) {
    // A name without any issue gets an empty array, not null, so the page can loop over it
    // unchecked.
    OrderedJson issues = OrderedJson::array();
    for (const auto issue : row.issues) issues.push_back(std::string(issue_name(issue)));
    OrderedJson item = OrderedJson::object();
    item["index"] = row.index;
    item["oldName"] = json::text_value(row.old_name);
    item["newName"] = json::text_value(row.new_name);
    item["issues"] = std::move(issues);
    out.push_back(std::move(item));
  }
  return out;
}

// Rows keep the order of the input, and a list without problems gives [].
OrderedJson problem_rows(const std::vector<vanteq_core::watermark::Problem>& problems) {
  OrderedJson out = OrderedJson::array();
  for (const auto& problem : problems) {
    OrderedJson row = OrderedJson::object();
    row["code"] = std::string(problem.code);
    row["blocking"] = problem.blocking;
    row["detail"] = json::text_value(problem.detail);
    out.push_back(std::move(row));
  }
  return out;
}

OrderedJson logo_info_json(const vanteq_core::watermark::LogoInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["width"] = info.width;
  out["height"] = info.height;
  out["hasAlpha"] = info.has_alpha;
  out["fingerprint"] = json::write(info.fingerprint);
  return out;
}

OrderedJson memory_stats_json(std::optional<std::uint64_t> rss_bytes, std::uint64_t in_use, std::uint64_t total) {
  OrderedJson out = OrderedJson::object();
  // The test is for a value being present, not for its size: a measured 0 is written as 0, and
  // only an empty optional becomes null.
  out["rssBytes"] = rss_bytes ? OrderedJson(*rss_bytes) : OrderedJson(nullptr);
  out["budgetInUse"] = in_use;
  out["budgetTotal"] = total;
  return out;
}

}  // namespace qd_vanteq_lib::commands
