// reserve_bench: the memory reservation of each decode and conversion path
// beside its measured peak. Each path runs in a child process of its own
// (this program started again with --child), which reads its peak resident
// memory (VmHWM) from /proc/self/status: probing, reserving, decoding, the
// edit steps and the final encoding, as process_item holds its permit for.
//   VANTEQ_RESERVE_MP  megapixels of the test pictures (default 16)
// With --batch FORMAT WORKERS BUDGET_MIB PICTURE...: one batch of the
// pictures at their own size on that many workers and that budget; prints
// the process's peak resident growth beside the budget and each picture's
// reservation.
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/allocator.hpp"
#include "batch/decode_scale.hpp"
#include "batch/pipeline.hpp"
#include "batch/reservation.hpp"
#include "geometry/encode.hpp"
#include "support/test_support.hpp"

// Compares the memory that picture_reservation predicts with the peak that the kernel reports.
// Started plainly, main writes test pictures to a temporary folder, starts itself once for each
// path, reads two numbers from the child through a pipe and prints their ratio. The separate
// processes matter because the peak is a high-water mark: in a shared process one path's peak
// would hide a smaller one after it. Batch mode stays in the process that was started and measures
// its pictures together.
extern char** environ;

namespace {

using vanteq_core::Layout;
using vanteq_core::Picture;
using vanteq_core::resize::FormatChoice;
namespace vb = vanteq_core::batch;

// Texture on every pixel, so the files compress like photographs.
Picture noisy(std::uint32_t w, std::uint32_t h, Layout layout) {
  std::uint32_t seed = 12345;
  // Samples are scaled to their depth: up to 65535 for two-byte samples, otherwise up to 255.
  const double top = vanteq_core::pixels::bytes_per_sample(layout) == 2 ? 65535.0 : 255.0;
  return vanteq_test::make_picture(w, h, layout, [&](std::uint32_t x, std::uint32_t y, std::size_t k) -> double {
    seed = seed * 1664525u + 1013904223u;
    const double base = k == 3 ? 1.0 : double((x / 7 + y / 5 + k * 50) % 256) / 255.0;
    // The top byte of the seed adds between −3 % and +3 % of full scale. With 8-bit samples and a
    // base of 102 / 255 = 0.4, the value lies between 94.35 and 109.65. The clamp is needed near
    // both ends, and for the fourth channel, whose base is 1.
    return top * std::clamp(base + double(seed >> 24) / 255.0 * 0.06 - 0.03, 0.0, 1.0);
  });
}

// Any name other than "jpeg" and "png" selects WebP.
FormatChoice format_named(std::string_view name) {
  return name == "jpeg" ? FormatChoice::Jpeg : name == "png" ? FormatChoice::Png : FormatChoice::Webp;
}

// The child: one picture through the pipeline; prints "peak_bytes reserved_bytes".
int run_child(const std::string& path, const std::string& format, std::uint32_t box) {
  // Resident memory before any picture work. It is subtracted from the peak, so the program's own
  // pages do not count.
  const std::uint64_t start_kib = vanteq_test::status_kib("VmRSS:");
  const vanteq_core::platform::StdFs fs;
  // 64 GiB, so that the budget stays out of the way at ordinary test sizes.
  vanteq_core::MemoryBudget budget(64ull << 30);
  const std::atomic<bool> cancel{false};
  vanteq_core::resize::ResizeOptions options;
  auto info = vanteq_core::formats::probe(fs, path);
  // The exit code tells the parent which stage failed: 2 for probing or planning, 3 for editing, 4
  // for the final encoding. The parent prints the raw wait status, where code 3 appears as 768.
  if (!info) return 2;
  options.width = box != 0 ? box : info->width;
  options.height = box != 0 ? box : info->height;
  options.format = format_named(format);
  const auto plan = vanteq_core::resize::plan(info->width, info->height, options);
  if (!plan) return 2;
  // Widened before the multiplication, since the product of two 32-bit sides may not fit in 32
  // bits: 70000 × 70000 is 4.9 billion.
  const std::uint64_t output_px = std::uint64_t{plan->canvas_width} * plan->canvas_height;
  const vb::ScaleInput facts{info->format, info->width, info->height,
                                   {0, 0, info->width, info->height}, plan->content_width, plan->content_height, false};
  // Worked out from the probe and the plan alone, before edit_picture runs, so it is a forecast
  // and not a measurement.
  const std::uint64_t reserved = vb::picture_reservation(*info, vb::decode_eighths(facts), output_px,
                                                         vb::chosen_format(options.format, info->format), options, {});
  auto result = vb::edit_picture(fs, budget, cancel, options, {}, nullptr, path);
  // The result is a variant, and any alternative other than EditedPicture counts as a failure. The
  // pointer leads into result, which must therefore live until the encoding is done.
  auto* edited = std::get_if<vb::EditedPicture>(&result);
  if (edited == nullptr) return 3;
  // The encoded bytes are dropped at once. The step is here for the memory it needs while the
  // edited picture is still held, so the peak must be read after it.
  if (!vanteq_core::edit::encode_final(edited->picture, edited->format, options, {})) return 4;
  const std::uint64_t peak_kib = vanteq_test::status_kib("VmHWM:");
  // Converted from KiB to bytes, the unit of the reservation. The parent parses the start of this
  // output, so nothing may be printed to standard output before it.
  std::printf("%llu %llu\n", static_cast<unsigned long long>((peak_kib - start_kib) * 1024),
              static_cast<unsigned long long>(reserved));
  return 0;
}

// One batch at full size; "peak growth" against 1.1 × the budget.
int run_batch_child(const std::string& format, int workers, std::uint64_t budget_mib,
                    const std::vector<std::string>& pictures) {
  vanteq_core::allocator::keep_picture_blocks_in_pools();  // as the application does at start-up
  const std::uint64_t start_kib = vanteq_test::status_kib("VmRSS:");
  const vanteq_core::platform::StdFs fs;
  vb::BatchOptions options;
  options.resize.format = format_named(format);
  options.workers = static_cast<std::size_t>(workers);
  std::uint64_t reserved_max = 0;
  for (const std::string& path : pictures) {
    auto info = vanteq_core::formats::probe(fs, path);
    if (!info) return 2;
    // One set of options serves the whole batch, so the box grows to the largest width and the
    // largest height: 6000 × 4000 and 3000 × 5000 give 6000 × 5000.
    options.resize.width = std::max(options.resize.width, info->width);
    options.resize.height = std::max(options.resize.height, info->height);
    const auto output = vb::chosen_format(options.resize.format, info->format);
    // Takes eight eighths, a decode without reduction, and as many output pixels as input pixels,
    // because the batch keeps the pictures' size.
    reserved_max = std::max(reserved_max, vb::picture_reservation(*info, 8, std::uint64_t{info->width} * info->height,
                                                                  output, options.resize, {}));
  }
  const auto out_dir = std::filesystem::temp_directory_path() / fmt::format("reserve_bench_out_{}", getpid());
  options.out_dir = out_dir.string();
  vanteq_core::MemoryBudget budget(budget_mib << 20);
  const std::atomic<bool> cancel{false};
  const auto summary = vb::run_batch(fs, budget, pictures, options, cancel, {});
  const std::uint64_t peak_kib = vanteq_test::status_kib("VmHWM:");
  std::filesystem::remove_all(out_dir);
  // The min keeps the unsigned subtraction from wrapping if the starting figure is above the peak;
  // the growth is then 0.
  const double growth_mib = double(peak_kib - std::min(peak_kib, start_kib)) / 1024.0;
  const double limit_mib = 1.1 * double(budget_mib);
  std::printf("%zu pictures -> %-5s %2d workers, budget %5llu MiB: peak growth %7.1f MiB = %.2f x budget (limit 1.10), "
              "reserved %.1f MiB a picture (%.1f granted)%s\n",
              pictures.size(), format.c_str(), workers, static_cast<unsigned long long>(budget_mib), growth_mib,
              growth_mib / double(budget_mib), double(reserved_max) / 1048576.0,
              double(std::min(reserved_max, budget_mib << 20)) / 1048576.0, growth_mib > limit_mib ? "  OVER" : "");
  // Only the number of finished pictures decides the exit code. Exceeding the limit just adds OVER
  // to the printed line.
  return summary.succeeded == pictures.size() ? 0 : 3;
}

// One row of the result table. The file must be one that main has written, and several rows may
// share it; output and box travel to the child as arguments.
struct Path {
  std::string name;   // what is measured
  std::string file;   // input file name in the work folder
  std::string output; // jpeg, png or webp
  std::uint32_t box = 0;  // fitted into box × box; 0 keeps the size
};

}  // namespace

