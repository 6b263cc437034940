// watermark/layer.cpp: stamp building blocks and blends; see watermark/layer.hpp for the rules.
#include "watermark/layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vanteq_core::wmcore {
namespace {

// Integer division by 255 rounded to nearest: adding 127 first sends 127 to 0 and 128 to 1. For a
// product of two bytes the result stays within 0..255, since 65025 gives exactly 255.
constexpr std::uint32_t div255(std::uint32_t v) { return (v + 127) / 255; }

// Rounds half up and saturates. The clamp comes before the cast because converting an out-of-range
// float to a byte is undefined.
std::uint8_t to8(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -3 / 2 gives -1 and becomes -2. The tile grid depends on this for offsets
// left of or above the picture.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Saturates instead of wrapping, so a position computed in 64 bits stays on the correct side of
// the picture when it is narrowed.
std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The part of a layer at (x, y) that falls inside a width × height picture.
struct Clip {
  // Half-open ranges in the layer's own coordinates, not the picture's; the blends add x and y to
  // get the destination.
  std::uint32_t col0 = 0, col1 = 0, row0 = 0, row1 = 0;
  [[nodiscard]] bool empty() const { return col0 >= col1 || row0 >= row1; }
};
// With a 10 wide picture and a 20 wide layer at x = -5, columns 5..15 of the layer remain. The
// arithmetic is 64-bit so that negating the smallest int32 or subtracting it from the width cannot
// overflow.
Clip clip_to(std::uint32_t width, std::uint32_t height, const Layer& layer, std::int32_t x,
             std::int32_t y) {
  const std::int64_t c0 = std::max<std::int64_t>(0, -std::int64_t{x});
  const std::int64_t c1 = std::min<std::int64_t>(layer.width, std::int64_t{width} - x);
  const std::int64_t r0 = std::max<std::int64_t>(0, -std::int64_t{y});
  const std::int64_t r1 = std::min<std::int64_t>(layer.height, std::int64_t{height} - y);
  if (c0 >= c1 || r0 >= r1) return {};
  return {static_cast<std::uint32_t>(c0), static_cast<std::uint32_t>(c1), static_cast<std::uint32_t>(r0),
          static_cast<std::uint32_t>(r1)};
}

// Column pass of the box blur over a whole plane, row-oriented so it streams
// through memory: out row y = mean of rows y - r .. y + r.
void blur_columns(std::vector<float>& plane, std::vector<float>& tmp, std::size_t width,
                  std::size_t height, std::uint32_t radius, std::vector<double>& acc) {
  // The two buffers belong to the caller, so repeated passes reuse their memory. Here acc holds
  // one running sum per column and is reset, because with_shadow also lends it to the row pass as
  // prefix sums.
  tmp.resize(plane.size());
  acc.assign(width, 0.0);
  // The divisor is the full window even at the top and bottom, so rows outside the plane count as
  // zero and values fade there rather than being renormalised.
  const double inv = 1.0 / (2.0 * radius + 1.0);
  const std::size_t r = radius;
  // Preloads rows 0 .. r - 1; the main loop then adds row y + r before writing row y. With r = 1,
  // output row 0 averages rows 0 and 1 plus one absent row.
  for (std::size_t y = 0; y < std::min(r, height); ++y) {
    const float* row = plane.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) acc[x] += row[x];
  }
  for (std::size_t y = 0; y < height; ++y) {
    if (y + r < height) {
      const float* add = plane.data() + (y + r) * width;
      for (std::size_t x = 0; x < width; ++x) acc[x] += add[x];
    }
    // Row y - r - 1 has just left the window. It is read from plane, which must stay unmodified
    // until the end, hence the separate tmp.
    if (y >= r + 1) {
      const float* sub = plane.data() + (y - r - 1) * width;
      for (std::size_t x = 0; x < width; ++x) acc[x] -= sub[x];
    }
    float* out = tmp.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<float>(acc[x] * inv);
  }
  // Hands the result back without copying; tmp keeps the old buffer for the next pass.
  plane.swap(tmp);
}

}  // namespace

