// masks/apply.cpp: mask application, edge decontamination and mask import.
#include "masks/apply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/bands.hpp"
#include "codec/codec.hpp"
#include "codec/formats.hpp"
#include "masks/session.hpp"

namespace vanteq_core::refine {
namespace {

// Pictures smaller than this are decontaminated on the calling thread only.
constexpr std::uint64_t kBandPixels = std::uint64_t{1} << 21;
constexpr std::uint32_t kMaxBands = 8;
constexpr int kWindowRadius = 3;          // 7 × 7 neighbourhood
constexpr std::uint32_t kMinKept = 4;     // fewer fully kept neighbours: leave the pixel
constexpr float kMaxDeviation = 24.0f;    // a neighbourhood busier than this is not one colour
constexpr float kMinDifference = 8.0f;    // closer than this to the neighbourhood: nothing to clean
// Largest shift of one colour channel, in 8-bit levels.
constexpr float kMaxChange = 48.0f;

// A ReadSeek over borrowed bytes.
class SpanStream final : public ReadSeek {
 public:
  // The bytes are not copied, so they must outlive the stream.
  explicit SpanStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  platform::IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
    // seek() may leave the position past the end; testing it first keeps the subtraction below
    // from wrapping. Reading there gives 0 bytes, not an error.
    if (pos_ >= bytes_.size()) return std::size_t{0};
    const std::size_t n = std::min<std::size_t>(buf.size(), bytes_.size() - pos_);
    std::memcpy(buf.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  platform::IoResult<std::uint64_t> seek(platform::SeekFrom from, std::int64_t offset) override {
    const std::int64_t base = from == platform::SeekFrom::Start ? 0
                              : from == platform::SeekFrom::End ? static_cast<std::int64_t>(bytes_.size())
                                                                : static_cast<std::int64_t>(pos_);
    // Only positions before the start are refused, and the position then stays as it was.
    if (base + offset < 0) {
      return std::unexpected(platform::io_error(platform::IoKind::InvalidInput, "invalid seek to a negative position"));
    }
    pos_ = static_cast<std::uint64_t>(base + offset);
    return pos_;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// One file held in memory, so the header reader can look at bytes that came
// from elsewhere without decoding them.
class SingleFileFs final : public FileSystem {
 public:
  explicit SingleFileFs(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The path is ignored: any name opens the same bytes. Each call gets its own stream, starting at
  // 0.
  platform::IoResult<std::unique_ptr<ReadSeek>> open_read(std::string_view) const override {
    return std::make_unique<SpanStream>(bytes_);
  }
  platform::IoResult<std::uint64_t> file_len(std::string_view) const override { return bytes_.size(); }
  platform::IoResult<std::uint64_t> modified_secs(std::string_view) const override { return 0; }
  platform::IoResult<std::vector<DirEntryInfo>> list_dir(std::string_view) const override { return refused(); }
  platform::IoResult<bool> is_dir(std::string_view) const override { return false; }
  platform::IoResult<void> create_dir_all(std::string_view) const override { return refused(); }
  platform::IoResult<void> create_new_write(std::string_view, std::span<const std::uint8_t>) const override {
    return refused();
  }

 private:
  // Shared answer of the listing and writing calls, which have no meaning for one borrowed buffer.
  static std::unexpected<platform::IoError> refused() {
    return std::unexpected(platform::io_error(platform::IoKind::Other, "not supported on an in-memory file"));
  }
  std::span<const std::uint8_t> bytes_;
};

std::unexpected<EngineError> size_mismatch(std::uint32_t mw, std::uint32_t mh, std::uint32_t w, std::uint32_t h) {
  return fail(ErrorKind::InvalidOptions,
              fmt::format("Mask is {}×{} but the image is {}×{}; they must be the same size", mw, mh, w, h));
}

// Cleans rows y0 up to but not including y1. Each partly transparent pixel is moved towards the
// mean original colour of the fully kept pixels around it. Only colour bytes are written, while
// the window may read alpha from rows of other bands.
void decontaminate_rows(Picture& c, const Picture& o, std::uint32_t w, std::uint32_t h, std::uint32_t y0,
                        std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t a = c.row(y)[4 * std::size_t{x} + 3];
      // Fully kept pixels are the reference and fully removed ones are invisible, so only the edge
      // between them changes.
      if (a == 0 || a == 255) continue;
      std::uint32_t n = 0;
      std::uint32_t sum[3] = {0, 0, 0}, sum_sq[3] = {0, 0, 0};
      // The comparison comes before the subtraction because the coordinates are unsigned and would
      // wrap. At the picture's border the window shrinks, down to 4 × 4 in a corner.
      const std::uint32_t qy0 = y >= kWindowRadius ? y - kWindowRadius : 0, qy1 = std::min(h - 1, y + kWindowRadius);
      const std::uint32_t qx0 = x >= kWindowRadius ? x - kWindowRadius : 0, qx1 = std::min(w - 1, x + kWindowRadius);
      for (std::uint32_t qy = qy0; qy <= qy1; ++qy) {
        const std::uint8_t* crow = c.row(qy);
        const std::uint8_t* orow = o.row(qy);
        for (std::uint32_t qx = qx0; qx <= qx1; ++qx) {
          // The alpha comes from the composed picture, the colour from the original. The pixel
          // being cleaned never counts itself, as its own alpha is below 255.
          if (crow[4 * std::size_t{qx} + 3] != 255) continue;
          ++n;
          for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = orow[4 * std::size_t{qx} + k];
            sum[k] += v;
            sum_sq[k] += v * v;
          }
        }
      }
      // This also rules out a division by zero below.
      if (n < kMinKept) continue;
      // Sums of at most 49 squares stay below 2^24, so these floats are exact
      // until the divisions.
      float mean[3];
      bool busy = false;
      for (int k = 0; k < 3; ++k) {
        mean[k] = static_cast<float>(sum[k]) / static_cast<float>(n);
        // Variance as the mean of the squares minus the square of the mean. Rounding can push it
        // slightly below zero, hence the test before the root.
        const float var = static_cast<float>(sum_sq[k]) / static_cast<float>(n) - mean[k] * mean[k];
        const float dev = var > 0.0f ? std::sqrt(var) : 0.0f;
        busy = busy || dev > kMaxDeviation;
      }
      if (busy) continue;
      const std::uint8_t* op = o.row(y) + 4 * std::size_t{x};
      float diff = 0.0f;
      // The channel that differs most decides, so a shift in a single colour is enough to be
      // cleaned.
      for (int k = 0; k < 3; ++k) diff = std::max(diff, std::fabs(mean[k] - static_cast<float>(op[k])));
      if (diff < kMinDifference) continue;
      // The more transparent the pixel, the stronger the pull, up to just under 0.8. With alpha
      // 127 it is about 0.40: an original value of 100 beside a mean of 200 becomes 140. With
      // alpha 1 the change of about 80 is cut to 48, giving 148.
      const float strength = 0.8f * static_cast<float>(255 - a) / 255.0f;
      std::uint8_t* cp = c.row(y) + 4 * std::size_t{x};
      for (int k = 0; k < 3; ++k) {
        const float change = std::clamp(strength * (mean[k] - static_cast<float>(op[k])), -kMaxChange, kMaxChange);
        cp[k] = static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(op[k]) + change), 0.0f, 255.0f));
      }
    }
  }
}

}  // namespace