int main(int argc, char** argv) {
  // The count must match the child_argv built below: program, flag, file, format and box make
  // five.
  if (argc == 5 && std::string_view(argv[1]) == "--child") {
    return run_child(argv[2], argv[3], static_cast<std::uint32_t>(std::atoi(argv[4])));
  }
  if (argc >= 6 && std::string_view(argv[1]) == "--batch") {
    return run_batch_child(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10),
                           std::vector<std::string>(argv + 5, argv + argc));
  }

  const double mp = std::getenv("VANTEQ_RESERVE_MP") ? std::atof(std::getenv("VANTEQ_RESERVE_MP")) : 16.0;
  // Solves w × 3w / 4 = pixels for a 4:3 picture. The default of 16 gives 4618 × 3463, about 15.99
  // megapixels, as both sides are rounded down.
  const auto w = static_cast<std::uint32_t>(std::sqrt(mp * 1e6 * 4 / 3));
  const auto h = static_cast<std::uint32_t>(w * 3 / 4);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("reserve_bench_{}", getpid());
  std::filesystem::create_directories(dir);
  const auto put = [&](const std::string& name, const vanteq_test::ByteVec& bytes) {
    vanteq_test::write_file((dir / name).string(), bytes);
  };
  {
    // The enclosing block frees this picture before the 16-bit ones are made, so the parent does
    // not hold them all together.
    const Picture rgb = noisy(w, h, Layout::Rgb8);
    put("baseline.jpg", vanteq_test::jpeg_bytes(rgb, 90));
    put("progressive.jpg", vanteq_test::jpeg_bytes(rgb, 90, {}, true));
    put("turned.jpg", vanteq_test::jpeg_with_orientation(vanteq_test::jpeg_bytes(rgb, 90), 6));
    put("rgb8.png", vanteq_test::png_bytes(rgb));
    put("lossy.webp", vanteq_test::webp_bytes(rgb, vanteq_test::WebpExtras::lossy_encoding()));
    put("lossless.webp", vanteq_test::webp_bytes(rgb));
  }
  put("rgba16.png", vanteq_test::png_bytes(noisy(w, h, Layout::Rgba16)));
  put("rgb16.png", vanteq_test::png_bytes(noisy(w, h, Layout::Rgb16)));
  {
    const Picture rgba = noisy(w, h, Layout::Rgba8);
    put("rgba.webp", vanteq_test::webp_bytes(rgba));
    put("animated.webp", vanteq_test::webp_animation_bytes({rgba, noisy(w, h, Layout::Rgba8)}));
  }
  const std::vector<Path> paths = {
      {"baseline JPEG -> JPEG", "baseline.jpg", "jpeg"},
      {"progressive JPEG -> JPEG", "progressive.jpg", "jpeg"},
      {"turned JPEG -> JPEG", "turned.jpg", "jpeg"},
      {"baseline JPEG -> WebP", "baseline.jpg", "webp"},
      {"8-bit RGB PNG -> PNG", "rgb8.png", "png"},
      {"16-bit RGBA PNG -> JPEG", "rgba16.png", "jpeg"},
      {"16-bit RGBA PNG -> PNG", "rgba16.png", "png"},
      {"lossy WebP -> JPEG", "lossy.webp", "jpeg"},
      {"lossless WebP -> JPEG", "lossless.webp", "jpeg"},
      {"lossless RGBA WebP -> WebP", "rgba.webp", "webp"},
      {"animated WebP -> PNG", "animated.webp", "png"},
      {"baseline JPEG -> JPEG 1200", "baseline.jpg", "jpeg", 1200},
      {"progressive JPEG -> JPEG 1200", "progressive.jpg", "jpeg", 1200},
      {"16-bit RGB PNG -> JPEG 1200", "rgb16.png", "jpeg", 1200},
      {"lossless WebP -> JPEG 1200", "lossless.webp", "jpeg", 1200},
  };
  std::printf("%-31s %7s %12s %14s %7s\n", "path", "MP", "peak MiB", "reserved MiB", "ratio");
  int failures = 0;
  for (const Path& p : paths) {
    const std::string file = (dir / p.file).string();
    std::string box = std::to_string(p.box);
    // The argument list needs char pointers and a closing null. file and box are locals of this
    // iteration and outlive the spawn call that reads them.
    char* child_argv[] = {argv[0], const_cast<char*>("--child"), const_cast<char*>(file.c_str()),
                          const_cast<char*>(p.output.c_str()), box.data(), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the write end of the pipe, so its printf reaches the
    // parent.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    // /proc/self/exe names the running program itself, so the child starts even when argv[0] is
    // not a usable path.
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end before reading. Otherwise the pipe would still
    // have a writer and read would never report the end.
    close(fds[1]);
    std::string out;
    char buf[256];
    // Reads until the child closes its end, and only then waits for it, so the child cannot get
    // stuck on a full pipe.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    unsigned long long peak = 0, reserved = 0;
    // A row counts only if the child started, exited normally with code 0 and printed both
    // numbers. A child killed by a signal is listed as failed and the loop goes on.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%llu %llu", &peak, &reserved) != 2) {
      std::printf("%-31s failed (status %d)\n", p.name.c_str(), status);
      ++failures;
      continue;
    }
    // A peak of 90 MiB against 120 MiB reserved shows as 0.75. A peak above the reservation is
    // marked OVER but does not change the exit code, which counts failed children only.
    std::printf("%-31s %7.1f %12.1f %14.1f %7.2f%s\n", p.name.c_str(), double(w) * h / 1e6, double(peak) / 1048576.0,
                double(reserved) / 1048576.0, double(peak) / double(reserved), peak > reserved ? "  OVER" : "");
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