Layer Layer::transparent(std::uint32_t width, std::uint32_t height) {
  Layer l;
  l.width = width;
  l.height = height;
  l.pixels.assign(static_cast<std::size_t>(l.byte_size()), 0);
  return l;
}

// Converts straight alpha to the premultiplied form the rest of this code works with: colour 200
// at alpha 128 is stored as 100. If rgba is shorter than the layer, the remaining pixels stay
// zero, that is transparent.
Layer Layer::from_straight(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  Layer l;
  l.width = width;
  l.height = height;
  const std::size_t n = static_cast<std::size_t>(l.byte_size());
  l.pixels.resize(n);
  for (std::size_t i = 0; i + 3 < n && i + 3 < rgba.size(); i += 4) {
    const std::uint32_t a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) l.pixels[i + c] = static_cast<std::uint8_t>(div255(rgba[i + c] * a));
    l.pixels[i + 3] = static_cast<std::uint8_t>(a);
  }
  return l;
}

// Alpha alone decides, as a premultiplied pixel with alpha 0 has no colour to show. A layer
// without pixels counts as blank too.
bool Layer::is_blank() const {
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    if (pixels[i] != 0) return false;
  return true;
}

// Cuts the layer to the bounding box of its pixels with non-zero alpha and puts a transparent
// border on each side. Each row is scanned inward from both ends, so the inside of a filled row is
// not read.
Layer Layer::trimmed(std::uint32_t border) const {
  std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;  // x1, y1 exclusive
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + std::size_t{y} * width * 4;
    std::uint32_t first = width, last = 0;
    for (std::uint32_t x = 0; x < width; ++x)
      if (row[x * 4 + 3] != 0) { first = x; break; }
    if (first == width) continue;
    // Stops at first at the latest, because that pixel is known to have alpha; last is therefore
    // set for each row that gets here.
    for (std::uint32_t x = width; x-- > first;)
      if (row[x * 4 + 3] != 0) { last = x; break; }
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  // No row had a visible pixel, so x0 is still the width and x1 still 0. Without this exit the
  // unsigned subtraction below would wrap.
  if (x0 >= x1) return empty();
  const std::uint32_t w = x1 - x0, h = y1 - y0;
  Layer out = transparent(w + 2 * border, h + 2 * border);
  for (std::uint32_t y = 0; y < h; ++y)
    std::memcpy(out.pixels.data() + (std::size_t{y + border} * out.width + border) * 4,
                pixel(x0, y0 + y), std::size_t{w} * 4);
  return out;
}

// Builds triangle-filter weights for one axis; resize uses one set for columns and one for rows.
// The weights of all outputs lie in one flat array: output i reads count[i] of them from
// offset[i], applied to source pixels from first[i] on. src_len must be at least 1.
FilterTaps filter_weights(std::uint32_t src_len, std::uint32_t dst_len) {
  FilterTaps taps;
  taps.first.resize(dst_len);
  taps.count.resize(dst_len);
  taps.offset.resize(dst_len);
  const double scale = static_cast<double>(src_len) / dst_len;
  // When shrinking, the triangle widens with the scale so that each source pixel contributes; when
  // enlarging it stays one pixel wide, which is plain linear interpolation.
  const double support = std::max(scale, 1.0);
  std::vector<double> w;
  for (std::uint32_t i = 0; i < dst_len; ++i) {
    // Pixel centres sit at half positions. For 4 to 2 pixels the scale is 2 and output 0 has
    // centre 1, so pixels 0, 1 and 2 weigh 0.75, 0.75 and 0.25, normalised to 3/7, 3/7 and 1/7.
    const double c = scale * (i + 0.5);
    const double lo = std::max(std::floor(c - support), 0.0);
    const double hi = std::min(static_cast<double>(src_len), std::ceil(c + support));
    w.clear();
    double sum = 0.0;
    for (double j = lo; j < hi; j += 1.0) {
      const double wt = std::max(1.0 - std::abs(j + 0.5 - c) / support, 0.0);
      w.push_back(wt);
      sum += wt;
    }
    taps.offset[i] = static_cast<std::uint32_t>(taps.weights.size());
    // Falls back to the nearest source pixel when no weight is positive, which also keeps the
    // division by sum valid.
    if (w.empty() || !(sum > 0.0)) {
      taps.first[i] = std::min(src_len - 1, static_cast<std::uint32_t>(std::floor(c)));
      taps.count[i] = 1;
      taps.weights.push_back(1.0f);
    } else {
      taps.first[i] = static_cast<std::uint32_t>(lo);
      taps.count[i] = static_cast<std::uint32_t>(w.size());
      // Dividing by the sum makes the weights add up to one, so flat areas keep their value even
      // where the filter is cut off at an edge.
      for (double wt : w) taps.weights.push_back(static_cast<float>(wt / sum));
    }
    taps.max_count = std::max(taps.max_count, taps.count[i]);
  }
  return taps;
}

