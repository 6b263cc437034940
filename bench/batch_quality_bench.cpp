// batch_quality_bench: how close fitted photographs come to an exact
// reduction, for bench/batch.sh. The reference is a double-precision Lanczos3
// reduction (same pixel-centre conventions as the engine's resampler) of the
// full-size decode; each result is compared before any JPEG encoding.
//   batch_quality_bench <box px> <picture.jpg> <libvips thumbnail .png> [more pairs...]
// Prints, per picture, the PSNR of our batch pipeline (which may decode
// reduced), of our full-size path, of each reduced decode scale, and of the
// libvips thumbnail.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform.hpp"
#include "batch/decode_scale.hpp"
#include "batch/pipeline.hpp"
#include "codec/codec.hpp"
#include "geometry/resize.hpp"

using namespace vanteq_core;

namespace {

// Scores several ways of shrinking a photograph against a slow, high-precision reduction of the
// same decode. For each picture, main plans the target size, builds the reference with the Lanczos
// kernel and the axis tables, then prints the PSNR of the batch path, the full-size path, the
// reduced decodes and the external thumbnail. PSNR needs equal sizes, so the thumbnail gets a
// reference of its own when its size differs. A NAN score marks a comparison that could not be
// made.
double lanczos3(double x) {
  x = std::fabs(x);
  // At zero the formula below would be 0 / 0; its limit is 1.
  if (x < 1e-12) return 1;
  if (x >= 3) return 0;
  const double px = M_PI * x;
  // This is sinc(x) times sinc(x / 3) in one fraction. It turns negative between 1 and 2: at 1.5
  // it gives about -0.135.
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Weights of one axis: for each output pixel, the first source index and its taps.
struct Axis {
  std::vector<std::size_t> first;
  // taps[i][k] is the weight of source pixel first[i] + k for output pixel i.
  std::vector<std::vector<double>> taps;
};

Axis axis(std::uint32_t in, std::uint32_t out) {
  Axis a;
  // When shrinking, the kernel widens with the scale so that it covers all the source pixels it
  // has to average; when enlarging, it keeps its natural radius of 3. From 6000 to 1200 the scale
  // is 5 and the support 15.
  const double scale = static_cast<double>(in) / out, stretch = std::max(scale, 1.0), support = 3 * stretch;
  for (std::uint32_t i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    // The window is cut at the picture's borders. With scale 5, output pixel 0 has its centre at
    // 2.5 and would span -12.5 to 17.5, so it takes source pixels 0 to 17.
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(in, std::ceil(centre + support)));
    std::vector<double> w;
    double sum = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      w.push_back(lanczos3((j + 0.5 - centre) / stretch));
      sum += w.back();
    }
    // Dividing by the sum makes the weights add up to 1, even where the border cut some off, so a
    // flat area keeps its value.
    for (double& v : w) v /= sum;
    a.first.push_back(static_cast<std::size_t>(lo));
    a.taps.push_back(std::move(w));
  }
  return a;
}

Picture reference(const Picture& src, std::uint32_t w, std::uint32_t h) {
  const Picture rgb = pixels::to_rgb8(src);
  const Axis ax = axis(rgb.width, w), ay = axis(rgb.height, h);
  // The horizontal pass fills this buffer, which has the target width but the source height. It
  // holds doubles so that rounding happens once, at the very end.
  std::vector<double> mid(std::size_t{w} * rgb.height * 3);
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    const std::uint8_t* row = rgb.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0};
      const auto& t = ax.taps[x];
      for (std::size_t k = 0; k < t.size(); ++k) {
        const std::uint8_t* p = row + (ax.first[x] + k) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += t[k] * p[c];
      }
      for (int c = 0; c < 3; ++c) mid[(std::size_t{y} * w + x) * 3 + c] = acc[c];
    }
  }
  Picture out = Picture::uninit(w, h, Layout::Rgb8);
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto& t = ay.taps[y];
    for (std::uint32_t x = 0; x < w; ++x) {
      double acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < t.size(); ++k) {
        const double* p = &mid[((ay.first[y] + k) * w + x) * 3];
        for (int c = 0; c < 3; ++c) acc[c] += t[k] * p[c];
      }
      // The kernel's negative lobes can push a sum below 0 or above 255 next to sharp edges, so
      // the value is clamped before it is narrowed to a byte.
      for (int c = 0; c < 3; ++c) out.row(y)[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
    }
  }
  return out;
}

