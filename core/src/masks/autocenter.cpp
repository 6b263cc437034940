// masks/autocenter.cpp: subject detection on alpha runs, placement and drawing.
#include "masks/autocenter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/bands.hpp"
#include "base/platform.hpp"
#include "geometry/resample.hpp"

namespace vanteq_core::autocenter {
namespace {

// Pictures smaller than this are scanned on the calling thread only.
constexpr std::uint64_t kBandPixels = std::uint64_t{1} << 21;
constexpr std::uint32_t kMaxBands = 8;
constexpr std::uint32_t kMinBandRows = 64;

// Yields 1 below 2^21 pixels, otherwise one band per 64 rows, capped by the CPU count and by 8.
// With 4 CPUs, 3000 rows give 46, cut to 4. A picture under 64 rows high divides to 0 and is
// raised to 1.
std::uint32_t band_count(const Picture& p) {
  if (p.pixel_count() < kBandPixels) return 1;
  const auto cpus = static_cast<std::uint32_t>(std::min<std::size_t>(platform::logical_cpus(), kMaxBands));
  return std::clamp(p.height / kMinBandRows, 1u, std::max(cpus, 1u));
}

// Runs fn(band, first_row, end_row) for `bands` row bands, on threads when more than one.
template <class Fn>
void for_bands(std::uint32_t height, std::uint32_t bands, Fn&& fn) {
  // The product is taken in 64 bits because height times the band index can pass 32 bits.
  // Neighbouring bands share their boundary, so no row is lost or scanned twice: 10 rows in 3
  // bands start at 0, 3 and 6 and end at 10.
  auto first = [&](std::uint32_t b) { return static_cast<std::uint32_t>(std::uint64_t{height} * b / bands); };
  if (bands <= 1) {
    fn(0u, 0u, height);
    return;
  }
  bands::run(bands, bands, [&](std::size_t b) {
    const auto band = static_cast<std::uint32_t>(b);
    fn(band, first(band), first(band + 1));
  });
}

double padding(const AutoCenterOptions& o) {
  // The finite test has to come before the clamp, which would let a NaN through. The upper limit
  // of 40 leaves at least 20 % of the canvas side for the subject.
  const double p = std::isfinite(o.padding_pct) ? static_cast<double>(o.padding_pct) : 8.0;
  return std::clamp(p, 0.0, 40.0);
}

// Scale of a bw × bh box into the padded W × H canvas.
double fit_scale(double bw, double bh, std::uint32_t cw, std::uint32_t ch, const AutoCenterOptions& o) {
  const double f = 1.0 - 2.0 * padding(o) / 100.0;
  // The tighter side decides, so the box keeps its proportions. With 8 % padding f is 0.84, so a
  // 1200 canvas offers 1008 pixels; a 2000 × 1000 box gets min(0.504, 1.008) = 0.504. The floor of
  // 1.0 leaves a tiny canvas room for one pixel.
  double s = std::min(std::max(f * cw, 1.0) / bw, std::max(f * ch, 1.0) / bh);
  if (s > 1.0 && !o.allow_upscale) s = 1.0;
  return s;
}

// Nearest integer, halves away from zero, for values known to fit.
std::int64_t round_i64(double v) { return static_cast<std::int64_t>(std::round(v)); }

// ---------------------------------------------------------------------------
// Detection

struct Comp {
  std::uint64_t area = 0;
  std::uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // inclusive
  // Both sides must describe real pixels: a default record has its minimum at 0 and would pull the
  // box to the origin.
  void merge(const Comp& o) {
    area += o.area;
    min_x = std::min(min_x, o.min_x); min_y = std::min(min_y, o.min_y);
    max_x = std::max(max_x, o.max_x); max_y = std::max(max_y, o.max_y);
  }
};

// One unbroken stretch of subject pixels in a row. The label indexes the Labels of the same band
// until detect shifts it into the common label space.
struct Run {
  std::uint32_t x0, x1;  // [x0, x1)
  std::uint32_t label;
};

// Union-find over run labels; roots carry their component's record.
struct Labels {
  // Both vectors share one index, and an entry that is its own parent is a root. After a join only
  // the root's record is complete; those of the other labels are left as they were.
  std::vector<std::uint32_t> parent;
  std::vector<Comp> comps;