// Two-pass resampling: rows are filtered horizontally on demand, then combined vertically.
// Averaging channels directly is correct because the pixels are premultiplied; transparent
// neighbours bring in no colour of their own.
Layer resize(const Layer& src, std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (width == src.width && height == src.height) return src;
  // filter_weights needs a non-empty source, as its fallback computes src_len - 1.
  if (src.width == 0 || src.height == 0) return Layer::transparent(width, height);

  const FilterTaps tx = filter_weights(src.width, width);
  const FilterTaps ty = filter_weights(src.height, height);
  const std::size_t row_len = std::size_t{width} * 4;
  // Row-pass results of the source rows the current output row needs, in a
  // ring: the rows needed move forward monotonically, so a ring of the
  // largest tap count holds them all and the intermediate never exists whole.
  const std::uint32_t ring_rows = ty.max_count;
  std::vector<float> ring(row_len * ring_rows);
  // Records which source row each slot holds; the largest uint32 marks a slot not filled yet.
  std::vector<std::uint32_t> ring_src(ring_rows, std::numeric_limits<std::uint32_t>::max());
  auto row_pass = [&](std::uint32_t sy) -> const float* {
    // The rows one output row needs are consecutive and at most ring_rows in number, so the modulo
    // gives each its own slot and none overwrites another still in use.
    const std::uint32_t slot = sy % ring_rows;
    float* out = ring.data() + slot * row_len;
    if (ring_src[slot] == sy) return out;
    ring_src[slot] = sy;
    const std::uint8_t* in = src.pixels.data() + std::size_t{sy} * src.width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* wt = tx.weights.data() + tx.offset[x];
      const std::uint8_t* p = in + std::size_t{tx.first[x]} * 4;
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t t = 0; t < tx.count[x]; ++t, p += 4)
        for (int c = 0; c < 4; ++c) acc[c] += wt[t] * static_cast<float>(p[c]);
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = acc[c];
    }
    return out;
  };

  Layer dst;
  dst.width = width;
  dst.height = height;
  dst.pixels.resize(static_cast<std::size_t>(dst.byte_size()));
  std::vector<float> acc(row_len);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* wt = ty.weights.data() + ty.offset[y];
    for (std::uint32_t t = 0; t < ty.count[y]; ++t) {
      const float* row = row_pass(ty.first[y] + t);
      const float w = wt[t];
      for (std::size_t k = 0; k < row_len; ++k) acc[k] += w * row[k];
    }
    std::uint8_t* out = dst.pixels.data() + y * row_len;
    for (std::size_t k = 0; k < row_len; k += 4) {
      const std::uint8_t a = to8(acc[k + 3]);
      out[k + 3] = a;
      // Colour is capped at alpha because separate rounding of the channels could otherwise break
      // the premultiplied rule.
      for (int c = 0; c < 3; ++c) out[k + c] = std::min(to8(acc[k + c]), a);
    }
  }
  return dst;
}

