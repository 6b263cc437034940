// masks/brush.cpp: brush strokes over a mask and the replay of operation lists.
#include "masks/brush.hpp"

#include <algorithm>
#include <cmath>

namespace vanteq_core::refine::engine {
namespace {

// A half-open pixel rectangle [x0, x1) × [y0, y1).
struct Rect {
  // The default is an empty rectangle at the origin. unite has to treat it apart, or the minimum
  // would stretch every union to (0, 0).
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] bool empty() const { return x0 >= x1 || y0 >= y1; }
  void unite(const Rect& r) {
    if (r.empty()) return;
    if (empty()) { *this = r; return; }
    x0 = std::min(x0, r.x0); y0 = std::min(y0, r.y0);
    x1 = std::max(x1, r.x1); y1 = std::max(y1, r.y1);
  }
};

// [floor(lo − margin), ceil(hi + margin)) cut to [0, limit). The clamping is
// done in double so sizes and coordinates like 1e300 never reach an integer.
void pixel_span(double lo, double hi, double margin, std::uint32_t limit, std::uint32_t& first,
                std::uint32_t& end) {
  // A point at 10 with margin 3.5 covers [6, 14). A NaN bound fails the comparison below and gives
  // an empty span instead of reaching the integer casts.
  const double a = std::max(std::floor(lo - margin), 0.0);
  const double b = std::min(std::ceil(hi + margin), static_cast<double>(limit));
  if (!(b > a)) { first = end = 0; return; }
  first = static_cast<std::uint32_t>(a);
  end = static_cast<std::uint32_t>(b);
}

}  // namespace

Painter::Painter(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> base)
    : mask_(base.begin(), base.end()),
      start_(base.begin(), base.end()),
      coverage_(base.size(), 0),
      base_(base),
      width_(width),
      height_(height) {}

std::optional<Painter> Painter::create(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> base) {
  if (width == 0 || height == 0) return std::nullopt;
  // The product is taken in 64 bits so that it cannot wrap to a matching size. All indexing in
  // stroke relies on this check.
  if (base.size() != std::uint64_t{width} * height) return std::nullopt;
  return Painter(width, height, base);
}

// start_ has to go back too, or the next stroke would blend from the old mask. coverage_ is
// already zero, because each stroke clears what it used.
void Painter::reset() {
  std::copy(base_.begin(), base_.end(), mask_.begin());
  std::copy(base_.begin(), base_.end(), start_.begin());
}

