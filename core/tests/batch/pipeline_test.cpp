// Whole batches through the real pipeline: outcomes, names, failures,
// cancellation and the memory estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "batch/pipeline.hpp"
#include "batch/recorder.hpp"
#include "codec/codec.hpp"
#include "masks/session.hpp"
#include "support/test_support.hpp"

namespace vb = vanteq_core::batch;
using vanteq_core::ErrorKind;
using vanteq_core::ImageFormat;
using vanteq_core::MemoryBudget;
using vanteq_test::FsOp;
using vanteq_test::MemFs;

namespace {

using vanteq_test::Recorder;

// Large enough that a test has to fill it on purpose to make a worker wait; the budget is also
// what shows, through in_use(), whether a batch gave its reservations back.
constexpr std::uint64_t kBudget = 1ull << 30;

// With the aspect kept, the square box limits the longer side: 64x48 in a box of 32 becomes 32x24,
// and 30x60 becomes 16x32. Quality 85 differs from the 90 of the inputs, so an outcome reporting
// 85 took it from these options. Four workers finish in no fixed order, so tests pick events by
// index and not by position.
vb::BatchOptions fit_options(std::uint32_t box, std::string out_dir) {
  vb::BatchOptions o;
  o.resize.width = box;
  o.resize.height = box;
  o.resize.keep_aspect = true;
  o.resize.mode = vanteq_core::resize::FitMode::Fit;
  o.resize.format = vanteq_core::resize::FormatChoice::Source;
  o.resize.quality = 85;
  o.out_dir = std::move(out_dir);
  o.workers = 4;
  return o;
}

vanteq_test::ByteVec jpeg(std::uint32_t w, std::uint32_t h) {
  return vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(w, h), 90);
}


}  // namespace

// The expected values are written as literals, so a change of any per-pixel cost in
// memory_estimate shows up here. The base figure equals 8 × 12,000,000 + 8 × 1,080,000 + 4,194,304
// = 108,834,304, and the other rows add to it only what their own steps cost.
TEST(BatchPipeline, MemoryEstimateTable) {
  struct Row {
    const char* what;
    std::uint64_t source_px, output_px;
    bool refine, autocenter, enhance, sharpen, deblur;
    std::uint64_t expected;
  };
  const std::uint64_t S = 4000 * 3000, O = 1200 * 900;
  // Two rows test precedence instead of a cost: with sharpen and deblur both on, 40 × O is
  // expected and not 20 + 40, and with enhance off neither of its parts adds anything.
  const Row rows[] = {
      {"plain resize", S, O, false, false, false, false, false, 108'834'304},
      {"refine", S, O, true, false, false, false, false, 108'834'304 + 72'000'000},
      {"refine and auto-centre", S, O, true, true, false, false, false, 108'834'304 + 72'000'000 + 56'640'000},
      {"sharpen", S, O, false, false, true, true, false, 108'834'304 + 20 * O},
      {"deblur replaces sharpen", S, O, false, false, true, true, true, 108'834'304 + 40 * O},
      {"enhance off ignores its parts", S, O, false, false, false, true, true, 108'834'304},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    vanteq_core::edit::EditOptions e;
    e.refine.enabled = r.refine;
    e.autocenter.enabled = r.autocenter;
    e.enhance.enabled = r.enhance;
    e.enhance.sharpen.enabled = r.sharpen;
    // The amount and the strength are above zero in each row, so only the enabled flags make the
    // rows differ.
    e.enhance.sharpen.amount = 80;
    e.enhance.deblur.enabled = r.deblur;
    e.enhance.deblur.strength = 70;
    EXPECT_EQ(vb::memory_estimate(r.source_px, r.output_px, e), r.expected);
  }
}

