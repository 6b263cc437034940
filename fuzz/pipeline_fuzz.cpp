// Fuzzes one picture through the size and encoding steps of a batch: any
// bytes decode or give an EngineError; a decoded picture is planned into a
// small box (the first byte picks the mode and the output format), resized
// and encoded, and the encoded file decodes again at the planned size.
// A JPEG resized while it is decoded gives the same bytes as one decoded
// whole and then resized. Inputs that claim more than a few megapixels are skipped after probing.
#include <cstdint>
#include <cstdlib>

#include "batch/streamed_resize.hpp"
#include "codec/codec.hpp"
#include "geometry/encode.hpp"
#include "geometry/resize.hpp"
#include "support/test_support.hpp"

namespace {
constexpr std::uint64_t kMaxFuzzPixels = 4'000'000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vanteq_core;
  if (size < 2) return 0;
  const std::uint8_t knobs = data[0];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  vanteq_test::MemFs fs;
  fs.add_file("/in/x", vanteq_test::ByteVec(file.begin(), file.end()));
  auto info = formats::probe(fs, "/in/x");
  if (!info || std::uint64_t{info->width} * info->height > kMaxFuzzPixels) return 0;
  auto decoded = codec::decode_bytes(file);
  if (!decoded) return 0;

  resize::ResizeOptions options;
  options.width = 48;
  options.height = 32;
  options.mode = static_cast<resize::FitMode>(knobs % 3);
  options.allow_upscale = (knobs & 4) != 0;
  static constexpr resize::FormatChoice kFormats[] = {resize::FormatChoice::Jpeg, resize::FormatChoice::Png,
                                                      resize::FormatChoice::Webp, resize::FormatChoice::Source};
  options.format = kFormats[(knobs >> 3) & 3];
  auto plan = resize::plan(decoded->picture.width, decoded->picture.height, options);
  if (!plan) return 0;
  const ImageFormat output = options.format == resize::FormatChoice::Jpeg  ? ImageFormat::Jpeg
                             : options.format == resize::FormatChoice::Png ? ImageFormat::Png
                             : options.format == resize::FormatChoice::Webp ? ImageFormat::Webp
                                                                           : decoded->format;
  const Picture sized = resize::apply(std::move(decoded->picture), *plan, options, output, 1);
  if (sized.width != plan->canvas_width || sized.height != plan->canvas_height) std::abort();
  const batch::StreamedResize job{{0, 0, info->width, info->height}, 8, 0, *plan, &options, output};
  if (batch::may_stream(*info, job, false)) {
    auto streamed = batch::decode_resized(fs, "/in/x", nullptr, *info, job);
    if (streamed && (!*streamed || (*streamed)->data != sized.data)) std::abort();
  }
  edit::CompressOptions compress;
  if (knobs & 32) compress.target_bytes = 2000;
  auto encoded = edit::encode_final(sized, output, options, compress);
  if (!encoded) return 0;
  auto again = codec::decode_bytes(encoded->bytes);
  if (!again || again->picture.width != sized.width || again->picture.height != sized.height) std::abort();
  return 0;
}