std::expected<void, std::string> Painter::stroke(const Stroke& s) {
  // Written as "not at least 1" so that NaN is refused as well. Nothing has been painted yet, so a
  // refused stroke leaves the mask as it was.
  if (!(s.size >= 1.0) || std::isinf(s.size)) return std::unexpected(std::string("size must be >= 1"));
  const double softness = std::isfinite(s.softness) ? std::clamp(s.softness, 0.0, 1.0) : 0.0;
  const double half = s.size * 0.5;
  const double radius = half + 0.5;
  // Width of the fading rim, at least one pixel for a smooth edge. Size 10 has radius 5.5: at
  // softness 0 the weight is full up to 4.5 from the line and zero at 5.5, at softness 1 it fades
  // all the way from the centre.
  const double edge = std::max(radius - half * (1.0 - softness), 1.0);
  const double margin = radius + 1.0;
  const double radius_sq = radius * radius;

  Rect dirty;
  bool have_prev = false;
  double px = 0, py = 0;
  for (std::size_t k = 0; k + 1 < s.pts.size(); k += 2) {
    const double x1 = s.pts[k], y1 = s.pts[k + 1];
    // An unusable point is left out and the line runs on from the last usable one.
    if (!std::isfinite(x1) || !std::isfinite(y1)) continue;
    // The first usable point is a dot: a segment from itself to itself.
    const double x0 = have_prev ? px : x1, y0 = have_prev ? py : y1;
    have_prev = true;
    px = x1;
    py = y1;

    Rect box;
    pixel_span(std::min(x0, x1), std::max(x0, x1), margin, width_, box.x0, box.x1);
    pixel_span(std::min(y0, y1), std::max(y0, y1), margin, height_, box.y0, box.y1);
    // The previous point has already been updated, so a line that leaves the picture comes back in
    // at the right place.
    if (box.empty()) continue;

    const double dx = x1 - x0, dy = y1 - y0;
    const double len_sq = dx * dx + dy * dy;
    for (std::uint32_t j = box.y0; j < box.y1; ++j) {
      const double cy = j + 0.5;
      const std::size_t row = std::size_t{j} * width_;
      for (std::uint32_t i = box.x0; i < box.x1; ++i) {
        const double cx = i + 0.5;
        // Finds the nearest point of the segment to the pixel's centre. A dot has length 0 and
        // must not be divided by; the clamp below gives the line round ends.
        double t = len_sq > 0 ? ((cx - x0) * dx + (cy - y0) * dy) / len_sq : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double qx = x0 + t * dx, qy = y0 + t * dy;
        const double ex = cx - qx, ey = cy - qy;
        const double dist_sq = ex * ex + ey * ey;
        // Written as "not inside" so a NaN from overflowing coordinates leaves the pixel alone.
        if (!(dist_sq < radius_sq)) continue;
        const double v = std::min((radius - std::sqrt(dist_sq)) / edge, 1.0);
        // Smooth step from 0 to 255 with a gentle start and end: v = 0.25 gives 40, v = 0.5 gives
        // 128.
        const double smooth = v * v * (3.0 - 2.0 * v) * 255.0;
        const auto weight = static_cast<std::uint32_t>(std::min(std::round(smooth), 255.0));
        const std::size_t p = row + i;
        // Together with blending from start_, this stops overlapping segments from adding up.
        // Erasing from 200 with weight 100 gives 122; a later weight of 128 gives 100, worked out
        // from 200 again and not from 122.
        if (weight <= coverage_[p]) continue;  // a stroke applies only its strongest weight
        coverage_[p] = static_cast<std::uint8_t>(weight);
        std::uint32_t target = 0;
        switch (s.mode) {
          case BrushMode::Erase: target = 0; break;
          case BrushMode::Restore: target = 255; break;
          case BrushMode::Revert: target = base_[p]; break;
        }
        const std::uint32_t blended = (255 - weight) * start_[p] + target * weight;
        // round(blended / 255): an exact half cannot occur, so +127 then truncate.
        mask_[p] = static_cast<std::uint8_t>((blended + 127) / 255);
      }
    }
    dirty.unite(box);
  }

  // The next stroke blends from this one's result.
  for (std::uint32_t j = dirty.y0; j < dirty.y1; ++j) {
    const std::size_t a = std::size_t{j} * width_ + dirty.x0;
    const std::size_t b = std::size_t{j} * width_ + dirty.x1;
    std::copy(mask_.begin() + static_cast<std::ptrdiff_t>(a), mask_.begin() + static_cast<std::ptrdiff_t>(b),
              start_.begin() + static_cast<std::ptrdiff_t>(a));
    // Coverage left behind would make the next stroke skip pixels where it is no stronger. The
    // united boxes hold every painted pixel, so the rest of the picture needs no work.
    std::fill(coverage_.begin() + static_cast<std::ptrdiff_t>(a),
              coverage_.begin() + static_cast<std::ptrdiff_t>(b), std::uint8_t{0});
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, ReplayError> replay(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint8_t> base,
                                                             std::span<const Entry> entries,
                                                             std::size_t count, double scale) {
  auto painter = Painter::create(width, height, base);
  // An error without a stroke message means the sizes do not fit; replay_mask tells the two cases
  // apart by this.
  if (!painter) return std::unexpected(ReplayError{});
  const std::size_t n = std::min(count, entries.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (std::holds_alternative<Reset>(entries[k])) {
      painter->reset();
      continue;
    }
    const Stroke& s = std::get<Stroke>(entries[k]);
    std::expected<void, std::string> painted;
    if (scale == 1.0) {
      painted = painter->stroke(s);
    } else {
      Stroke scaled = s;
      for (double& v : scaled.pts) v *= scale;
      // Shrinking can take a brush below the smallest size that stroke accepts: 3 at scale 0.25
      // would be 0.75, so 1 is used. Softness is a share of the size and needs no scaling. The
      // base is not scaled here and must already have the target size.
      scaled.size = std::max(s.size * scale, 1.0);
      painted = painter->stroke(scaled);
    }
    if (!painted) return std::unexpected(ReplayError{std::move(painted.error())});
  }
  return std::move(*painter).take_mask();
}

}  // namespace vanteq_core::refine::engine

namespace vanteq_core::refine {

Result<std::vector<std::uint8_t>> replay_mask(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> base,
                                             std::span<const OpDto> ops, std::size_t cursor) {
  using engine::BrushMode;
  // Every operation is converted, not only the replayed ones: an unknown mode
  // anywhere means the list came from something that is not our editor.
  std::vector<engine::Entry> entries;
  entries.reserve(ops.size());
  for (const OpDto& op : ops) {
    if (std::holds_alternative<ResetOp>(op)) {
      entries.emplace_back(engine::Reset{});
      continue;
    }
    const StrokeOp& s = std::get<StrokeOp>(op);
    BrushMode mode;
    if (s.mode == "erase") mode = BrushMode::Erase;
    else if (s.mode == "restore") mode = BrushMode::Restore;
    else if (s.mode == "revert") mode = BrushMode::Revert;
    else return fail(ErrorKind::InvalidOptions, "unknown brush mode");
    entries.emplace_back(engine::Stroke{s.pts, s.size, s.softness, mode});
  }
  // The cursor is the number of operations in effect, so those after it are checked above but not
  // painted. A cursor beyond the end replays them all.
  auto mask = engine::replay(width, height, base, entries, cursor, 1.0);
  if (!mask) {
    if (!mask.error().stroke_error) return fail(ErrorKind::InvalidOptions, "mask size does not match image");
    return fail(ErrorKind::InvalidOptions, "invalid stroke: " + *mask.error().stroke_error);
  }
  return std::move(*mask);
}

}  // namespace vanteq_core::refine