// Two kinds of damage, failing at different stages: b.jpg is not an image at all and fails in the
// probe, while c.png has a readable start and fails only in the decoder. The good pictures on
// either side must still be written.
TEST(BatchPipeline, CorruptFileAmongGoodOnesFailsAloneWithItsProbeData) {
  MemFs fs;
  fs.add_file("/in/a.jpg", jpeg(64, 48));
  fs.add_file("/in/b.jpg", vanteq_test::bytes_of("this is not a picture"));
  auto truncated = vanteq_test::png_bytes(vanteq_test::gradient_rgb8(40, 30));
  // Half the file keeps the PNG header, from which the probe gets 40x30, but not all of the pixel
  // data.
  truncated.resize(truncated.size() / 2);
  fs.add_file("/in/c.png", truncated);
  fs.add_file("/in/d.jpg", jpeg(30, 60));
  MemoryBudget budget(kBudget);
  const std::atomic<bool> cancel{false};
  Recorder rec;
  const std::vector<std::string> items = {"/in/a.jpg", "/in/b.jpg", "/in/c.png", "/in/d.jpg"};
  const auto s = vb::run_batch(fs, budget, items, fit_options(32, "/out"), cancel, rec.sink());

  EXPECT_EQ(s.total, 4u);
  EXPECT_EQ(s.succeeded, 2u);
  EXPECT_EQ(s.failed, 2u);
  EXPECT_EQ(s.skipped, 0u);
  // A picture that fails still gets both of its events, so started and finished match the total,
  // not the successes.
  EXPECT_EQ(rec.count<vb::ItemStarted>(), 4u);
  EXPECT_EQ(rec.count<vb::ItemFinished>(), 4u);
  ASSERT_EQ(s.failures.size(), 2u);
  // The failures are expected in input order, whichever worker met its one first.
  EXPECT_EQ(s.failures[0].index, 1u);
  EXPECT_EQ(s.failures[0].error, "Not a recognised image file");
  // Nothing was probed for this file, so its facts stay at zero, even the byte count.
  EXPECT_EQ(s.failures[0].in_width, 0u);
  EXPECT_EQ(s.failures[0].in_bytes, 0u);
  EXPECT_EQ(s.failures[1].index, 2u);  // probes fine, fails to decode: keeps its probed facts
  EXPECT_EQ(s.failures[1].in_width, 40u);
  EXPECT_EQ(s.failures[1].in_bytes, truncated.size());
  EXPECT_FALSE(s.failures[1].output);

  for (const auto& e : rec.events) {
    const auto* f = std::get_if<vb::ItemFinished>(&e);
    // Failed outcomes carry no output path, so they must be passed over before the output is
    // dereferenced below.
    if (f == nullptr || !f->outcome.ok) continue;
    const auto& o = f->outcome;
    const auto file = fs.file(*o.output);
    ASSERT_TRUE(file) << *o.output;
    // The reported size and dimensions are compared with the stored file itself, so an outcome
    // filled in from the plan alone would not be enough.
    EXPECT_EQ(o.out_bytes, file->size());
    auto decoded = vanteq_core::codec::decode_bytes(*file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, ImageFormat::Jpeg);
    EXPECT_EQ(decoded->picture.width, o.out_width);
    EXPECT_EQ(decoded->picture.height, o.out_height);
    EXPECT_EQ(o.quality_used, 85);
    // Only indexes 0 and 3 get here: 64x48 is halved to 32x24, and the upright 30x60 is limited by
    // its height, 30 × 32 / 60 = 16.
    if (o.index == 0) {
      EXPECT_EQ(*o.output, "/out/a.jpg");
      EXPECT_EQ(o.out_width, 32u);
      EXPECT_EQ(o.out_height, 24u);
    } else {
      EXPECT_EQ(o.out_width, 16u);
      EXPECT_EQ(o.out_height, 32u);
    }
  }
  // The two failing pictures must give back their reservations as well.
  EXPECT_EQ(budget.in_use(), 0u);
}

