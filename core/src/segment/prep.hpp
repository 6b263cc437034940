// segment/prep.hpp: person-mask prediction for one picture. Shrinks or
// enlarges the picture to the model's 256 x 256 RGB input
// (vanteq_core::ai_bgremove::prep), runs the model (segment/model.hpp) and
// scales its output back up to a mask of the picture's own size
// (vanteq_core::ai_mediapipe::predict_mask, upscale_mask).
#pragma once

#include "segment/model.hpp"
#include "base/error.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vanteq_core::ai_bgremove::prep {

// One source sample of a target sample.
struct Tap {
  std::size_t index = 0;  // source index
  float weight = 0;
};

// For each target index, its taps in order. Bicubic: Keys cubic convolution
// (a = -0.75) on four clamped taps, weights not normalised. Area: the source
// intervals a target interval covers, weighted by coverage (sum 1).
[[nodiscard]] std::vector<std::vector<Tap>> resample_weights(bool bicubic, std::size_t source_len,
                                                             std::size_t target_len);

// The picture composited onto an opaque background:
// channel' = (channel * a + background * (255 - a) + 127) / 255, alpha 255.
[[nodiscard]] std::vector<std::uint8_t> flatten_onto(std::span<const std::uint8_t> rgba,
                                                     const std::array<std::uint8_t, 3>& background);

// Why resize_rgba_to_rgb stopped: cancelled, or a message.
struct ResizeFailure {
  bool cancelled = false;
  std::string message;
};

// Resamples RGBA bytes (width x height, rows packed) to target_width x
// target_height RGB bytes, separably in single precision, dropping alpha.
// `cancel` is asked before every 128th row of each pass.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ResizeFailure> resize_rgba_to_rgb(
    std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height, std::size_t target_width,
    std::size_t target_height, bool bicubic, const ai_mediapipe::CancelCheck& cancel);

}  // namespace vanteq_core::ai_bgremove::prep

namespace vanteq_core::ai_mediapipe {

// What predict_mask does with a picture that has any pixel whose alpha is not 255.
struct AlphaPolicy {
  std::uint8_t flags = 0;                    // bit 0: 0 = skip the picture, 1 = flatten it
  std::array<std::uint8_t, 3> background{};  // R, G, B to flatten onto

  [[nodiscard]] bool flatten() const { return (flags & 1) != 0; }
};

struct MaskPrediction {
  std::vector<std::uint8_t> mask;  // width x height, row-major; 255 = person, 0 = background
  double prep_seconds = 0;         // resizing the picture and converting it to floats
  double infer_seconds = 0;        // SelfieSegmenter::infer
  double upscale_seconds = 0;      // checking the output and scaling the mask up
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Predicts the person mask of an RGBA picture (width x height x 4 bytes).
// Returns no value ("skipped") when the picture has transparency and the
// policy says skip. Errors: "image has zero size", "image too large", the
// buffer-length text, "Cancelled" (flag set at entry, while resampling,
// inferring or upscaling, or at the end), "model output contains NaN or
// infinity", and the interpreter's errors.
[[nodiscard]] Result<std::optional<MaskPrediction>> predict_mask(const SelfieSegmenter& model,
                                                                 std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 AlphaPolicy policy,
                                                                 const std::atomic<bool>& cancel);

// Bilinear upscaling of the 256 x 256 model output to a width x height mask
// of bytes (value 1 gives 255). Border rows and columns repeat the model's
// border. "bad mask size" unless the output holds 65,536 values and both
// sides are nonzero; `cancel` is asked before every 64th row.
[[nodiscard]] Result<std::vector<std::uint8_t>> upscale_mask(std::span<const float> model_output,
                                                             std::uint32_t width, std::uint32_t height,
                                                             const CancelCheck& cancel);

}  // namespace vanteq_core::ai_mediapipe