double psnr(const Picture& a_in, const Picture& b_in) {
  const Picture a = pixels::to_rgb8(a_in), b = pixels::to_rgb8(b_in);
  if (a.width != b.width || a.height != b.height) return NAN;
  double sum = 0;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    const double d = double(a.data[i]) - double(b.data[i]);
    sum += d * d;
  }
  // The floor under the sum avoids a division by zero for identical pictures. A difference of 1 in
  // every byte gives about 48.13 dB.
  return 10 * std::log10(255.0 * 255.0 * a.data.size() / std::max(sum, 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  // The program name and the box size make two arguments and the pictures come in pairs, so a
  // valid count is even.
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s <box px> <picture.jpg> <vips thumbnail .png> [...]\n", argv[0]);
    return 2;
  }
  const StdFs fs;
  resize::ResizeOptions opts;
  opts.width = opts.height = static_cast<std::uint32_t>(std::atoi(argv[1]));
  opts.format = resize::FormatChoice::Png;
  MemoryBudget budget(8ull << 30);
  const std::atomic<bool> cancel{false};
  std::printf("%-28s %9s %11s %9s %9s %9s %9s %9s\n", "picture", "size", "ours batch", "ours full", "1/8", "1/4",
              "1/2", "vips thumb");
  for (int i = 2; i + 1 < argc; i += 2) {
    auto full = codec::decode(fs, argv[i]);
    auto vips = codec::decode(fs, argv[i + 1]);
    if (!full || !vips) {
      std::fprintf(stderr, "%s: cannot decode\n", argv[i]);
      return 1;
    }
    const std::uint32_t w = full->picture.width, h = full->picture.height;
    auto plan = resize::plan(w, h, opts);
    if (!plan) return 1;
    // The reference takes its size from the plan, so results made with the same plan can be
    // compared pixel by pixel.
    const Picture ref = reference(full->picture, plan->content_width, plan->content_height);
    // The batch path gets the file name, not the decoded picture, so it makes its own choice of
    // decode scale. A result of another kind leaves the pointer null and ends the run.
    auto batch_result = batch::edit_picture(fs, budget, cancel, opts, {}, nullptr, argv[i]);
    auto* batch_pic = std::get_if<batch::EditedPicture>(&batch_result);
    if (batch_pic == nullptr) return 1;
    const double ours = psnr(batch_pic->picture, ref);
    // This moves the decoded picture away, so the reference and the dimensions have to be taken
    // before it.
    const double ours_full = psnr(resize::apply(std::move(full->picture), *plan, opts, ImageFormat::Png), ref);
    double scaled[3] = {NAN, NAN, NAN};
    for (int k = 0; k < 3; ++k) {
      const std::uint8_t e = batch::kScaledEighths[k];
      // Scales that do not divide both sides exactly are passed over: 6000 x 4000 at one eighth is
      // 750 x 500, but a width of 6001 leaves a remainder and the column stays NAN.
      if (std::uint64_t{w} * e % 8 != 0 || std::uint64_t{h} * e % 8 != 0) continue;
      auto d = codec::decode(fs, argv[i], nullptr, e);
      if (!d) continue;
      scaled[k] = psnr(resize::apply(std::move(d->picture), *plan, opts, ImageFormat::Png), ref);
    }
    const Picture vref = vips->picture.width == ref.width && vips->picture.height == ref.height
                             ? ref
                             : [&] {
                                 // The first decode was moved away above, so the file is decoded
                                 // once more for a reference in the thumbnail's size.
                                 auto again = codec::decode(fs, argv[i]);
                                 return reference(again->picture, vips->picture.width, vips->picture.height);
                               }();
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    // Names are padded and cut to 28 characters to keep the columns aligned.
    std::printf("%-28.28s %4ux%-4u %11.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", name.c_str(), w, h, ours, ours_full,
                scaled[0], scaled[1], scaled[2], psnr(vips->picture, vref));
  }
  return 0;
}