Layer shrink_to(Layer layer, double max_pixels) {
  const double pixels = static_cast<double>(layer.width) * layer.height;
  // A limit below one pixel cannot be met and leaves the layer as it is.
  if (pixels <= max_pixels || max_pixels < 1) return layer;
  // Both sides are scaled by the square root, so the area shrinks by the full ratio: 1000 × 500
  // with a limit of 125000 gives 0.5 and 500 × 250.
  const double f = std::sqrt(max_pixels / pixels);
  const double w = std::max(1.0, std::floor(layer.width * f));
  // A layer one pixel thin keeps its width and is cut to the count in height.
  const double h = std::max(1.0, std::min(std::floor(layer.height * f), std::floor(max_pixels / w)));
  return resize(layer, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
}

namespace {

// Reduces an angle into 0 <= a < 360 as single-precision arithmetic does.
float reduce_degrees(float degrees) {
  // The inner fmod keeps the sign, so -90 becomes 270 after adding 360. The outer one brings sums
  // of 360 and more back, including a tiny negative angle that rounds up to 360.
  return std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f);
}

}  // namespace

// Size of the canvas rotate draws on, found without touching pixels. 100 × 50 at 30 degrees spans
// 111.6 × 93.3, rounded up to 112 × 94, plus 2 each way for the softened edge: 114 × 96. Right
// angles are handled apart so that sine and cosine rounding cannot add pixels.
std::array<std::uint64_t, 2> rotated_size(std::uint64_t width, std::uint64_t height, float degrees) {
  if (!std::isfinite(degrees)) return {width, height};
  const float a = reduce_degrees(degrees);
  if (a == 0.0f || a == 180.0f) return {width, height};
  if (a == 90.0f || a == 270.0f) return {height, width};
  const double rad = static_cast<double>(a) * 0.017453292519943295;
  const double s = std::abs(std::sin(rad)), c = std::abs(std::cos(rad));
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  return {static_cast<std::uint64_t>(std::ceil(c * w + s * h)) + 2,
          static_cast<std::uint64_t>(std::ceil(s * w + c * h)) + 2};
}

