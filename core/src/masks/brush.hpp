// masks/brush.hpp: the mask editor's soft round brush and the replay of a
// stored operation list over a base mask. The page mirrors these rules on its
// proxy, so every formula here is part of a contract (see the golden vectors
// in core/tests/fixtures/brush_golden.json). Session files live in
// masks/session.hpp, mask application in masks/apply.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace vanteq_core::refine {

// One operation of the editor's history as stored in the ops file: a stroke or
// a reset. JSON: {"op":"stroke","mode":…,"size":…,"softness":…,"pts":[…]} and
// {"op":"reset"}; decoding and writing belong to the application layer.
struct StrokeOp {
  std::string mode;         // "erase", "restore" or "revert"; checked by replay_mask
  double size = 0;          // brush diameter in full-size pixels
  double softness = 0;      // 0 = hard edge, 1 = softest
  std::vector<double> pts;  // x0, y0, x1, y1, …; pixel (i, j) has its centre at (i + 0.5, j + 0.5)
  bool operator==(const StrokeOp&) const = default;
};
struct ResetOp {
  bool operator==(const ResetOp&) const = default;
};
using OpDto = std::variant<StrokeOp, ResetOp>;

}  // namespace vanteq_core::refine

namespace vanteq_core::refine::engine {

// Erase drives the mask to 0, restore to 255, revert to the base value.
enum class BrushMode : std::uint8_t { Erase = 0, Restore = 1, Revert = 2 };

// The engine's form of a stroke operation.
struct Stroke {
  std::vector<double> pts;
  double size = 1;
  double softness = 0;
  BrushMode mode = BrushMode::Erase;
};
struct Reset {};
using Entry = std::variant<Stroke, Reset>;

// The state of one replay over a W × H mask (all buffers W·H bytes, row by row).
class Painter {
 public:
  // Nothing when a side is 0 or `base` does not hold exactly width × height
  // bytes. `base` is borrowed and must outlive the painter.
  [[nodiscard]] static std::optional<Painter> create(std::uint32_t width, std::uint32_t height,
                                                     std::span<const std::uint8_t> base);

  // Paints one whole stroke into the mask. A size below 1, NaN or +inf fails
  // with "size must be >= 1" and changes nothing; softness is clamped to 0..1
  // (non-finite counts as 0); non-finite points are skipped.
  [[nodiscard]] std::expected<void, std::string> stroke(const Stroke& s);
  // Returns mask and stroke start to the base.
  void reset();

  [[nodiscard]] const std::vector<std::uint8_t>& mask() const { return mask_; }
  [[nodiscard]] std::vector<std::uint8_t> take_mask() && { return std::move(mask_); }

 private:
  Painter(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> base);

  std::vector<std::uint8_t> mask_;      // the working mask
  std::vector<std::uint8_t> start_;     // the mask when the current stroke began
  std::vector<std::uint8_t> coverage_;  // highest weight the current stroke applied; 0 between strokes
  std::span<const std::uint8_t> base_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// Why a replay failed: no text means the base does not fit the size; otherwise
// the failing stroke's text.
struct ReplayError {
  std::optional<std::string> stroke_error;
};

// Applies the first min(count, entries.size()) entries over `base`. With a
// scale other than 1 every stroke's points are multiplied by it and its size
// becomes max(size × scale, 1).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ReplayError> replay(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> base,
    std::span<const Entry> entries, std::size_t count, double scale);

}  // namespace vanteq_core::refine::engine

namespace vanteq_core::refine {

// The full-size mask after the first `cursor` operations. Every stroke of the
// list, replayed or not, must name a known mode ("unknown brush mode");
// a base of the wrong size gives "mask size does not match image"; a bad
// replayed stroke gives "invalid stroke: {}". All InvalidOptions.
[[nodiscard]] Result<std::vector<std::uint8_t>> replay_mask(std::uint32_t width, std::uint32_t height,
                                                           std::span<const std::uint8_t> base,
                                                           std::span<const OpDto> ops,
                                                           std::size_t cursor);

}  // namespace vanteq_core::refine
