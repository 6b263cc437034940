/*
 * Checks how a saved refinement mask gets onto a picture. apply_opt finds a session by the
 * picture's path, compares the stored fingerprint with the picture, and either reports a status
 * and leaves the picture alone or hands picture and mask to compose. Compose multiplies the mask
 * into alpha or flattens onto a background, and on request decontaminate corrects the colour of
 * soft edge pixels. Masks can also be imported from image files, which must match the picture's
 * upright size. Sessions live in an in-memory file system, so no test touches the disk.
 */
#include "masks/apply.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "masks/session.hpp"
#include "support/test_support.hpp"

using namespace vanteq_core;
using namespace vanteq_core::refine;
using vanteq_test::ByteVec;
using vanteq_test::MemFs;

namespace {

const std::string kDir = "/data/refine";
const std::string kPic = "/pics/p.jpg";

Picture rgb_solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
  return vanteq_test::solid(w, h, Layout::Rgb8, {double(c[0]), double(c[1]), double(c[2])});
}

// Decontamination is not switched on here; tests that want it set it themselves, so the other
// tests see the picture's colours unchanged.
RefineOptions on(bool transparent = true) {
  RefineOptions o;
  o.enabled = true;
  o.transparent = transparent;
  o.dir = kDir;
  return o;
}

// Writes both halves of a session, meta text and mask PNG, under the key made from kPic. The
// fingerprint is a parameter, not computed from the picture, so that a caller can store one that
// no longer matches. The mask needs one byte per pixel, row by row.
void save_session(MemFs& fs, const Picture& pic, const ByteVec& mask, std::uint64_t fp) {
  const std::string key = session::session_key(kPic);
  const std::string meta = session::meta_text({pic.width, pic.height, fp});
  fs.add_file(session::meta_path(kDir, key), ByteVec(meta.begin(), meta.end()));
  fs.add_file(session::mask_path(kDir, key), *session::encode_mask_png(mask, pic.width, pic.height));
}

}  // namespace