// Turns clockwise with y pointing down. Right angles move pixels exactly; other angles walk the
// output and look up each pixel's source point by the inverse rotation, blending its four
// neighbours, so the result has no holes.
Layer rotate(const Layer& src, float degrees) {
  if (!std::isfinite(degrees)) return src;
  const float a = reduce_degrees(degrees);
  if (a == 0.0f) return src;
  const std::uint32_t w = src.width, h = src.height;
  if (a == 90.0f || a == 180.0f || a == 270.0f) {
    const bool quarter = a != 180.0f;
    Layer out;
    out.width = quarter ? h : w;
    out.height = quarter ? w : h;
    out.pixels.resize(static_cast<std::size_t>(out.byte_size()));
    for (std::uint32_t y = 0; y < out.height; ++y)
      for (std::uint32_t x = 0; x < out.width; ++x) {
        // At 90 degrees the output's top left comes from the source's bottom left; at 270 it comes
        // from the top right.
        const std::uint8_t* p = a == 90.0f    ? src.pixel(y, h - 1 - x)
                                : a == 270.0f ? src.pixel(w - 1 - y, x)
                                              : src.pixel(w - 1 - x, h - 1 - y);
        std::memcpy(out.pixels.data() + (std::size_t{y} * out.width + x) * 4, p, 4);
      }
    return out;
  }

  const auto size = rotated_size(w, h, degrees);
  Layer out = Layer::transparent(static_cast<std::uint32_t>(size[0]), static_cast<std::uint32_t>(size[1]));
  const double rad = static_cast<double>(a) * 0.017453292519943295;
  const double s = std::sin(rad), c = std::cos(rad);
  const double half_w = out.width / 2.0, half_h = out.height / 2.0;
  const double src_cx = w / 2.0, src_cy = h / 2.0;
  const std::int64_t iw = w, ih = h;
  // Columns whose source point can land inside [-1, w) × [-1, h): the point
  // moves linearly along a row, so the rest of the row is skipped unvisited.
  auto column_range = [&](double v) {
    double lo = 0, hi = out.width;
    auto limit = [&](double base, double slope, double min_v, double max_v) {
      // base + slope · u within [min_v, max_v], u = X + 0.5 − half_w.
      if (std::abs(slope) < 1e-12) {
        if (base < min_v || base > max_v) hi = lo;
        return;
      }
      double u0 = (min_v - base) / slope, u1 = (max_v - base) / slope;
      // A negative slope reverses the two ends of the interval.
      if (u0 > u1) std::swap(u0, u1);
      // The extra columns on both sides absorb rounding; the exact test in the pixel loop drops
      // those that miss.
      lo = std::max(lo, std::floor(u0 + half_w - 0.5) - 1);
      hi = std::min(hi, std::ceil(u1 + half_w - 0.5) + 2);
    };
    limit(src_cx + s * v - 0.5, c, -1.0, static_cast<double>(w));
    limit(src_cy + c * v - 0.5, -s, -1.0, static_cast<double>(h));
    const double width_px = out.width;
    // Clamped before the cast, since converting a negative double to unsigned is undefined. A
    // begin at or past the end simply skips the row.
    return std::pair{static_cast<std::uint32_t>(std::clamp(lo, 0.0, width_px)),
                     static_cast<std::uint32_t>(std::clamp(hi, 0.0, width_px))};
  };
  for (std::uint32_t Y = 0; Y < out.height; ++Y) {
    const double v = Y + 0.5 - half_h;
    std::uint8_t* row = out.pixels.data() + std::size_t{Y} * out.width * 4;
    const auto [x_begin, x_end] = column_range(v);
    for (std::uint32_t X = x_begin; X < x_end; ++X) {
      const double u = X + 0.5 - half_w;
      // u and v are measured from the output's centre; the final 0.5 turns a position into a pixel
      // index, so whole numbers fall on pixel centres.
      const double sx = src_cx + c * u + s * v - 0.5;
      const double sy = src_cy - s * u + c * v - 0.5;
      const double fx0 = std::floor(sx), fy0 = std::floor(sy);
      // An index of -1 is still accepted because its right or lower neighbour is inside. At sx =
      // -0.25 column 0 gets weight 0.75, which smooths the edge.
      if (fx0 >= static_cast<double>(iw) || fy0 >= static_cast<double>(ih) || fx0 < -1.0 || fy0 < -1.0)
        continue;
      const std::int64_t x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
      const std::uint8_t* nb[4] = {nullptr, nullptr, nullptr, nullptr};
      bool any = false;
      for (int k = 0; k < 4; ++k) {
        // Bit 0 of k steps right and bit 1 steps down, the same order as the weights in wts.
        const std::int64_t nx = x0 + (k & 1), ny = y0 + (k >> 1);
        if (nx < 0 || ny < 0 || nx >= iw || ny >= ih) continue;
        const std::uint8_t* p = src.pixel(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny));
        if (p[3] == 0) continue;  // premultiplied: a transparent neighbour adds nothing
        nb[k] = p;
        any = true;
      }
      if (!any) continue;
      const float fx = static_cast<float>(sx - fx0), fy = static_cast<float>(sy - fy0);
      const float wts[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        // Weights of absent neighbours are not redistributed: they count as transparent, so alpha
        // falls off at the border.
        if (!nb[k]) continue;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += wts[k] * static_cast<float>(nb[k][ch]);
      }
      std::uint8_t* o = row + std::size_t{X} * 4;
      const std::uint8_t alpha = to8(acc[3]);
      o[3] = alpha;
      for (int ch = 0; ch < 3; ++ch) o[ch] = std::min(to8(acc[ch]), alpha);
    }
  }
  return out;
}

// Blurs one line in place, with elements stride apart. Prefix sums make the cost independent of
// the radius, and as they are complete before the first write, overwriting values is harmless.
// Cells beyond the ends count as zero: 3, 0, 0 with radius 1 becomes 1, 1, 0.
void box_blur_pass(float* values, std::size_t count, std::size_t stride, std::uint32_t radius,
                   std::vector<double>& scratch) {
  if (count == 0 || radius == 0) return;
  scratch.resize(count + 1);
  scratch[0] = 0.0;
  for (std::size_t i = 0; i < count; ++i) scratch[i + 1] = scratch[i] + values[i * stride];
  const double inv = 1.0 / (2.0 * radius + 1.0);
  const std::size_t r = radius;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t lo = i >= r ? i - r : 0;
    // hi is exclusive, matching scratch[i], which holds the sum of the first i values.
    const std::size_t hi = std::min(i + r, count - 1) + 1;
    values[i * stride] = static_cast<float>((scratch[hi] - scratch[lo]) * inv);
  }
}

