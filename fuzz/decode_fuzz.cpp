// Fuzzes decoding: any bytes decode to an upright picture of the probed size
// or give an EngineError; decoded pictures encode again. Inputs that claim
// more than a few megapixels are skipped after probing: their cost is memory
// the budget would reserve, not a parser path.
#include <cstdint>
#include <cstdlib>

#include "codec/codec.hpp"
#include "support/test_support.hpp"

namespace {
constexpr std::uint64_t kMaxFuzzPixels = 4'000'000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanteq_core;
  vanteq_test::MemFs fs;
  fs.add_file("/in/x", vanteq_test::ByteVec(data, data + size));
  auto info = formats::probe(fs, "/in/x");
  if (info && std::uint64_t{info->width} * info->height > kMaxFuzzPixels) return 0;
  auto decoded = codec::decode_bytes({data, size});
  if (!decoded) return 0;
  const Picture& p = decoded->picture;
  if (p.data.size() != p.row_bytes() * p.height) std::abort();
  if (info && (info->width != p.width || info->height != p.height)) std::abort();
  if (p.pixel_count() <= 65536) {
    (void)codec::encode_png(p, codec::PngLevel::Fast);
    (void)codec::encode_jpeg(p, 50, {255, 255, 255});
  }
  return 0;
}