// The output folder is a condition of the whole job: when it can't be made, each picture gets a
// finished event with the same error, but no started event, and no source is opened.
TEST(BatchPipeline, UnusableOutputFolderFailsEveryPictureWithoutStartingAny) {
  MemFs fs;
  fs.add_file("/in/a.jpg", jpeg(16, 16));
  fs.add_file("/in/b.jpg", jpeg(16, 16));
  // A plain file under the folder's name makes creating the folder fail with EEXIST, which is
  // error 17 on Linux.
  fs.add_file("/taken", vanteq_test::bytes_of("a file where the folder should be"));
  MemoryBudget budget(kBudget);
  const std::atomic<bool> cancel{false};
  Recorder rec;
  const std::vector<std::string> items = {"/in/a.jpg", "/in/b.jpg"};
  const auto s = vb::run_batch(fs, budget, items, fit_options(8, "/taken"), cancel, rec.sink());
  EXPECT_EQ(s.failed, 2u);
  EXPECT_EQ(rec.count<vb::ItemStarted>(), 0u);
  EXPECT_EQ(rec.count<vb::ItemFinished>(), 2u);
  ASSERT_EQ(s.failures.size(), 2u);
  EXPECT_EQ(s.failures[0].error, "Cannot use output folder: File exists (os error 17)");
  EXPECT_EQ(s.failures[0].error_kind, ErrorKind::Io);
  EXPECT_EQ(fs.calls(FsOp::OpenRead), 0u);
}

TEST(BatchPipeline, SecondRunIntoTheSameFolderAddsNumbersAndKeepsTheFirstFiles) {
  // On the disk: names with the size suffix, clashes inside one run and with
  // an earlier run, and originals untouched.
  const std::string dir = vanteq_test::fresh_dir("batch/twice");
  // The two shoe.jpg files lie in different folders but go to one output folder, so their names
  // clash within a single run.
  std::filesystem::create_directories(dir + "/in/sub");
  vanteq_test::write_file(dir + "/in/shoe.jpg", jpeg(80, 60));
  vanteq_test::write_file(dir + "/in/sub/shoe.jpg", jpeg(80, 60));
  vanteq_test::write_file(dir + "/in/boot.png", vanteq_test::png_bytes(vanteq_test::gradient_rgb8(40, 40)));
  const std::vector<std::string> items = {dir + "/in/shoe.jpg", dir + "/in/sub/shoe.jpg", dir + "/in/boot.png"};
  std::vector<vanteq_test::ByteVec> originals;
  for (const auto& p : items) originals.push_back(vanteq_test::read_file(p));

  const vanteq_core::StdFs fs;
  MemoryBudget budget(kBudget);
  const std::atomic<bool> cancel{false};
  auto options = fit_options(40, dir + "/out");
  // The suffix is the output size: 80x60 in a box of 40 gives _40x30, and the 40x40 boot keeps its
  // size and still gets _40x40.
  options.resize.name_suffix = true;
  const auto first = vb::run_batch(fs, budget, items, options, cancel, {});
  ASSERT_EQ(first.succeeded, 3u);
  std::map<std::string, vanteq_test::ByteVec> first_files;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/out")) {
    first_files[e.path().filename().string()] = vanteq_test::read_file(e.path().string());
  }
  const std::map<std::string, vanteq_test::ByteVec>::size_type three = 3;
  // The exact count also rules out leftovers such as temporary files in the output folder.
  ASSERT_EQ(first_files.size(), three);
  // Which of the two shoes gets the plain name is left open, since the test looks only at the set
  // of names.
  EXPECT_TRUE(first_files.contains("shoe_40x30.jpg"));
  EXPECT_TRUE(first_files.contains("shoe_40x30_2.jpg"));
  EXPECT_TRUE(first_files.contains("boot_40x40.png"));

  Recorder rec;
  const auto second = vb::run_batch(fs, budget, items, options, cancel, rec.sink());
  ASSERT_EQ(second.succeeded, 3u);
  std::set<std::string> second_names;
  for (const auto& e : rec.events) {
    if (const auto* f = std::get_if<vb::ItemFinished>(&e)) {
      // In the second run even the boot, which has no rival within the run, meets its earlier
      // output and must be reported as renamed.
      EXPECT_TRUE(f->outcome.renamed);
      second_names.insert(std::filesystem::path(*f->outcome.output).filename().string());
    }
  }
  // Numbering goes on from what is on the disk: the plain name and _2 are taken for the shoe, so
  // the next are _3 and _4, while the boot starts at _2.
  EXPECT_EQ(second_names, (std::set<std::string>{"shoe_40x30_3.jpg", "shoe_40x30_4.jpg", "boot_40x40_2.png"}));
  // Comparing the bytes, not just the names, shows that no earlier output was overwritten.
  for (const auto& [name, bytes] : first_files) EXPECT_EQ(vanteq_test::read_file(dir + "/out/" + name), bytes) << name;
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(vanteq_test::read_file(items[i]), originals[i]);
}