// Padding per side that holds the shadow: each of three blur passes spreads it by blur, the larger
// offset moves it, and 2 pixels are spare. Offsets -4 and 6 with blur 5 give 15 + 6 + 2 = 23.
std::uint32_t shadow_extent(std::int32_t dx, std::int32_t dy, std::uint32_t blur) {
  const std::uint32_t d = static_cast<std::uint32_t>(std::max(std::abs(std::int64_t{dx}), std::abs(std::int64_t{dy})));
  return 3 * blur + d + 2;
}

// Returns a larger layer with the original at (e, e) over a black shadow made from its alpha. The
// result grows by 2e each way, so its size, not the original's, has to be used for placement.
Layer with_shadow(const Layer& layer, std::int32_t dx, std::int32_t dy, std::uint32_t blur, float opacity) {
  const std::uint32_t e = shadow_extent(dx, dy, blur);
  const std::size_t W = std::size_t{layer.width} + 2 * e, H = std::size_t{layer.height} + 2 * e;
  std::vector<float> plane(W * H, 0.0f);
  for (std::uint32_t y = 0; y < layer.height; ++y)
    for (std::uint32_t x = 0; x < layer.width; ++x) {
      const std::uint8_t a = layer.pixel(x, y)[3];
      if (a == 0) continue;
      // e exceeds both offsets in magnitude, so the sum is positive before the cast even for a
      // shadow to the left or above.
      const std::size_t px = static_cast<std::size_t>(std::int64_t{e} + dx + x);
      const std::size_t py = static_cast<std::size_t>(std::int64_t{e} + dy + y);
      plane[py * W + px] = a / 255.0f;
    }
  if (blur > 0) {
    std::vector<double> scratch;
    std::vector<float> tmp;
    // Three box blurs in a row come close to a Gaussian. The padding leaves room for all three, so
    // changing the number of passes means changing shadow_extent too.
    for (int pass = 0; pass < 3; ++pass) {
      for (std::size_t y = 0; y < H; ++y) box_blur_pass(plane.data() + y * W, W, 1, blur, scratch);
      blur_columns(plane, tmp, W, H, blur, scratch);
    }
  }
  const float op = std::clamp(std::isnan(opacity) ? 0.0f : opacity, 0.0f, 1.0f);
  Layer out;
  out.width = static_cast<std::uint32_t>(W);
  out.height = static_cast<std::uint32_t>(H);
  out.pixels.resize(W * H * 4);
  for (std::size_t i = 0; i < W * H; ++i) {
    std::uint8_t* o = out.pixels.data() + i * 4;
    // Black is zero in premultiplied form at any alpha, so only alpha carries the shadow.
    o[0] = o[1] = o[2] = 0;
    o[3] = to8(op * plane[i] * 255.0f);
  }
  for (std::uint32_t y = 0; y < layer.height; ++y) {
    const std::uint8_t* in = layer.pixel(0, y);
    std::uint8_t* o = out.pixels.data() + ((y + e) * W + e) * 4;
    for (std::uint32_t x = 0; x < layer.width; ++x, in += 4, o += 4) {
      const std::uint32_t inv = 255u - in[3];
      // Premultiplied source-over, for alpha as well: a layer alpha of 128 over a shadow of 100
      // gives 128 + 50 = 178.
      for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint8_t>(std::min(255u, in[c] + div255(o[c] * inv)));
    }
  }
  return out;
}

