// The reservation against what a picture really allocates: each decode and
// conversion path's heap peak stays within the bytes reserved for it, and a
// file swapped for a larger one after probing is refused, never decoded
// against the old reservation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "batch/pipeline.hpp"
#include "batch/reservation.hpp"
#include "codec/codec.hpp"
#include "codec/decode_cost.hpp"
#include "geometry/encode.hpp"
#include "support/test_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The allocator hooks of the ASan run time (g++ ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                          void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#define VANTEQ_HEAP_HOOKS 1
#endif

namespace vb = vanteq_core::batch;
namespace vc = vanteq_core::codec;
using vanteq_core::ErrorKind;
using vanteq_core::ImageFormat;
using vanteq_core::Layout;
using vanteq_core::MemoryBudget;
using vanteq_core::Picture;
using vanteq_test::ByteVec;
using vanteq_test::MemFs;

namespace {

// A picture with texture on every pixel, so compressed sizes are realistic.
Picture noisy(std::uint32_t w, std::uint32_t h, Layout layout) {
  std::uint32_t seed = 12345;
  const double top = vanteq_core::pixels::bytes_per_sample(layout) == 2 ? 65535.0 : 255.0;
  return vanteq_test::make_picture(w, h, layout, [&](std::uint32_t x, std::uint32_t y, std::size_t k) -> double {
    seed = seed * 1664525u + 1013904223u;
    const double base = k == 3 ? 1.0 : double((x * 3 + y * 2 + k * 50) % 256) / 255.0;
    return top * std::clamp(base + double(seed >> 24) / 255.0 * 0.08 - 0.04, 0.0, 1.0);
  });
}

// Serves one file's bytes until `opens` opens have happened, then another's:
// the file was replaced between probing and decoding.
class SwappingFs final : public vanteq_core::FileSystem {
 public:
  SwappingFs(ByteVec before, ByteVec after, int opens) : before_(std::move(before)), after_(std::move(after)), left_(opens) {
    inner_.add_file("/in/p", before_);
  }
  vanteq_core::platform::IoResult<std::unique_ptr<vanteq_core::ReadSeek>> open_read(std::string_view p) const override {
    auto r = inner_.open_read(p);
    if (--left_ == 0) inner_.add_file("/in/p", after_);
    return r;
  }
  vanteq_core::platform::IoResult<std::uint64_t> file_len(std::string_view p) const override { return inner_.file_len(p); }
  vanteq_core::platform::IoResult<std::uint64_t> modified_secs(std::string_view p) const override {
    return inner_.modified_secs(p);
  }
  vanteq_core::platform::IoResult<std::vector<vanteq_core::platform::DirEntryInfo>> list_dir(std::string_view p) const override {
    return inner_.list_dir(p);
  }
  vanteq_core::platform::IoResult<bool> is_dir(std::string_view p) const override { return inner_.is_dir(p); }
  vanteq_core::platform::IoResult<void> create_dir_all(std::string_view p) const override { return inner_.create_dir_all(p); }
  vanteq_core::platform::IoResult<void> create_new_write(std::string_view p, std::span<const std::uint8_t> b) const override {
    return inner_.create_new_write(p, b);
  }

 private:
  ByteVec before_, after_;
  mutable int left_;
  mutable MemFs inner_;
};

// Fitted into the picture's own size: nothing is resampled.
vanteq_core::resize::ResizeOptions same_size(std::uint32_t w, std::uint32_t h, vanteq_core::resize::FormatChoice format) {
  vanteq_core::resize::ResizeOptions o;
  o.width = w;
  o.height = h;
  o.format = format;
  return o;
}

}  // namespace