std::string_view note_text(RefineStatus status) {
  switch (status) {
    case RefineStatus::Missing: return "refine-missing";
    case RefineStatus::Stale: return "refine-stale";
    case RefineStatus::Invalid: return "refine-invalid";
  }
  // Reached only by a value outside the enumerators.
  return "refine-invalid";
}

// Expects four bytes per pixel with alpha last; the layout is not checked here.
std::vector<std::uint8_t> alpha_of(const Picture& rgba8) {
  std::vector<std::uint8_t> out(rgba8.pixel_count());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = rgba8.data[4 * i + 3];
  return out;
}

void decontaminate(Picture& composed, const Picture& original, std::uint32_t width, std::uint32_t height) {
  // Both pictures must be the 8-bit RGBA pixels of exactly width × height.
  auto fits = [&](const Picture& p) { return p.layout == Layout::Rgba8 && p.width == width && p.height == height; };
  // A mismatch is not reported: `composed` is simply left as it is.
  if (width == 0 || height == 0 || !fits(composed) || !fits(original)) return;
  // Statistics read only `original` and the alpha, which stays unchanged, so
  // row bands are independent.
  std::uint32_t bands = 1;
  // A 1920 × 1080 picture has 2,073,600 pixels, just under the limit, and stays in one band.
  if (std::uint64_t{width} * height >= kBandPixels) {
    bands = static_cast<std::uint32_t>(std::clamp<std::size_t>(platform::logical_cpus(), 1, kMaxBands));
    // No more bands than rows, so none is empty.
    bands = std::min(bands, height);
  }
  // Each band ends where the next begins, so rows are neither missed nor done twice: 1001 rows in
  // 8 bands start at 0, 125, 250 and so on to 875, and the last band takes 126. The product is
  // formed in 64 bits so it cannot overflow.
  auto first = [&](std::uint32_t b) { return static_cast<std::uint32_t>(std::uint64_t{height} * b / bands); };
  bands::run(bands, bands, [&](std::size_t b) {
    const auto band = static_cast<std::uint32_t>(b);
    decontaminate_rows(composed, original, width, height, first(band), first(band + 1));
  });
}