// Finds the top left corner for a layer. Anchors number a 3 × 3 grid row by row, while custom
// gives the layer's centre as fractions of the picture and takes precedence. An axis on which the
// layer is as large as the picture or larger ignores both and stays centred.
Pos place(std::uint32_t width, std::uint32_t height, std::uint32_t layer_width, std::uint32_t layer_height,
          std::uint32_t anchor, std::uint32_t margin, std::optional<std::array<float, 2>> custom) {
  const std::int64_t w = width, h = height, lw = layer_width, lh = layer_height;
  // Limits the margin so that two of them leave at least one pixel of the shorter side: for 10
  // pixels the most is 4.
  const std::int64_t m = std::min<std::int64_t>(margin, (std::max<std::int64_t>(std::min(w, h), 1) - 1) / 2);
  std::int64_t x = (w - lw) / 2;  // truncates toward zero
  std::int64_t y = (h - lh) / 2;
  std::int64_t tx = 0, ty = 0;
  if (custom) {
    auto unit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0); };
    tx = static_cast<std::int64_t>(std::round(static_cast<double>(w) * unit((*custom)[0]) - static_cast<double>(lw) * 0.5));
    ty = static_cast<std::int64_t>(std::round(static_cast<double>(h) * unit((*custom)[1]) - static_cast<double>(lh) * 0.5));
  } else {
    const std::uint32_t col = anchor % 3, row = std::min(anchor / 3, 2u);
    tx = col == 0 ? m : col == 1 ? (w - lw) / 2 : w - lw - m;
    ty = row == 0 ? m : row == 1 ? (h - lh) / 2 : h - lh - m;
  }
  // In a 1000 wide picture a 200 wide layer at 0.9 wants x = 800, and a margin of 20 limits it to
  // 780. If both margins do not fit, only staying inside the picture is enforced; clamping to the
  // margins would then have its bounds reversed.
  if (lw < w) x = w >= lw + 2 * m ? std::clamp(tx, m, w - lw - m) : std::clamp<std::int64_t>(tx, 0, w - lw);
  if (lh < h) y = h >= lh + 2 * m ? std::clamp(ty, m, h - lh - m) : std::clamp<std::int64_t>(ty, 0, h - lh);
  return {to_i32(x), to_i32(y)};
}

// Lists the top left corners of a repeated layer, row by row, keeping just the tiles that touch
// the picture. The grid is built around one centred tile, so the pattern grows evenly to all
// sides.
std::vector<Pos> tile_positions(std::uint32_t width, std::uint32_t height, std::uint32_t layer_width,
                                std::uint32_t layer_height, TilePattern pattern, float spacing_pct) {
  const double spacing = std::isfinite(spacing_pct) ? std::clamp(static_cast<double>(spacing_pct), 0.0, 150.0) / 100.0 : 0.45;
  const std::int64_t W = std::max(width, 1u), H = std::max(height, 1u);
  const std::int64_t LW = std::max(layer_width, 1u), LH = std::max(layer_height, 1u);
  // The step is the tile plus its gap: 100 pixels at 45 percent give 145. With sizes raised to at
  // least 1, the step is positive and can be divided by.
  std::int64_t sx = std::llround(spacing * static_cast<double>(LW)) + LW;
  std::int64_t sy = std::llround(spacing * static_cast<double>(LH)) + LH;
  // Bounds the list for tiny tiles on large pictures by widening both steps about a quarter at a
  // time. The + 1 guarantees progress where the quarter rounds to zero.
  while (((W + LW) / sx + 3) * ((H + LH) / sy + 3) >= 40001) {
    sx += sx / 4 + 1;
    sy += sy / 4 + 1;
  }
  const std::int64_t ox = floor_div(W - LW, 2), oy = floor_div(H - LH, 2);
  // One extra row and column at each end is tried so that none is lost to rounding or the
  // staggered shift; the visibility tests discard the surplus.
  const std::int64_t i0 = floor_div(-LH - oy, sy) - 1, i1 = floor_div(H - oy, sy) + 1;
  const std::int64_t k0 = floor_div(-LW - ox, sx) - 1, k1 = floor_div(W - ox, sx) + 1;
  std::vector<Pos> out;
  for (std::int64_t i = i0; i <= i1; ++i) {
    const std::int64_t y = oy + i * sy;
    if (!(y + LH > 0 && y < H)) continue;
    // Comparing with != 0 matters above the centre, where an odd negative row gives a remainder of
    // -1.
    const std::int64_t shift = (pattern == TilePattern::Staggered && i % 2 != 0) ? sx / 2 : 0;
    for (std::int64_t k = k0; k <= k1; ++k) {
      const std::int64_t x = ox + k * sx + shift;
      if (x + LW > 0 && x < W) out.push_back({to_i32(x), to_i32(y)});
    }
  }
  return out;
}