  std::uint32_t find(std::uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];  // path halving
      i = parent[i];
    }
    return i;
  }
  // The previous run's root goes under the current run's root.
  void join(std::uint32_t current, std::uint32_t previous) {
    const std::uint32_t a = find(current), b = find(previous);
    // A run can touch two runs that are already connected, as at the bottom of a U. Merging again
    // would count the area twice.
    if (a == b) return;
    parent[b] = a;
    comps[a].merge(comps[b]);
  }
};

// Joins every run of `row` with the runs of `prev` that touch it, diagonals
// included: [p0, p1) touches [x0, x1) when p1 ≥ x0 and p0 ≤ x1.
void join_rows(Labels& labels, const std::vector<Run>& prev, const std::vector<Run>& row) {
  // Both lists run from left to right, so start only moves forward and the pass stays linear. It
  // stops at the first run that may still touch, because one wide run above can touch several
  // below. [0, 3) touches [3, 5) by the diagonal from pixel 2 to pixel 3.
  std::size_t start = 0;
  for (const Run& r : row) {
    while (start < prev.size() && prev[start].x1 < r.x0) ++start;
    for (std::size_t k = start; k < prev.size() && prev[k].x0 <= r.x1; ++k) labels.join(r.label, prev[k].label);
  }
}

// The result of one band, written only by the call that scans it. The minima start at the largest
// value so that the first run sets them; without any run the bounds mean nothing.
struct Band {
  Labels labels;
  std::vector<Run> first_row, last_row;  // runs of the band's first and last rows (local labels)
  std::uint64_t opaque = 0;
  std::uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
  bool any = false;
};

// Cuts each row into runs of alpha ≥ t and links them to the row above. Opaque count and bounds
// are kept up even after an overflow, because detect builds its fallback box from them.
void scan_band(const Picture& p, std::uint8_t t, std::uint32_t y0, std::uint32_t y1, Band& band,
               std::atomic<std::uint64_t>& total_runs, std::atomic<bool>& overflow) {
  std::vector<Run> prev, row;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* px = p.row(y);
    row.clear();
    // Read once per row, so a row is labelled completely or not at all. Relaxed order is enough:
    // the flag only stops needless work and publishes no other data.
    const bool labelling = !overflow.load(std::memory_order_relaxed);
    std::uint32_t x = 0;
    while (x < p.width) {
      while (x < p.width && px[4 * std::size_t{x} + 3] < t) ++x;
      if (x == p.width) break;
      const std::uint32_t x0 = x;
      while (x < p.width && px[4 * std::size_t{x} + 3] >= t) ++x;
      band.opaque += x - x0;
      band.any = true;
      band.min_x = std::min(band.min_x, x0);
      band.max_x = std::max(band.max_x, x - 1);
      band.min_y = std::min(band.min_y, y);
      band.max_y = y;
      if (labelling) {
        // A new run is its own root and its own component: [3, 7) in row 5 gives area 4 and the
        // inclusive box 3..6 × 5..5.
        const auto label = static_cast<std::uint32_t>(band.labels.parent.size());
        band.labels.parent.push_back(label);
        band.labels.comps.push_back(Comp{x - x0, x0, y, x - 1, y});
        row.push_back(Run{x0, x, label});
      }
    }
    if (!labelling) continue;
    // The limit is global over all bands: the sum of runs decides.
    if (total_runs.fetch_add(row.size(), std::memory_order_relaxed) + row.size() > kMaxLabels) {
      // The row that crosses the limit stays unjoined, which does no harm because detect drops all
      // labels once this flag is set.
      overflow.store(true, std::memory_order_relaxed);
      continue;
    }
    join_rows(band.labels, prev, row);
    // Has to be saved before the swap, after which `row` holds the older runs. The first row of
    // the band found `prev` empty and joined nothing; its links to the band above are made later
    // in detect.
    if (y == y0) band.first_row = row;
    std::swap(prev, row);
  }
  if (y1 > y0) band.last_row = prev;
  // A band's last row is y1 − 1 only when it was labelled; the merge checks overflow first.
}

}  // namespace

std::string_view note_text(AutoCenterNote note) {
  return note == AutoCenterNote::WholeImage ? "ac-whole-image" : "ac-no-object";
}

