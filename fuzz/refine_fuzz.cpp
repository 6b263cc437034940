// refine_fuzz.cpp: the mask session's readers of outside input on arbitrary
// bytes: the meta parser, the mask PNG decoder, the mask import, and a brush
// replay whose sizes, softness and points are the input's raw doubles (NaN,
// infinities and 1e300 included). Refusals are normal; reading outside a
// buffer, overflow or an out-of-range conversion is the fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "masks/apply.hpp"
#include "masks/brush.hpp"
#include "masks/session.hpp"

using namespace vanteq_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)refine::session::parse_meta({reinterpret_cast<const char*>(data), size});

  if (size >= 2) {
    // Mask import for a small picture whose size comes from the first two bytes.
    const std::uint32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    auto mask = refine::import_mask_png(bytes.subspan(2), w, h);
    if (mask && mask->size() != std::size_t{w} * h) __builtin_trap();
    (void)refine::session::decode_mask_png(bytes.subspan(2));
  }

  // Brush replay over a 23 × 17 mask: one stroke per 8 doubles of input.
  constexpr std::uint32_t kW = 23, kH = 17;
  const std::vector<std::uint8_t> base(kW * kH, 128);
  std::vector<refine::OpDto> ops;
  static const char* const modes[] = {"erase", "restore", "revert"};
  for (std::size_t at = 0; at + 8 * sizeof(double) <= size; at += 8 * sizeof(double)) {
    double v[8];
    std::memcpy(v, data + at, sizeof v);
    if (data[at] % 11 == 0) {
      ops.emplace_back(refine::ResetOp{});
      continue;
    }
    ops.emplace_back(refine::StrokeOp{modes[data[at] % 3], v[0], v[1], {v[2], v[3], v[4], v[5], v[6], v[7]}});
  }
  auto mask = refine::replay_mask(kW, kH, base, ops, ops.size());
  if (mask && mask->size() != base.size()) __builtin_trap();
  return 0;
}