// Draws a premultiplied layer onto opaque, tightly packed RGB in place. The layer may hang over
// any edge; a buffer too small for the stated size is left untouched.
void blend_rgb(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height, const Layer& layer,
               std::int32_t x, std::int32_t y) {
  const Clip c = clip_to(width, height, layer, x, y);
  if (c.empty() || rgb.size() < std::size_t{width} * height * 3) return;
  for (std::uint32_t r = c.row0; r < c.row1; ++r) {
    const std::uint8_t* in = layer.pixel(c.col0, r);
    // The clip starts at -y or -x when those are positive, so neither sum is negative when cast.
    std::uint8_t* out = rgb.data() + ((std::size_t(std::int64_t{y} + r) * width) + std::size_t(std::int64_t{x} + c.col0)) * 3;
    for (std::uint32_t k = c.col0; k < c.col1; ++k, in += 4, out += 3) {
      const std::uint32_t a = in[3];
      if (a == 0) continue;
      const std::uint32_t inv = 255u - a;
      for (int ch = 0; ch < 3; ++ch)
        out[ch] = static_cast<std::uint8_t>(std::min(255u, in[ch] + div255(out[ch] * inv)));
    }
  }
}

// As blend_rgb, but the destination has straight alpha, so its colour must be premultiplied,
// combined and divided back.
void blend_rgba(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, const Layer& layer,
                std::int32_t x, std::int32_t y) {
  const Clip c = clip_to(width, height, layer, x, y);
  if (c.empty() || rgba.size() < std::size_t{width} * height * 4) return;
  for (std::uint32_t r = c.row0; r < c.row1; ++r) {
    const std::uint8_t* in = layer.pixel(c.col0, r);
    std::uint8_t* out = rgba.data() + ((std::size_t(std::int64_t{y} + r) * width) + std::size_t(std::int64_t{x} + c.col0)) * 4;
    for (std::uint32_t k = c.col0; k < c.col1; ++k, in += 4, out += 4) {
      const std::uint32_t a = in[3];
      if (a == 0) continue;
      const std::uint32_t inv = 255u - a;
      const std::uint32_t da = out[3];
      // For an opaque destination both conversions cancel out; skipping them avoids their
      // rounding, and alpha stays 255.
      if (da == 255) {
        for (int ch = 0; ch < 3; ++ch)
          out[ch] = static_cast<std::uint8_t>(std::min(255u, in[ch] + div255(out[ch] * inv)));
        continue;
      }
      // The layer's alpha plus what it lets through of the destination's. As a is not zero here,
      // oa is at least 1 and can be divided by.
      const std::uint32_t oa = a + div255(inv * da);
      for (int ch = 0; ch < 3; ++ch) {
        const std::uint32_t p = div255(out[ch] * da);
        const std::uint32_t m = in[ch] + div255(p * inv);
        // Back to straight alpha, rounded by oa / 2. Over a fully transparent pixel, premultiplied
        // 64 at alpha 128 gives (16320 + 64) / 128 = 128.
        out[ch] = static_cast<std::uint8_t>(std::min(255u, (255u * m + oa / 2) / oa));
      }
      out[3] = static_cast<std::uint8_t>(std::min(oa, 255u));
    }
  }
}

// Scales all four channels alike, as premultiplied pixels require; scaling alpha alone would leave
// colours above it. NaN counts as 0 and clears the layer, while 1 or more leaves it unchanged.
void fade(Layer& layer, float opacity) {
  const float op = std::clamp(std::isnan(opacity) ? 0.0f : opacity, 0.0f, 1.0f);
  if (op >= 1.0f) return;
  std::uint8_t table[256];
  // One rounded result per byte value replaces float work per pixel: at 0.5, 255 becomes 128. The
  // table does not decrease, so colour stays at or below alpha.
  for (int b = 0; b < 256; ++b)
    table[b] = static_cast<std::uint8_t>(std::min(255.0f, std::trunc(op * static_cast<float>(b) + 0.5f)));
  for (std::uint8_t& v : layer.pixels) v = table[v];
}

}  // namespace vanteq_core::wmcore