// Scans the bands, adds up their totals, links the components across the band seams and then boxes
// those that are not specks.
Detection detect(const Picture& p, std::uint8_t t) {
  Detection d;
  const std::uint64_t pixels = p.pixel_count();
  const std::uint32_t bands = band_count(p);
  std::vector<Band> parts(bands);
  std::atomic<std::uint64_t> total_runs{0};
  std::atomic<bool> overflow{false};
  for_bands(p.height, bands, [&](std::uint32_t b, std::uint32_t y0, std::uint32_t y1) {
    scan_band(p, t, y0, y1, parts[b], total_runs, overflow);
  });

  std::uint64_t opaque = 0;
  std::uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
  bool any = false;
  for (const Band& b : parts) {
    opaque += b.opaque;
    if (!b.any) continue;
    any = true;
    min_x = std::min(min_x, b.min_x); min_y = std::min(min_y, b.min_y);
    max_x = std::max(max_x, b.max_x); max_y = std::max(max_y, b.max_y);
  }
  // The transparent count is still 0 on this path, the same as for a fully opaque picture, so
  // callers have to look at the status first.
  if (!any) return d;  // Nothing
  d.transparent_count = pixels - opaque;
  // The labels are incomplete here, so the box comes from the plain bounds and includes specks.
  if (overflow.load()) {
    d.x = min_x; d.y = min_y; d.w = max_x - min_x + 1; d.h = max_y - min_y + 1;
    d.status = DetectStatus::AllOpaqueBox;
    return d;
  }

  // One label space: band b's labels follow those of the bands before it.
  Labels all;
  std::vector<std::uint32_t> offset(bands, 0);
  for (std::uint32_t b = 0; b < bands; ++b) {
    // Parents and records are appended in the same order, so one index still fits both. If band 0
    // has 5 labels, label 2 of band 1 becomes 7, and its parent value moves by 5 as well.
    offset[b] = static_cast<std::uint32_t>(all.parent.size());
    for (std::uint32_t v : parts[b].labels.parent) all.parent.push_back(v + offset[b]);
    all.comps.insert(all.comps.end(), parts[b].labels.comps.begin(), parts[b].labels.comps.end());
  }
  auto shifted = [](const std::vector<Run>& runs, std::uint32_t off) {
    std::vector<Run> out = runs;
    for (Run& r : out) r.label += off;
    return out;
  };
  // Seams: band b's last row is the row just above band b + 1's first row.
  for (std::uint32_t b = 0; b + 1 < bands; ++b) {
    // Relies on every band having rows, since an empty one would break the chain of seams.
    // band_count ensures it: with several bands, each has at least 64 rows.
    join_rows(all, shifted(parts[b].last_row, offset[b]), shifted(parts[b + 1].first_row, offset[b + 1]));
  }

  std::uint64_t largest = 0;
  for (std::uint32_t i = 0; i < all.parent.size(); ++i) {
    // Only roots are compared, since the other records hold just a part of a component.
    if (all.parent[i] == i) largest = std::max(largest, all.comps[i].area);
  }
  // 0.01 % of the picture but at least 16 pixels; 1200 × 1200 gives 144.
  const std::uint64_t min_area =
      std::max<std::uint64_t>(16, static_cast<std::uint64_t>(static_cast<double>(pixels) * 0.0001));
  std::uint32_t bx0 = UINT32_MAX, by0 = UINT32_MAX, bx1 = 0, by1 = 0;
  for (std::uint32_t i = 0; i < all.parent.size(); ++i) {
    if (all.parent[i] != i) continue;
    const Comp& c = all.comps[i];
    // A part is dropped only if it is small in both senses, below min_area and below 1 % of the
    // largest. With min_area 144, a part of 100 pixels goes beside one of 50,000 but stays beside
    // one of 9,000. The largest part can never fail the second test, so the box below is always
    // set.
    if (c.area < min_area && 100 * c.area < largest) continue;  // a speck
    bx0 = std::min(bx0, c.min_x); by0 = std::min(by0, c.min_y);
    bx1 = std::max(bx1, c.max_x); by1 = std::max(by1, c.max_y);
  }
  d.x = bx0; d.y = by0; d.w = bx1 - bx0 + 1; d.h = by1 - by0 + 1;
  d.status = DetectStatus::Found;
  return d;
}