// Room for one picture at a time: a worker carries its reservation from one
// picture to its next and hands it on when it runs out of pictures, so the
// workers still waiting all get their turn and nothing stays reserved.
TEST(BatchPipeline, WorkersOnABudgetForOnePictureAllFinishAndGiveEverythingBack) {
  MemFs fs;
  std::vector<std::string> items;
  for (int i = 0; i < 6; ++i) {
    items.push_back("/in/p" + std::to_string(i) + ".jpg");
    fs.add_file(items.back(), jpeg(64, 48));
  }
  MemoryBudget budget(1 << 20);  // below the fixed share of every picture: each takes all of it
  const std::atomic<bool> cancel{false};
  auto options = fit_options(32, "/out");
  options.workers = 3;
  const auto s = vb::run_batch(fs, budget, items, options, cancel, {});
  EXPECT_EQ(s.succeeded, items.size());
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(BatchPipeline, CancelWhileWaitingForMemoryDecodesNothing) {
  MemFs fs;
  fs.add_file("/in/a.jpg", jpeg(64, 64));
  MemoryBudget budget(kBudget);
  // acquire needs a cancel flag of its own; this one stays false, so the reservation below can't
  // be mixed up with the cancellation under test.
  std::atomic<bool> never{false};
  auto hog = budget.acquire(kBudget, never);  // the budget is full until the end of the test
  std::atomic<bool> cancel{false};
  Recorder rec;
  // The delay lets the worker start its picture and block on the full budget first; a cancel
  // before that would leave no started event to count. The thread is declared after the flag it
  // writes, so it is joined before the flag goes away.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancel = true;
  });
  const std::vector<std::string> items = {"/in/a.jpg", "/in/a.jpg"};
  auto options = fit_options(32, "/out");
  // With a single worker exactly one picture can be waiting when the cancel comes, which fixes the
  // counts below.
  options.workers = 1;
  const auto s = vb::run_batch(fs, budget, items, options, cancel, rec.sink());
  EXPECT_EQ(rec.count<vb::ItemStarted>(), 1u);
  EXPECT_EQ(rec.count<vb::ItemFinished>(), 0u);
  // The picture that was waiting counts as aborted and also as skipped; the second, never started,
  // is only skipped. That gives 1 and 2 for two items, and neither is a failure.
  EXPECT_EQ(s.aborted, 1u);
  EXPECT_EQ(s.skipped, 2u);
  EXPECT_EQ(s.failed, 0u);
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(fs.calls(FsOp::CreateNewWrite), 0u);
}

