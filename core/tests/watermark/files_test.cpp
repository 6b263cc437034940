/*
 * Loads logos, fingerprints them, checks watermark options and prepares engines, all against an
 * in-memory file system whose operations can be made to fail. Each test builds its own set of
 * small encoded pictures and hands the file system and a memory budget to the call under test.
 * Failures are compared by message or error kind. The shared-engine test is the one that depends
 * on call order, because the library keeps an engine between its calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "codec/codec.hpp"
#include "support/test_support.hpp"
#include "watermark/watermark.hpp"

namespace wm = vanteq_core::watermark;
using vanteq_core::ErrorKind;
using vanteq_core::Layout;
using vanteq_core::MemoryBudget;
using vanteq_core::Picture;
using vanteq_test::FsOp;
using vanteq_test::IoKind;
using vanteq_test::MemFs;
using wm::Problem;
using wm::WatermarkOptions;

namespace {

constexpr std::uint64_t kMtime = 1'700'000'000;

Picture rgba_logo(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  // The colour is straight, not premultiplied, so the loader's premultiplying shows up as a
  // changed red value whenever alpha is below 255.
  return vanteq_test::solid(w, h, Layout::Rgba8, {200, 20, 20, static_cast<double>(alpha)});
}

struct Files {
  MemFs fs;
  // Ample for these tiny pictures, so decoding does not have to wait here; the permit test brings
  // its own small budget.
  MemoryBudget budget{1ull << 30};
  Files() {
    fs.add_file("/logo.png", vanteq_test::png_bytes(rgba_logo(40, 20, 128)), kMtime);
    fs.add_file("/opaque.png", vanteq_test::png_bytes(rgba_logo(30, 30, 255)), kMtime);
    fs.add_file("/rgb.webp", vanteq_test::webp_bytes(vanteq_test::solid(8, 4, Layout::Rgb8, {1, 2, 3})), kMtime);
    fs.add_file("/photo.jpg", vanteq_test::jpeg_bytes(vanteq_test::solid(8, 8, Layout::Rgb8, {9, 9, 9})), kMtime);
    // The PNG signature is intact and only the body is nonsense, so the error comes from decoding
    // and not from the format rule that turns the JPEG away.
    fs.add_file("/junk.png", vanteq_test::bytes_of("\x89PNG\r\n\x1a\n not really"), kMtime);
  }
};

// The fingerprint stays unset, which gives check nothing to compare the file with; tests that look
// for a changed logo fill it in themselves.
WatermarkOptions logo_options(std::string path) {
  WatermarkOptions o;
  o.enabled = true;
  o.kind = wm::WmKind::Image;
  o.image.path = std::move(path);
  return o;
}

// The kind is left at its default. The text findings in the check table depend on that default
// being text.
WatermarkOptions text_options(std::string content) {
  WatermarkOptions o;
  o.enabled = true;
  o.text.content = std::move(content);
  return o;
}

}  // namespace

TEST(WatermarkLogo, LoadsPngAndWebpAndRefusesTheRest) {
  Files f;
  auto png = wm::load_logo(f.fs, f.budget, "/logo.png");
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(png->layer.width, 40u);
  EXPECT_EQ(png->layer.height, 20u);
  EXPECT_TRUE(png->has_alpha);
  EXPECT_EQ(png->layer.pixel(0, 0)[3], 128);
  EXPECT_EQ(png->layer.pixel(0, 0)[0], 100);  // premultiplied: 200 × 128 / 255

  struct Row { const char* path; bool has_alpha; };
  // /opaque.png does have an alpha channel, but every value in it is 255. The flag therefore
  // reports real transparency, not the mere presence of the channel.
  for (const Row& r : {Row{"/opaque.png", false}, Row{"/rgb.webp", false}}) {
    auto logo = wm::load_logo(f.fs, f.budget, r.path);
    ASSERT_TRUE(logo) << r.path << ": " << logo.error().message;
    EXPECT_EQ(logo->has_alpha, r.has_alpha) << r.path;
  }

  const auto missing = wm::load_logo(f.fs, f.budget, "/gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Watermark logo not found: /gone.png");
  EXPECT_EQ(missing.error().kind, ErrorKind::Io);

  const auto jpeg = wm::load_logo(f.fs, f.budget, "/photo.jpg");
  ASSERT_FALSE(jpeg);
  EXPECT_EQ(jpeg.error().message, "Watermark logo must be a PNG or WebP (JPEG has no transparency)");
  EXPECT_EQ(jpeg.error().kind, ErrorKind::Unsupported);

  const auto junk = wm::load_logo(f.fs, f.budget, "/junk.png");
  ASSERT_FALSE(junk);
  // Decoding the same file directly supplies the expected wording and kind, so this test need not
  // change when the codec rewords its errors.
  const auto direct = vanteq_core::codec::decode(f.fs, "/junk.png");
  ASSERT_FALSE(direct);
  EXPECT_EQ(junk.error().message, "Watermark logo cannot be read: " + direct.error().message);
  EXPECT_EQ(junk.error().kind, direct.error().kind);
}

TEST(WatermarkLogo, DecodeWaitsForItsMemoryPermit) {
  Files f;
  MemoryBudget small(1 << 20);
  const std::atomic<bool> never{false};
  // This takes the whole budget. Holding the permit in an optional lets the test give it back at a
  // chosen moment.
  std::optional<vanteq_core::Permit> hog = small.acquire(1 << 20, never);
  ASSERT_TRUE(hog);
  std::atomic<bool> done{false};
  std::thread loader([&] {
    auto logo = wm::load_logo(f.fs, small, "/logo.png");
    EXPECT_TRUE(logo);
    done = true;
  });
  // The pause gives the loader time to reach the budget. A slow machine cannot cause a false
  // failure, since a loader that starts late also leaves done false.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_FALSE(done);  // still waiting for the budget
  // The permit must go back before the join, otherwise the loader would keep waiting and the join
  // would never return.
  hog.reset();
  loader.join();
  EXPECT_TRUE(done);
  // Zero shows that the loader's own permit was returned as well as the one released above.
  EXPECT_EQ(small.in_use(), 0u);
}

TEST(WatermarkLogo, InfoCarriesSizeAlphaAndFingerprint) {
  Files f;
  const auto info = wm::logo_info(f.fs, f.budget, "/logo.png");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 40u);
  EXPECT_EQ(info->height, 20u);
  EXPECT_TRUE(info->has_alpha);
  // The size half of the fingerprint is the length of the encoded file in bytes, not a pixel
  // count.
  EXPECT_EQ(info->fingerprint, (wm::Fingerprint{f.fs.file("/logo.png")->size(), kMtime}));

  // Only the time query fails while the contents stay readable, so the info is still delivered,
  // with 0 standing in for the time.
  f.fs.fail("/opaque.png", FsOp::ModifiedSecs, IoKind::PermissionDenied);
  const auto no_time = wm::logo_info(f.fs, f.budget, "/opaque.png");
  ASSERT_TRUE(no_time);
  EXPECT_FALSE(no_time->has_alpha);
  EXPECT_EQ(no_time->fingerprint.mtime, 0u);

  EXPECT_EQ(wm::logo_info(f.fs, f.budget, "/photo.jpg").error().kind, ErrorKind::Unsupported);
}

TEST(WatermarkCheck, ReportsTheFirstFindingInOrder) {
  Files f;
  const std::uint64_t logo_len = f.fs.file("/logo.png")->size();
  const std::string jpeg_message = "Watermark logo must be a PNG or WebP (JPEG has no transparency)";
  // The blank path would be reported as logoMissing if it were looked at, so an empty result
  // proves that the enabled switch is tested first.
  WatermarkOptions disabled = logo_options("");
  disabled.enabled = false;
  WatermarkOptions same = logo_options("/logo.png");
  same.image.fingerprint = wm::Fingerprint{logo_len, kMtime};
  WatermarkOptions newer = same;
  // The stored time is one second behind the file's. The size still matches, so the time alone
  // must trigger the finding.
  newer.image.fingerprint->mtime = kMtime - 1;
  WatermarkOptions resized = same;
  resized.image.fingerprint->size = logo_len + 1;
  WatermarkOptions faded = text_options("\u4E00");
  faded.text.opacity = 0;  // enabled but inactive: still checked
  WatermarkOptions unknown_font = text_options("Жa");
  unknown_font.text.font = "comic";

  struct Row { const char* what; WatermarkOptions o; std::vector<Problem> expect; };
  // The flag in the middle is true in the rows where the logo cannot be loaded and false in the
  // others. In the undrawable row the repeated ideograph is listed once, in order of first
  // appearance, and the space, soft hyphen and zero-width joiner are not listed.
  const Row rows[] = {
      {"disabled", disabled, {}},
      {"blank path", logo_options(" \t"), {{"logoMissing", true, ""}}},
      {"missing file", logo_options("/gone.png"), {{"logoMissing", true, "/gone.png"}}},
      {"jpeg", logo_options("/photo.jpg"), {{"logoUnreadable", true, jpeg_message}}},
      {"no fingerprint", logo_options("/logo.png"), {}},
      {"same fingerprint", same, {}},
      {"changed time", newer, {{"logoChanged", false, "/logo.png"}}},
      {"changed size", resized, {{"logoChanged", false, "/logo.png"}}},
      {"blank text", text_options(" \n\u3000"), {{"textEmpty", false, ""}}},
      {"fine text", text_options("ตัวอย่าง Sample\tЖ"), {}},
      {"undrawable", text_options("a\u4E00b\U0001F600\u4E00 \u00AD\u200D"), {{"unsupportedGlyph", false, "\u4E00\U0001F600"}}},
      {"inactive but enabled", faded, {{"unsupportedGlyph", false, "\u4E00"}}},
      {"unknown font falls back", unknown_font, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(wm::check(f.fs, f.budget, r.o), r.expect) << r.what;

  // Unreadable modification time counts as 0 and reads as a change.
  f.fs.fail("/logo.png", FsOp::ModifiedSecs, IoKind::PermissionDenied);
  EXPECT_EQ(wm::check(f.fs, f.budget, same), (std::vector<Problem>{{"logoChanged", false, "/logo.png"}}));
  // A replacement with the same length and time is not noticed.
  f.fs.clear_failures();
  // Swapping red and green changes the bytes but should not change the encoded length. The
  // injected time failure had to be cleared first, or the time would still read as 0 and count as
  // a change.
  const auto look_alike =
      vanteq_test::png_bytes(vanteq_test::solid(40, 20, Layout::Rgba8, {20, 200, 20, 128}));
  // These two asserts are preconditions: with another length, or with identical bytes, the last
  // check would prove nothing.
  ASSERT_EQ(look_alike.size(), logo_len);
  ASSERT_NE(look_alike, *f.fs.file("/logo.png"));
  f.fs.add_file("/logo.png", look_alike, kMtime);
  EXPECT_EQ(wm::check(f.fs, f.budget, same), std::vector<Problem>{});
}

TEST(WatermarkPrepare, EnginesForActiveOptionsOnly) {
  Files f;
  // Default options succeed with a null engine, which callers must tell apart from an error: the
  // result is true but there is nothing to apply.
  const auto none = wm::prepare(f.fs, f.budget, WatermarkOptions{});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  const auto missing = wm::prepare(f.fs, f.budget, logo_options("/gone.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Watermark logo not found: /gone.png");

  // The logo is read once: deleting it afterwards changes nothing.
  auto engine = wm::prepare(f.fs, f.budget, logo_options("/opaque.png"));
  ASSERT_TRUE(engine && *engine);
  f.fs.remove("/opaque.png");
  const Picture out = (*engine)->apply(Picture::zeroed(300, 200, Layout::L8));
  EXPECT_EQ(out.layout, Layout::Rgb8);
  std::size_t red = 0;
  // The ground is zero, so a red value above 100 can only come from the logo. Stepping by 3 relies
  // on the Rgb8 output asserted above.
  for (std::size_t i = 0; i < out.data.size(); i += 3) red += out.data[i] > 100;
  EXPECT_EQ(red, 60u * 60u);  // 20 % of 300 wide, square
  EXPECT_EQ((*engine)->options().image.width_pct, 20.0f);

  const auto text = wm::prepare(f.fs, f.budget, text_options("Shop"));
  ASSERT_TRUE(text && *text);
}

TEST(WatermarkPrepare, SharedEngineFollowsOptionsAndLogoFile) {
  Files f;
  WatermarkOptions o = text_options("Preview");
  const auto first = wm::shared(f.fs, f.budget, o);
  const auto again = wm::shared(f.fs, f.budget, o);
  ASSERT_TRUE(first && again && *first);
  // This compares pointers: the second call must hand back the very same engine, not an equal one.
  EXPECT_EQ(*first, *again);
  (void)(*first)->layer_and_pos(400, 300);

  o.text.color = {1, 2, 3};
  const auto recoloured = wm::shared(f.fs, f.budget, o);
  ASSERT_TRUE(recoloured);
  EXPECT_NE(*recoloured, *first);
  // The cache is filled by the layer_and_pos call made on this engine earlier; without that call
  // the list could be empty even for a healthy engine.
  EXPECT_FALSE((*first)->cached_keys().empty());  // the old engine lives on for its holders

  // An inactive watermark leaves the slot as it was.
  const auto inactive = wm::shared(f.fs, f.budget, WatermarkOptions{});
  ASSERT_TRUE(inactive);
  EXPECT_EQ(*inactive, nullptr);
  EXPECT_EQ(*wm::shared(f.fs, f.budget, o), *recoloured);

  // A logo replaced on disk (new modification time) gives a new engine.
  const WatermarkOptions logo = logo_options("/logo.png");
  const auto a = wm::shared(f.fs, f.budget, logo);
  ASSERT_TRUE(a);
  EXPECT_EQ(*wm::shared(f.fs, f.budget, logo), *a);
  // The bytes are the same and only the time moves, by five seconds, so the time alone must be
  // enough to replace the engine.
  f.fs.add_file("/logo.png", *f.fs.file("/logo.png"), kMtime + 5);
  EXPECT_NE(*wm::shared(f.fs, f.budget, logo), *a);
  // A failing preparation reports its error and keeps the slot.
  const auto broken = wm::shared(f.fs, f.budget, logo_options("/photo.jpg"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::Unsupported);
}