Picture compose(Picture picture, std::span<const std::uint8_t> mask, const RefineOptions& options) {
  Picture rgba = pixels::into_layout(std::move(picture), Layout::Rgba8);
  Picture before;
  // The copy is needed because decontaminate() overwrites colours in place while its statistics
  // need the untouched ones.
  if (options.decontaminate) before = rgba;
  // A mask shorter than the picture leaves the alpha of the remaining pixels unchanged.
  const std::size_t n = std::min(rgba.pixel_count(), mask.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t& a = rgba.data[4 * i + 3];
    // The mask scales the alpha already there, so it can only lower it. An opaque pixel takes the
    // mask value exactly; alpha 128 with mask 128 gives 16511 / 255 = 64.
    a = static_cast<std::uint8_t>((a * std::uint32_t{mask[i]} + 127) / 255);
  }
  // Must follow the loop above, since the new alpha tells which pixels are kept and which are
  // edge.
  if (options.decontaminate) decontaminate(rgba, before, rgba.width, rgba.height);
  if (options.transparent) return rgba;

  Picture flat = Picture::uninit(rgba.width, rgba.height, Layout::Rgb8);
  flat.icc = rgba.icc;
  for (std::size_t i = 0, count = rgba.pixel_count(); i < count; ++i) {
    const std::uint32_t a = rgba.data[4 * i + 3];
    for (int k = 0; k < 3; ++k) {
      // Alpha 255 gives the picture's colour and alpha 0 the background exactly. Between them the
      // division truncates: 200 at alpha 128 over 0 gives 25600 / 255 = 100.
      flat.data[3 * i + k] = static_cast<std::uint8_t>((rgba.data[4 * i + k] * a + options.bg[k] * (255 - a)) / 255);
    }
  }
  return flat;
}

// Whenever a mask cannot be used, the picture comes back unchanged with the reason. An empty
// status means either that refining is off or that the mask was applied.
Refined apply_opt(const FileSystem& fs, std::string_view picture_path, Picture picture, const RefineOptions& options) {
  if (!options.enabled) return {std::move(picture), std::nullopt};
  auto loaded = session::load(fs, options.dir, picture_path);
  if (!loaded) return {std::move(picture), RefineStatus::Invalid};
  // The load itself succeeded but found no mask, which is kept apart from the failure above.
  if (!*loaded) return {std::move(picture), RefineStatus::Missing};
  const session::LoadedMask& m = **loaded;
  // The sizes are compared first, so the fingerprint is computed only when they match.
  if (m.width != picture.width || m.height != picture.height || m.fingerprint != session::fingerprint(picture)) {
    return {std::move(picture), RefineStatus::Stale};
  }
  return {compose(std::move(picture), m.mask, options), std::nullopt};
}

// Returns one byte per pixel, row by row, in the form compose() takes: 255 keeps a pixel, 0
// removes it.
Result<std::vector<std::uint8_t>> import_mask_png(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                                 std::uint32_t height) {
  // The header first, at its upright size (EXIF orientation applied), so a
  // mask of the wrong size is refused without decoding it.
  const SingleFileFs one(bytes);
  auto info = formats::probe(one, "mask");
  if (!info) return std::unexpected(info.error());
  if (info->width != width || info->height != height) return size_mismatch(info->width, info->height, width, height);

  auto decoded = codec::decode_bytes(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  Picture& pic = decoded->picture;
  // The header may have promised another size than the pixels deliver.
  if (pic.width != width || pic.height != height) return size_mismatch(pic.width, pic.height, width, height);

  // A file with visible transparency is read as a cut-out and its alpha becomes the mask.
  // Otherwise its brightness does, so white keeps and black removes.
  if (codec::has_visible_alpha(pic)) return alpha_of(pixels::into_layout(std::move(pic), Layout::Rgba8));
  Picture grey = pixels::into_layout(std::move(pic), Layout::L8);
  return std::vector<std::uint8_t>(grey.data.begin(), grey.data.end());
}

}  // namespace vanteq_core::refine