TEST(BatchPipeline, MaskedJpegFromSourceBecomesTransparentPng) {
  MemFs fs;
  const auto bytes = jpeg(20, 10);
  fs.add_file("/in/shoe.jpg", bytes);
  // The mask's metadata needs a fingerprint of the decoded pixels, so the source has to be decoded
  // here before the mask can be stored.
  auto decoded = vanteq_core::codec::decode_bytes(bytes);
  ASSERT_TRUE(decoded);
  namespace rs = vanteq_core::refine::session;
  const std::string key = rs::session_key("/in/shoe.jpg");
  std::vector<std::uint8_t> mask(20 * 10, 255);
  // The first 100 of 200 values are the top five rows of a picture 20 wide; they become
  // transparent and the rest stays opaque.
  for (std::size_t i = 0; i < 10 * 10; ++i) mask[i] = 0;
  fs.add_file(rs::meta_path("/refine", key),
              vanteq_test::bytes_of(rs::meta_text({20, 10, rs::fingerprint(decoded->picture)})));
  fs.add_file(rs::mask_path("/refine", key), *rs::encode_mask_png(mask, 20, 10));

  MemoryBudget budget(kBudget);
  const std::atomic<bool> cancel{false};
  auto options = fit_options(20, "/out");
  options.edit.refine.enabled = true;
  options.edit.refine.transparent = true;
  options.edit.refine.dir = "/refine";
  Recorder rec;
  const std::vector<std::string> items = {"/in/shoe.jpg", "/in/other.jpg"};
  // This picture has no stored mask. It is added after the list of items, but must be there before
  // run_batch reads it.
  fs.add_file("/in/other.jpg", jpeg(20, 10));
  const auto s = vb::run_batch(fs, budget, items, options, cancel, rec.sink());
  ASSERT_EQ(s.succeeded, 2u);
  // A missing mask is counted and noted on the outcome, yet the picture still succeeds.
  EXPECT_EQ(s.refine_missing, 1u);
  for (const auto& e : rec.events) {
    const auto* f = std::get_if<vb::ItemFinished>(&e);
    if (f == nullptr) continue;
    if (f->outcome.index == 0) {
      // The format option is Source, but JPEG can't hold transparency, so the masked picture
      // changes to PNG and reports no quality. The unmasked one below stays a JPEG.
      EXPECT_EQ(*f->outcome.output, "/out/shoe.png");
      EXPECT_FALSE(f->outcome.refine_note);
      EXPECT_FALSE(f->outcome.quality_used);
      auto out = vanteq_core::codec::decode_bytes(*fs.file("/out/shoe.png"));
      ASSERT_TRUE(out);
      EXPECT_TRUE(vanteq_core::codec::has_visible_alpha(out->picture));
    } else {
      EXPECT_EQ(*f->outcome.output, "/out/other.jpg");
      EXPECT_EQ(f->outcome.refine_note, "refine-missing");
    }
  }
}

TEST(BatchPipeline, OneWatermarkServesEveryWorkerAndABadLogoFailsTheJob) {
  MemFs fs;
  std::vector<std::string> items;
  for (int i = 0; i < 8; ++i) {
    items.push_back("/in/p" + std::to_string(i) + ".jpg");
    fs.add_file(items.back(), jpeg(96, 64));
  }
  MemoryBudget budget(kBudget);
  const std::atomic<bool> cancel{false};
  auto options = fit_options(96, "/out");
  // PNG is lossless and a 96x64 picture already fits the box of 96, so any difference from the
  // decoded source comes from the watermark and not from scaling or compression.
  options.resize.format = vanteq_core::resize::FormatChoice::Png;
  options.edit.watermark.enabled = true;
  options.edit.watermark.text.content = "Vanteq";
  const auto s = vb::run_batch(fs, budget, items, options, cancel, {});
  ASSERT_EQ(s.succeeded, 8u);
  auto stamped = vanteq_core::codec::decode_bytes(*fs.file("/out/p0.png"));
  auto plain = vanteq_core::codec::decode_bytes(*fs.file("/in/p0.jpg"));
  ASSERT_TRUE(stamped && plain);
  // Both sides are brought to 8-bit RGB first, so a different pixel layout alone can't make them
  // differ.
  EXPECT_NE(vanteq_core::pixels::to_rgb8(stamped->picture).data, vanteq_core::pixels::to_rgb8(plain->picture).data);

  // The text set above stays in the options; choosing the image kind makes the logo path the one
  // that counts.
  options.edit.watermark.kind = vanteq_core::watermark::WmKind::Image;
  options.edit.watermark.image.path = "/logo-gone.png";
  Recorder rec;
  const auto f = vb::run_batch(fs, budget, items, options, cancel, rec.sink());
  EXPECT_EQ(f.failed, 8u);
  // The logo is needed by the whole job, so its absence fails all eight pictures before any of
  // them starts.
  EXPECT_EQ(rec.count<vb::ItemStarted>(), 0u);
  ASSERT_FALSE(f.failures.empty());
  EXPECT_EQ(f.failures[0].error, "Watermark logo not found: /logo-gone.png");
}