// An empty status has two meanings: refinement is off, or the mask was applied. The picture tells
// them apart, as only an applied mask changes the layout to Rgba8.
TEST(RefineApply, StatusTable) {
  const Picture pic = vanteq_test::gradient_rgb8(8, 6);
  const ByteVec mask(48, 128);
  struct Row {
    const char* name;
    std::function<void(MemFs&)> setup;
    RefineOptions options;
    std::optional<RefineStatus> status;
  } rows[] = {
      {"refine off", [&](MemFs& fs) { save_session(fs, pic, mask, session::fingerprint(pic)); }, RefineOptions{},
       std::nullopt},
      {"no session", [](MemFs&) {}, on(), RefineStatus::Missing},
      {"damaged meta", [&](MemFs& fs) {
         // A good session is saved first and then its meta is overwritten with one byte, so the
         // mask file is intact and the status can only come from the meta.
         save_session(fs, pic, mask, session::fingerprint(pic));
         fs.add_file(session::meta_path(kDir, session::session_key(kPic)), ByteVec{'x'});
       }, on(), RefineStatus::Invalid},
      {"picture edited since", [&](MemFs& fs) { save_session(fs, pic, mask, session::fingerprint(pic) + 1); }, on(),
       RefineStatus::Stale},
      {"current session", [&](MemFs& fs) { save_session(fs, pic, mask, session::fingerprint(pic)); }, on(),
       std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new file system for each row keeps one row's session from being found by the next.
    MemFs fs;
    r.setup(fs);
    Refined out = apply_opt(fs, kPic, pic, r.options);
    EXPECT_EQ(out.status, r.status);
    const bool applied = r.options.enabled && !r.status;
    // With refinement off, or any status set, the caller must get its Rgb8 picture back byte for
    // byte; a bad session never costs the picture.
    EXPECT_EQ(out.picture.layout, applied ? Layout::Rgba8 : Layout::Rgb8);
    if (applied) EXPECT_EQ(alpha_of(out.picture), ByteVec(48, 128));
    else EXPECT_EQ(out.picture.data, pic.data);
  }
  EXPECT_EQ(note_text(RefineStatus::Missing), "refine-missing");
  EXPECT_EQ(note_text(RefineStatus::Stale), "refine-stale");
  EXPECT_EQ(note_text(RefineStatus::Invalid), "refine-invalid");
}

// In transparent mode the mask scales the existing alpha and leaves the colour as it is. Otherwise
// the colour is blended onto the background and the alpha channel is dropped: 200 at mask 128 on
// black gives 200 · 128 / 255 = 100.
TEST(RefineCompose, AlphaAndFlattening) {
  const std::array<std::uint8_t, 3> colour{200, 100, 7};
  struct Row {
    const char* name; std::uint8_t alpha; std::uint8_t mask; bool transparent;
    std::array<std::uint8_t, 4> want;  // RGBA, or RGB and an unused fourth byte
  } rows[] = {
      {"opaque, mask 128", 255, 128, true, {200, 100, 7, 128}},
      {"opaque, mask 128 on black", 255, 128, false, {200 * 128 / 255, 100 * 128 / 255, 7 * 128 / 255, 0}},
      {"mask 0 gives the background exactly", 255, 0, false, {0, 0, 0, 0}},
      {"mask 255 keeps the colour", 255, 255, false, {200, 100, 7, 0}},
      {"alpha 100, mask 255", 100, 255, true, {200, 100, 7, 100}},
      {"alpha 100, mask 128", 100, 128, true, {200, 100, 7, 50}},  // (100·128 + 127) / 255
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Picture pic = vanteq_test::solid(3, 2, Layout::Rgba8, {200, 100, 7, double(r.alpha)});
    // Opaque rows start from a picture with no alpha channel, which has to count as alpha 255. The
    // other rows keep the Rgba8 source, so both input layouts are covered.
    if (r.alpha == 255) pic = rgb_solid(3, 2, colour);
    RefineOptions o = on(r.transparent);
    o.bg = {0, 0, 0};
    const Picture out = compose(pic, ByteVec(6, r.mask), o);
    ASSERT_EQ(out.layout, r.transparent ? Layout::Rgba8 : Layout::Rgb8);
    // Looks at the fifth pixel, the middle of the second row, and compares only the channels the
    // output has, so the fourth expected byte is ignored for RGB.
    for (std::size_t k = 0; k < out.channels(); ++k) EXPECT_EQ(out.data[4 * out.channels() + k], r.want[k]) << k;
  }
  // A short mask leaves the remaining pixels' alpha alone.
  const Picture part = compose(rgb_solid(2, 1, colour), ByteVec{0}, on());
  EXPECT_EQ(alpha_of(part), (ByteVec{0, 255}));
}

// An edge pixel moves towards the colour of its kept neighbours, more strongly the more
// transparent it is. It is left as it was when there are only three kept neighbours, or when they
// differ too much to give one reliable colour.
TEST(RefineDecontaminate, EdgeColoursMoveTowardsTheKeptNeighbours) {
  // One edge pixel at (3, 4) with alpha 64 whose colour still carries the old
  // grey background, next to kept pixels on its left.
  using Rgb = std::array<std::uint8_t, 3>;
  const Rgb green{20, 180, 40}, tinted{110, 140, 110};
  struct Row {
    const char* name;
    std::function<bool(std::uint32_t, std::uint32_t)> kept;
    bool busy;     // kept pixels alternate green and near-white
    Rgb want;
  } rows[] = {
      // f = 0.8 · 191 / 255 ≈ 0.599: red 0.599 · (20 − 110) ≈ −53.9 is limited to −48;
      // green 140 + 23.97 → 164; blue 110 − 41.95 → 68.
      {"uniform kept neighbours", [](auto x, auto) { return x < 3; }, false, {62, 164, 68}},
      {"only three kept neighbours", [](auto x, auto y) { return x == 2 && y >= 3 && y <= 5; }, false, tinted},
      {"busy neighbourhood", [](auto x, auto) { return x < 3; }, true, tinted},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Picture pic = Picture::zeroed(9, 9, Layout::Rgb8);
    ByteVec mask(81, 0);
    for (std::uint32_t y = 0; y < 9; ++y) {
      for (std::uint32_t x = 0; x < 9; ++x) {
        const bool edge = x == 3 && y == 4;
        // The edge test comes first, so the edge pixel keeps its tint even in the busy row, where
        // the other pixels form a checkerboard of green and near-white.
        const Rgb c = edge ? tinted : r.busy && (x + y) % 2 ? Rgb{250, 250, 250} : green;
        std::copy(c.begin(), c.end(), pic.row(y) + 3 * x);
        mask[9 * y + x] = edge ? 64 : r.kept(x, y) ? 255 : 0;
      }
    }
    RefineOptions o = on();
    o.decontaminate = true;
    const Picture out = compose(pic, mask, o);
    // The output is RGBA, four bytes per pixel, although the input has three.
    const std::uint8_t* p = out.row(4) + 4 * 3;
    EXPECT_EQ(p[3], 64) << "alpha unchanged";
    EXPECT_EQ((Rgb{p[0], p[1], p[2]}), r.want);
  }
}

TEST(RefineDecontaminate, LargePictureInBandsMatchesSmallRows) {
  // Same soft stripe pattern on a picture large enough for row bands and on
  // its first rows alone: every band gives the rows it would give alone.
  const std::uint32_t w = 1500, h = 1500;
  Picture pic = Picture::zeroed(w, h, Layout::Rgb8);
  ByteVec mask(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = pic.row(y) + 3 * std::size_t{x};
      px[0] = 30; px[1] = static_cast<std::uint8_t>(150 + (x % 7)); px[2] = 60;
      // The stripes repeat every 16 columns and move one column left every three rows: 8 kept
      // pixels, one soft pixel of alpha 90, then 7 empty ones. Soft edges therefore cross every
      // possible seam between bands.
      const std::uint32_t phase = (x + y / 3) % 16;
      mask[std::size_t{y} * w + x] = phase < 8 ? 255 : phase == 8 ? 90 : 0;
      // Only the soft pixels get a red that differs from their kept neighbours' 30. Without it
      // there would be little to correct, and the comparison would prove little.
      if (phase == 8) px[0] = 120;
    }
  RefineOptions o = on();
  o.decontaminate = true;
  const Picture big = compose(pic, mask, o);
  for (std::uint32_t y0 : {0u, 700u, 1400u}) {
    SCOPED_TRACE(y0);
    // Rows y0..y0+99 on their own, with three rows of context above and below.
    const std::uint32_t top = y0 >= 3 ? y0 - 3 : 0, rows = std::min(h, y0 + 103) - top;
    // For y0 = 700 the strip holds rows 697 to 802. At 0 it has no rows above to add, and at 1400
    // it ends with the picture, as the full picture does, so the outer edges behave alike.
    Picture strip = Picture::zeroed(w, rows, Layout::Rgb8);
    std::copy_n(pic.row(top), strip.data.size(), strip.data.begin());
    const Picture small = compose(strip, ByteVec(mask.begin() + std::ptrdiff_t{top} * w, mask.begin() + std::ptrdiff_t{top + rows} * w), o);
    // Only the 100 inner rows are compared. The context rows lack some of their own neighbours in
    // the strip and may come out differently.
    for (std::uint32_t y = y0; y < y0 + 100; ++y) {
      ASSERT_TRUE(std::equal(big.row(y), big.row(y) + big.row_bytes(), small.row(y - top))) << "row " << y;
    }
  }
}

TEST(RefineImport, MaskFiles) {
  // 200 × 100 picture. The first row claims 100 × 100 in a header with no
  // real pixel data: the size message proves nothing was decoded.
  Picture bw = Picture::zeroed(200, 100, Layout::L8);
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 100; x < 200; ++x) bw.row(y)[x] = 255;
  // The colour is the same everywhere and only alpha varies, so a mask taken from luminance
  // instead of alpha would be flat and fail the comparison below.
  Picture cutout = vanteq_test::solid(200, 100, Layout::Rgba8, {10, 20, 30, 0});
  for (std::uint32_t y = 20; y < 80; ++y)
    for (std::uint32_t x = 50; x < 150; ++x) cutout.row(y)[4 * x + 3] = 255;
  Picture rotated_bw = Picture::zeroed(100, 200, Layout::L8);  // stored on its side, EXIF 6 turns it upright
  // Stored as 100 × 200, upright as 200 × 100. The two checks below use it with both sizes, so a
  // comparison made before the rotation fails both.
  const ByteVec rotated_jpeg = vanteq_test::jpeg_with_orientation(vanteq_test::jpeg_bytes(rotated_bw), 6);

  const auto wrong = import_mask_png(vanteq_test::png_header_only(100, 100, 0), 200, 100);
  EXPECT_EQ(wrong.error(), (EngineError{"Mask is 100×100 but the image is 200×100; they must be the same size",
                                        ErrorKind::InvalidOptions}));
  EXPECT_EQ(import_mask_png(rotated_jpeg, 200, 100).value().size(), 20'000u) << "upright size compared";
  EXPECT_EQ(import_mask_png(rotated_jpeg, 100, 200).error().kind, ErrorKind::InvalidOptions)
      << "stored size is not the upright one";
  EXPECT_EQ(import_mask_png(ByteVec{'h', 'e', 'l', 'l', 'o'}, 200, 100).error().kind, ErrorKind::Unsupported);

  auto grey = import_mask_png(vanteq_test::jpeg_bytes(bw), 200, 100);
  ASSERT_TRUE(grey.has_value()) << grey.error().message;
  // Row 50, column 20 lies in the black half and column 180 in the white one, both far from the
  // border at column 100, where JPEG would smear the step.
  EXPECT_LE((*grey)[50 * 200 + 20], 3) << "black stays black (JPEG is lossy)";
  EXPECT_GE((*grey)[50 * 200 + 180], 252);

  auto alpha = import_mask_png(vanteq_test::png_bytes(cutout), 200, 100);
  ASSERT_TRUE(alpha.has_value()) << alpha.error().message;
  EXPECT_EQ(*alpha, alpha_of(cutout));

  // An opaque RGBA file counts by its luminance, not its (all 255) alpha.
  auto opaque = import_mask_png(vanteq_test::png_bytes(vanteq_test::solid(200, 100, Layout::Rgba8, {0, 0, 0, 255})), 200, 100);
  EXPECT_EQ(opaque.value(), ByteVec(20'000, 0));
}

// The first call passes a source narrower than the composed picture, the second a width and height
// that fit neither picture. Reading on in either case would pair the wrong pixels or run past the
// data, so nothing may change.
TEST(RefineDecontaminate, MismatchedPicturesAreLeftAlone) {
  Picture composed = vanteq_test::solid(4, 4, Layout::Rgba8, {10, 10, 10, 100});
  const Picture before = composed;
  decontaminate(composed, vanteq_test::solid(3, 4, Layout::Rgba8, {200, 200, 200, 255}), 4, 4);
  decontaminate(composed, before, 5, 5);
  EXPECT_EQ(composed.data, before.data);
}