TEST(Reservation, FileSwappedForALargerOneAfterProbingIsRefused) {
  struct Row {
    const char* what;
    ByteVec before, after;
    int probe_opens;  // a JPEG's probe opens it a second time for the completeness check
  };
  const Row rows[] = {
      {"JPEG larger", vanteq_test::jpeg_bytes(noisy(64, 48, Layout::Rgb8)),
       vanteq_test::jpeg_bytes(noisy(640, 480, Layout::Rgb8)), 2},
      {"JPEG swapped mid-probe", vanteq_test::jpeg_bytes(noisy(64, 48, Layout::Rgb8)),
       vanteq_test::jpeg_bytes(noisy(640, 480, Layout::Rgb8)), 1},
      {"JPEG now progressive", vanteq_test::jpeg_bytes(noisy(64, 48, Layout::Rgb8)),
       vanteq_test::jpeg_bytes(noisy(64, 48, Layout::Rgb8), 95, {}, true), 2},
      {"PNG larger", vanteq_test::png_bytes(noisy(64, 48, Layout::Rgb8)),
       vanteq_test::png_bytes(noisy(640, 480, Layout::Rgb8)), 1},
      {"PNG same size, now 16-bit RGBA", vanteq_test::png_bytes(noisy(64, 48, Layout::Rgb8)),
       vanteq_test::png_bytes(noisy(64, 48, Layout::Rgba16)), 1},
      {"WebP larger", vanteq_test::webp_bytes(noisy(64, 48, Layout::Rgb8)),
       vanteq_test::webp_bytes(noisy(640, 480, Layout::Rgb8)), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SwappingFs fs(r.before, r.after, r.probe_opens);
    MemoryBudget budget(1ull << 30);
    const std::atomic<bool> cancel{false};
    const auto result = vb::edit_picture(fs, budget, cancel, same_size(64, 48, vanteq_core::resize::FormatChoice::Source), {},
                                         nullptr, "/in/p");
    ASSERT_TRUE(std::holds_alternative<vb::EditFailure>(result));
    const auto& failure = std::get<vb::EditFailure>(result);
    EXPECT_EQ(failure.error.message, "The file changed while it was being read");
    EXPECT_EQ(failure.error.kind, ErrorKind::Io);
    ASSERT_TRUE(failure.info.has_value());
    EXPECT_EQ(failure.info->width, 64u);  // what probing saw
  }
}

TEST(Reservation, DecodeRefusesWhatNeedsMoreThanWasReservedAndTakesTheRest) {
  MemFs fs;
  fs.add_file("/in/a.jpg", vanteq_test::jpeg_bytes(noisy(160, 120, Layout::Rgb8)));
  fs.add_file("/in/b.png", vanteq_test::png_bytes(noisy(160, 120, Layout::Rgba16)));
  fs.add_file("/in/c.webp", vanteq_test::webp_bytes(noisy(160, 120, Layout::Rgba8)));
  for (const char* path : {"/in/a.jpg", "/in/b.png", "/in/c.webp"}) {
    SCOPED_TRACE(path);
    const auto info = vanteq_core::formats::probe(fs, path);
    ASSERT_TRUE(info.has_value());
    const std::uint64_t need = vc::decode_peak_bytes(*info);
    EXPECT_TRUE(vc::decode(fs, path, nullptr, 8, need).has_value());
    EXPECT_TRUE(vc::decode(fs, path, nullptr, 8, 0).has_value());  // nothing reserved, nothing checked
    const auto refused = vc::decode(fs, path, nullptr, 8, need - 1);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "The file changed while it was being read");
  }
}

#if defined(VANTEQ_HEAP_HOOKS)
namespace {

// Heap bytes in use and their high-water mark while `tracking` is set.
std::atomic<bool> tracking{false};
std::atomic<std::int64_t> heap_now{0};
std::atomic<std::int64_t> heap_peak{0};

void on_malloc(const volatile void*, std::size_t size) {
  if (!tracking.load(std::memory_order_relaxed)) return;
  const std::int64_t now = heap_now.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {}
}
void on_free(const volatile void* p) {
  if (!tracking.load(std::memory_order_relaxed) || p == nullptr) return;
  heap_now.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}

// Heap peak above the starting point of `body`. Blocks freed during it that
// were allocated before it make the count only lower, never higher.
template <class Body>
std::uint64_t heap_peak_of(Body&& body) {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  EXPECT_TRUE(installed);
  heap_now = 0;
  heap_peak = 0;
  tracking = true;
  body();
  tracking = false;
  return static_cast<std::uint64_t>(std::max<std::int64_t>(heap_peak.load(), 0));
}

}  // namespace
#endif