std::uint8_t core_threshold(const Picture& p, std::uint8_t t) {
  const std::uint32_t bands = band_count(p);
  // One histogram per band, so the threads never write to the same counters.
  std::vector<std::array<std::uint64_t, 256>> hist(bands, std::array<std::uint64_t, 256>{});
  for_bands(p.height, bands, [&](std::uint32_t b, std::uint32_t y0, std::uint32_t y1) {
    auto& h = hist[b];
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint8_t* px = p.row(y);
      for (std::uint32_t x = 0; x < p.width; ++x) ++h[px[4 * std::size_t{x} + 3]];
    }
  });
  std::array<std::uint64_t, 256> h{};
  for (const auto& part : hist)
    for (int v = 0; v < 256; ++v) h[v] += part[v];
  std::uint64_t n = 0;
  for (int v = t; v < 256; ++v) n += h[v];
  if (n == 0) return t;
  std::uint64_t count = 0;
  int m = t;
  for (int v = t; v < 256; ++v) {
    count += h[v];
    // Takes the first alpha at which half the counted pixels are reached. With t = 8, three pixels
    // at 20 and five at 255, the count is 3 of 8 at 20 and 8 of 8 at 255; the median 255 gives
    // threshold 127, which shuts out the haze at 20.
    if (2 * count >= n) { m = v; break; }
  }
  return static_cast<std::uint8_t>(std::max<int>(t, m / 2));
}

Placement placement(std::uint32_t bw, std::uint32_t bh, std::uint32_t cw, std::uint32_t ch,
                    const AutoCenterOptions& o) {
  // A 1000 × 500 box on a 1200 × 1200 canvas with 8 % padding could grow by 1.008. Without
  // upscaling it stays 1000 × 500 at (100, 350); with it, it becomes 1008 × 504 at (96, 348).
  const double s = fit_scale(bw, bh, cw, ch, o);
  auto side = [](double v, std::uint32_t limit) {
    const double r = std::round(v);  // finite and ≥ 0: bw, bh ≥ 1 and s ≤ canvas
    std::uint32_t n = r >= limit ? limit : static_cast<std::uint32_t>(r);
    // A very thin box can round to 0, as 3000 × 1 does at scale 0.336, so each side keeps one
    // pixel. The upper limit stops the subtractions below from wrapping.
    return std::min(std::max(n, 1u), limit);
  };
  Placement pl;
  pl.width = side(s * bw, cw);
  pl.height = side(s * bh, ch);
  pl.x = (cw - pl.width) / 2;
  pl.y = (ch - pl.height) / 2;
  return pl;
}

