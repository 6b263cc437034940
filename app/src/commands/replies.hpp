// replies.hpp: the JSON replies of the preview and inspection commands, each
// an ordered object with its keys in the page's fixed order. The commands
// that send them live in preview.hpp and inspect.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "batch/preview.hpp"
#include "batch/scan.hpp"
#include "codec/formats.hpp"
#include "geometry/rename.hpp"
#include "json/value.hpp"
#include "watermark/watermark.hpp"

namespace qd_vanteq_lib::commands {

// A source picture's format: "jpeg", "png", "webp".
[[nodiscard]] std::string_view source_format_name(vanteq_core::ImageFormat format);
// An output format as its file extension: "jpg", "png", "webp".
[[nodiscard]] std::string_view output_format_name(vanteq_core::ImageFormat format);

// PreviewResult {dataUrl, srcWidth, srcHeight, outWidth, outHeight}; the
// display bytes are released once encoded.
[[nodiscard]] json::OrderedJson preview_dto(vanteq_core::thumb::Preview preview);
// EditPreviewResult: dataUrl, the four sizes, originalBytes, encodedBytes,
// format ("jpg"…), qualityUsed (null unless JPEG), targetMissed, wmBox (four
// shortest-form floats, null for a non-finite one; null without a
// watermark), refineNote, autocenterNote.
[[nodiscard]] json::OrderedJson edit_preview_dto(vanteq_core::thumb::EditPreview preview);
// ScanResult {items: [ImageInfo], rejected: [Rejected]}.
[[nodiscard]] json::OrderedJson scan_result_json(const vanteq_core::scan::ScanResult& result);
// BatchEstimate {sampled, files, inputBytes, estimatedBytes, missedInSample}.
[[nodiscard]] json::OrderedJson batch_estimate_json(const vanteq_core::thumb::BatchEstimate& estimate);
// [{index, oldName, newName, issues: ["illegal"…]}].
[[nodiscard]] json::OrderedJson name_preview_rows(const std::vector<vanteq_core::rename::NamePreview>& rows);
// [{code, blocking, detail}].
[[nodiscard]] json::OrderedJson problem_rows(const std::vector<vanteq_core::watermark::Problem>& problems);
// {width, height, hasAlpha, fingerprint: {size, mtime}}.
[[nodiscard]] json::OrderedJson logo_info_json(const vanteq_core::watermark::LogoInfo& info);
// MemoryStats {rssBytes (null when unknown), budgetInUse, budgetTotal}.
[[nodiscard]] json::OrderedJson memory_stats_json(std::optional<std::uint64_t> rss_bytes, std::uint64_t in_use,
                                                  std::uint64_t total);

}  // namespace qd_vanteq_lib::commands