// Every decode and conversion path on a picture large enough that its
// pixels, not the codecs' fixed state, decide the peak: probing, decoding,
// the edit steps and the final encoding (what process_item holds its permit
// for) allocate no more than the reservation's per-pixel part plus a small
// fixed share (the libraries' tables and the encoded file's growth slack).
TEST(Reservation, CoversTheHeapPeakOfEveryDecodeAndConversionPath) {
#if !defined(VANTEQ_HEAP_HOOKS)
  GTEST_SKIP() << "needs the AddressSanitizer allocator hooks";
#else
  using vanteq_core::resize::FormatChoice;
  constexpr std::uint32_t W = 640, H = 480;
  constexpr std::uint64_t kFixedShare = 2ull << 20;
  struct Row {
    const char* what;
    ByteVec file;
    FormatChoice output;
    std::uint32_t box;  // fitted into box × box; W keeps the size
  };
  const Picture rgb = noisy(W, H, Layout::Rgb8);
  const Picture rgba = noisy(W, H, Layout::Rgba8);
  const Row rows[] = {
      {"baseline JPEG to JPEG", vanteq_test::jpeg_bytes(rgb, 90), FormatChoice::Jpeg, W},
      {"progressive JPEG to JPEG", vanteq_test::jpeg_bytes(rgb, 90, {}, true), FormatChoice::Jpeg, W},
      {"turned JPEG to JPEG", vanteq_test::jpeg_with_orientation(vanteq_test::jpeg_bytes(rgb, 90), 6), FormatChoice::Jpeg, W},
      {"baseline JPEG to WebP", vanteq_test::jpeg_bytes(rgb, 90), FormatChoice::Webp, W},
      {"8-bit RGB PNG to PNG", vanteq_test::png_bytes(rgb), FormatChoice::Png, W},
      {"16-bit RGBA PNG to JPEG", vanteq_test::png_bytes(noisy(W, H, Layout::Rgba16)), FormatChoice::Jpeg, W},
      {"16-bit RGBA PNG to PNG", vanteq_test::png_bytes(noisy(W, H, Layout::Rgba16)), FormatChoice::Png, W},
      {"16-bit RGBA PNG to WebP", vanteq_test::png_bytes(noisy(W, H, Layout::Rgba16)), FormatChoice::Webp, W},
      {"16-bit RGB PNG to JPEG, reduced", vanteq_test::png_bytes(noisy(W, H, Layout::Rgb16)), FormatChoice::Jpeg, 200},
      {"lossy WebP to JPEG", vanteq_test::webp_bytes(rgb, vanteq_test::WebpExtras::lossy_encoding()), FormatChoice::Jpeg, W},
      {"lossless WebP to JPEG", vanteq_test::webp_bytes(rgb), FormatChoice::Jpeg, W},
      {"lossless RGBA WebP to WebP", vanteq_test::webp_bytes(rgba), FormatChoice::Webp, W},
      {"animated WebP to PNG", vanteq_test::webp_animation_bytes({rgba, noisy(W, H, Layout::Rgba8)}), FormatChoice::Png, W},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_FALSE(r.file.empty());
    MemFs fs;
    fs.add_file("/in/p", r.file);
    MemoryBudget budget(1ull << 30);
    const std::atomic<bool> cancel{false};
    const auto options = same_size(r.box, r.box, r.output);
    const auto info = vanteq_core::formats::probe(fs, "/in/p");
    ASSERT_TRUE(info.has_value());
    const auto planned = vanteq_core::resize::plan(info->width, info->height, options);
    ASSERT_TRUE(planned.has_value());
    const std::uint64_t output_px = std::uint64_t{planned->canvas_width} * planned->canvas_height;
    const std::uint64_t reserved =
        vb::picture_reservation(*info, 8, output_px, vb::chosen_format(options.format, info->format), options, {});
    bool encoded = false;
    const std::uint64_t peak = heap_peak_of([&] {
      auto result = vb::edit_picture(fs, budget, cancel, options, {}, nullptr, "/in/p");
      auto* edited = std::get_if<vb::EditedPicture>(&result);
      if (edited == nullptr) return;
      encoded = vanteq_core::edit::encode_final(edited->picture, edited->format, options, {}).has_value();
    });
    ASSERT_TRUE(encoded);
    std::printf("%-34s peak %6.2f B/px, reserved %6.2f B/px\n", r.what, double(peak) / (W * H),
                double(reserved - vb::kPictureOverheadBytes) / (W * H));
    EXPECT_LE(peak, reserved - vb::kPictureOverheadBytes + kFixedShare);
  }
#endif
}