// Rounding loses precision, so a round trip with unpremultiply is not exact: colour 200 at alpha
// 128 becomes 100 and comes back as 199.
void premultiply(Picture& p) {
  std::uint8_t* d = p.data.data();
  for (std::size_t i = 0, n = p.pixel_count(); i < n; ++i, d += 4) {
    const std::uint32_t a = d[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((d[c] * a + 127) / 255);
  }
}

void unpremultiply(Picture& p) {
  std::uint8_t* d = p.data.data();
  for (std::size_t i = 0, n = p.pixel_count(); i < n; ++i, d += 4) {
    const std::uint32_t a = d[3];
    if (a == 255) continue;
    if (a == 0) { d[0] = d[1] = d[2] = 0; continue; }
    // The cap matters when a colour is larger than its alpha, which premultiplied data should not
    // contain: 200 at alpha 100 would give 510.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>((d[c] * 255u + a / 2) / a, 255));
  }
}

Result<std::array<std::uint32_t, 2>> canvas_size(std::uint32_t src_w, std::uint32_t src_h,
                                                 const AutoCenterOptions& o) {
  // Each side falls back to the source on its own. With both sides set, the source size is not
  // looked at, which is why apply tests for an empty picture itself.
  const std::uint32_t w = o.width != 0 ? o.width : src_w;
  const std::uint32_t h = o.height != 0 ? o.height : src_h;
  if (w == 0 || h == 0) return fail(ErrorKind::Corrupt, "Source has zero size");
  if (w > kMaxCanvasSide || h > kMaxCanvasSide) {
    return fail(ErrorKind::InvalidOptions, fmt::format("Maximum output size is {} px per side", kMaxCanvasSide));
  }
  return std::array<std::uint32_t, 2>{w, h};
}

namespace {

// A rectangle of an RGBA picture, borrowed.
struct View {
  // The picture has to outlive the view. Rows are counted from the top of the rectangle and are
  // not range-checked.
  const Picture* pic;
  std::uint32_t x, y, w, h;
  [[nodiscard]] const std::uint8_t* row(std::uint32_t j) const { return pic->row(y + j) + 4 * std::size_t{x}; }
};

Picture copy_rect(const View& v) {
  Picture out = Picture::uninit(v.w, v.h, Layout::Rgba8);
  for (std::uint32_t j = 0; j < v.h; ++j) std::copy_n(v.row(j), 4 * std::size_t{v.w}, out.row(j));
  return out;
}

// Copy replaces all four bytes and serves transparent canvases. Float and Integer mix the colours
// over an opaque canvas and leave its alpha at 255; the first is used when placing by box, the
// second when placing by core.
enum class Blend : std::uint8_t { Copy, Float, Integer };

// Draws `src` onto the canvas with its top-left at (px, py), skipping what falls outside.
void draw(Picture& canvas, const View& src, std::int64_t px, std::int64_t py, Blend blend) {
  // Positions are signed 64-bit because the source may begin left of or above the canvas. At px =
  // −30, a source 100 wide on a canvas 50 wide fills columns 0 to 49 from source column 30
  // onwards.
  const std::int64_t x0 = std::max<std::int64_t>(px, 0), y0 = std::max<std::int64_t>(py, 0);
  const std::int64_t x1 = std::min<std::int64_t>(px + src.w, canvas.width);
  const std::int64_t y1 = std::min<std::int64_t>(py + src.h, canvas.height);
  if (x0 >= x1 || y0 >= y1) return;
  const auto cols = static_cast<std::size_t>(x1 - x0);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* s = src.row(static_cast<std::uint32_t>(y - py)) + 4 * static_cast<std::size_t>(x0 - px);
    std::uint8_t* d = canvas.row(static_cast<std::uint32_t>(y)) + 4 * static_cast<std::size_t>(x0);
    if (blend == Blend::Copy) {
      std::copy_n(s, 4 * cols, d);
      continue;
    }
    for (std::size_t i = 0; i < cols; ++i, s += 4, d += 4) {
      const std::uint32_t a = s[3];
      if (a == 0) continue;
      if (a == 255) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; continue; }
      if (blend == Blend::Integer) {
        // Rounds to nearest, where the float branch truncates. Colour 100 at alpha 101 over white
        // is 193.6, so this gives 194 and the other 193; swapping the branches would change
        // pixels.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
      } else {
        // The overlay of the picture library: normalised floats, truncated back.
        const float fa = static_cast<float>(a) / 255.0f;
        for (int c = 0; c < 3; ++c) {
          const float v = (static_cast<float>(s[c]) / 255.0f * fa + static_cast<float>(d[c]) / 255.0f * (1.0f - fa)) * 255.0f;
          d[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
      }
    }
  }
}

Picture resample_to(const Picture& src, std::uint32_t w, std::uint32_t h) {
  // The resampler works on alpha layouts premultiplied, so transparent
  // pixels' colours never bleed into the subject's edge.
  return resample::resize_exact(src, w, h, resample::Filter::Lanczos3, {band_count(src)});
}

}  // namespace

// Picks the subject box and its dense core, fills the canvas, then draws in one of two ways:
// fitted by the box when both agree, or scaled and centred by the core.
Result<Centred> apply(const Picture& picture, const AutoCenterOptions& o, ImageFormat format) {
  auto canvas_wh = canvas_size(picture.width, picture.height, o);
  if (!canvas_wh) return std::unexpected(canvas_wh.error());
  const auto [cw, ch] = *canvas_wh;
  // An empty picture has nothing to place (and no box to scale by).
  if (picture.empty()) return fail(ErrorKind::Corrupt, "Source has zero size");

  Picture converted;
  if (picture.layout != Layout::Rgba8) converted = pixels::to_rgba8(picture);
  // A picture that is already RGBA is used in place. The views below point into this one, so
  // `converted` has to live until the drawing is done.
  const Picture& rgba = picture.layout == Layout::Rgba8 ? picture : converted;
  const View whole{&rgba, 0, 0, rgba.width, rgba.height};

  View box = whole;
  View core = whole;
  std::optional<AutoCenterNote> note;
  // Asked of the original picture, because the converted one has an alpha channel in every case.
  if (!picture.has_alpha()) {
    note = AutoCenterNote::WholeImage;
  } else {
    // At threshold 0 every pixel would count as subject and no cut-out could be found.
    const auto t = std::clamp<std::uint8_t>(o.alpha_threshold, 1, 254);
    const Detection d = detect(rgba, t);
    if (d.status == DetectStatus::Nothing) {
      note = AutoCenterNote::NoObject;
    } else if (d.transparent_count == 0) {
      note = AutoCenterNote::WholeImage;
    } else {
      box = View{&rgba, d.x, d.y, d.w, d.h};
      core = box;
      if (o.ignore_haze) {
        const std::uint8_t t2 = core_threshold(rgba, t);
        // An equal threshold would only repeat the same detection.
        if (t2 > t) {
          const Detection d2 = detect(rgba, t2);
          const std::uint32_t ix0 = std::max(box.x, d2.x), iy0 = std::max(box.y, d2.y);
          const std::uint32_t ix1 = std::min(box.x + box.w, d2.x + d2.w);
          const std::uint32_t iy1 = std::min(box.y + box.h, d2.y + d2.h);
          // The second box need not lie inside the first: with a smaller largest part, a speck
          // dropped before can now be kept. Only the overlap is used, and without one the core
          // stays equal to the box.
          if (d2.status != DetectStatus::Nothing && ix0 < ix1 && iy0 < iy1) {
            core = View{&rgba, ix0, iy0, ix1 - ix0, iy1 - iy0};
          }
        }
      }
    }
  }

  const bool transparent = o.background == Background::Transparent && format != ImageFormat::Jpeg;
  Picture canvas = Picture::uninit(cw, ch, Layout::Rgba8);
  // Opaque white also serves a transparent background headed for JPEG. The whole canvas must be
  // filled, since its memory starts uninitialised and drawing leaves the margins alone.
  std::array<std::uint8_t, 4> fill{255, 255, 255, 255};
  if (transparent) fill[3] = 0;
  else if (o.background == Background::Custom) fill = {o.color[0], o.color[1], o.color[2], 255};
  for (std::size_t i = 0, n = canvas.pixel_count(); i < n; ++i) std::copy(fill.begin(), fill.end(), &canvas.data[4 * i]);

  const bool by_box = core.x == box.x && core.y == box.y && core.w == box.w && core.h == box.h;
  if (by_box) {
    const Placement pl = placement(box.w, box.h, cw, ch, o);
    if (pl.width == box.w && pl.height == box.h) {
      // Same size: drawn straight from the source, no resampling round trip.
      draw(canvas, box, pl.x, pl.y, transparent ? Blend::Copy : Blend::Float);
    } else {
      // An empty `cut` stands for a box covering the whole picture, which is then scaled without a
      // copy. Comparing sizes is enough, as a box of full size can only start at (0, 0).
      const Picture cut = box.w == whole.w && box.h == whole.h ? Picture{} : copy_rect(box);
      const Picture& src = cut.empty() ? rgba : cut;
      const Picture scaled = resample_to(src, pl.width, pl.height);
      draw(canvas, View{&scaled, 0, 0, scaled.width, scaled.height}, pl.x, pl.y,
           transparent ? Blend::Copy : Blend::Float);
    }
    return Centred{std::move(canvas), note};
  }

  // Place by core: the scale comes from the core, the haze around it inside
  // the box stays visible as far as the canvas reaches.
  const double s = fit_scale(core.w, core.h, cw, ch, o);
  const double cx = core.x + core.w / 2.0, cy = core.y + core.h / 2.0;
  // Half the canvas in source pixels, plus 2 so that rounding leaves no gap at the canvas edge. A
  // core 2000 wide from x = 1000 in a box 4000 wide, on a 1200 canvas at scale 0.504, gives the
  // window 807 to 3193, which scales to 1203 columns.
  const double hx = (cw / 2.0) / s + 2.0, hy = (ch / 2.0) / s + 2.0;
  const double left = std::max(std::floor(cx - hx), static_cast<double>(box.x));
  const double top = std::max(std::floor(cy - hy), static_cast<double>(box.y));
  const double right = std::min(std::ceil(cx + hx), static_cast<double>(box.x + box.w));
  const double bottom = std::min(std::ceil(cy + hy), static_cast<double>(box.y + box.h));
  const auto win_w = static_cast<std::uint32_t>(std::max(right - left, 1.0));
  const auto win_h = static_cast<std::uint32_t>(std::max(bottom - top, 1.0));
  const View window{&rgba, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), win_w, win_h};
  const auto tw = static_cast<std::uint32_t>(std::max<std::int64_t>(round_i64(s * win_w), 1));
  const auto th = static_cast<std::uint32_t>(std::max<std::int64_t>(round_i64(s * win_h), 1));
  // Measured from the core's centre, not the window's, because the box may cut the window
  // unevenly. In the example above this is 600 − 0.504 × 1193, rounded to −1.
  const std::int64_t px = round_i64(cw / 2.0 - s * (cx - left));
  const std::int64_t py = round_i64(ch / 2.0 - s * (cy - top));
  const Blend blend = transparent ? Blend::Copy : Blend::Integer;
  if (tw == win_w && th == win_h) {
    draw(canvas, window, px, py, blend);
  } else {
    // Only the part of the scaled window that lands on the canvas is made:
    // scaled up, the window can be far larger than the canvas.
    const std::int64_t x0 = std::clamp<std::int64_t>(-px, 0, tw), y0 = std::clamp<std::int64_t>(-py, 0, th);
    // These bounds count in columns of the scaled window. With px = −1, tw = 1203 and a 1200
    // canvas they are 1 and 1201, so exactly 1200 columns are made and drawn at px + x0 = 0.
    const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{cw} - px, 0, tw);
    const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{ch} - py, 0, th);
    if (x0 < x1 && y0 < y1) {
      const Picture cut = copy_rect(window);
      const Picture part = resample::resize_window(
          cut, tw, th, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
          static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), resample::Filter::Lanczos3,
          {band_count(cut)});
      draw(canvas, View{&part, 0, 0, part.width, part.height}, px + x0, py + y0, blend);
    }
  }
  return Centred{std::move(canvas), note};
}

Result<std::array<std::uint32_t, 2>> planned_size(std::uint32_t src_w, std::uint32_t src_h,
                                                  const resize::ResizeOptions& resize_options,
                                                  const AutoCenterOptions& options) {
  // Has to branch as size_stage does, or the size given here would differ from the picture
  // produced. The resize options play no part when auto-centre is on.
  if (options.enabled) return canvas_size(src_w, src_h, options);
  auto p = resize::plan(src_w, src_h, resize_options);
  if (!p) return std::unexpected(p.error());
  return std::array<std::uint32_t, 2>{p->canvas_width, p->canvas_height};
}

Result<Staged> size_stage(Picture picture, const resize::ResizeOptions& resize_options, ImageFormat format,
                          const AutoCenterOptions& options, unsigned threads) {
  if (!options.enabled) {
    // The plan is made before the picture is moved away, since it needs its size.
    auto p = resize::plan(picture.width, picture.height, resize_options);
    if (!p) return std::unexpected(p.error());
    return Staged{resize::apply(std::move(picture), *p, resize_options, format, threads), format, std::nullopt};
  }
  // A transparent canvas cannot be stored as JPEG.
  if (resize_options.format == resize::FormatChoice::Source && options.background == Background::Transparent &&
      format == ImageFormat::Jpeg) {
    // Has to happen before apply, which would otherwise fill the canvas white for JPEG. If JPEG
    // was chosen explicitly, the format stays and the white fill is used.
    format = ImageFormat::Png;
  }
  auto centred = apply(picture, options, format);
  if (!centred) return std::unexpected(centred.error());
  return Staged{std::move(centred->picture), format, centred->note};
}

}  // namespace vanteq_core::autocenter
