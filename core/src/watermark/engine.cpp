// watermark/engine.cpp: the prepared watermark: stamp sizes and the fit loop,
// stamp building (text and logo), the stamp cache and stamping pictures.
// Preparing an engine from options is in watermark/files.cpp.
#include <algorithm>
#include <cmath>

#include "watermark/watermark.hpp"
#include "watermark/text.hpp"

namespace vanteq_core::watermark {
namespace {

// Stamps a picture with a text or logo layer whose size follows the picture's. apply() asks
// layer_and_pos() for a stamp; that turns the options into an integer size key, shrinks it until
// the layer fits, and places the result. Layers come from a cache by key, or are built outside the
// lock and then inserted. Before building, the predict methods estimate sizes, so that oversized
// layers are scaled down rather than rendered in full. The cache is shared between threads and is
// reached only under the mutex.
constexpr float kFitShrink = 0.98f;
// Bounds the fit loop, since each round may build a layer.
constexpr int kMaxFitRounds = 16;

// Round half away from zero into an unsigned size key.
std::uint32_t round_key(float v) {
  // Written as a negation so that NaN gives 0 as well as zero and negative values.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint32_t>(std::min(std::round(v), 4294967295.0f));
}

// Text drawn at a non-right angle is rendered at twice the size and halved
// after turning, which smooths the turned edges.
int supersampling(float angle) { return std::abs(std::fmod(angle, 90.0f)) > 1.1920929e-7f ? 2 : 1; }

struct ShadowParams {
  std::int32_t offset;
  std::uint32_t blur;
};
// Both values follow the font size but never drop below 1: 100 px gives offset 4 and blur 5, while
// 5 px gives 1 and 1.
ShadowParams shadow_for(float px) {
  return {std::max(static_cast<std::int32_t>(std::round(px * 0.04f)), 1),
          std::max(static_cast<std::uint32_t>(std::round(px * 0.05f)), 1u)};
}

}  // namespace

// ---- LayerCache ------------------------------------------------------------

std::shared_ptr<const Layer> LayerCache::find(std::uint32_t key) const {
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : it->second;
}

// The layer must not be null. Replacing a key keeps its old place in order_, so each key is listed
// there once.
void LayerCache::insert(std::uint32_t key, std::shared_ptr<const Layer> layer) {
  const std::uint64_t added = layer->byte_size();
  if (auto it = map_.find(key); it != map_.end()) {
    // The min keeps the unsigned total from wrapping below zero.
    bytes_ -= std::min(bytes_, it->second->byte_size());
    it->second = std::move(layer);
  } else {
    map_.emplace(key, std::move(layer));
    order_.push_back(key);
  }
  bytes_ += added;
  // Evicts by age of first insertion; find() does not refresh an entry. The byte limit spares the
  // last remaining entry, so one layer larger than kMaxBytes can still be cached.
  while (map_.size() > kMaxEntries || (bytes_ > kMaxBytes && map_.size() > 1)) {
    const std::uint32_t oldest = order_.front();
    order_.erase(order_.begin());
    if (auto it = map_.find(oldest); it != map_.end()) {
      bytes_ -= std::min(bytes_, it->second->byte_size());
      map_.erase(it);
    }
  }
}

// ---- Engine ----------------------------------------------------------------

Engine::Engine(WatermarkOptions options, std::shared_ptr<const Layer> logo)
    : options_(std::move(options)), logo_(std::move(logo)) {}

// The result is a copy made while the lock is held, so later inserts do not affect it.
std::vector<std::uint32_t> Engine::cached_keys() const {
  std::lock_guard lock(mutex_);
  return cache_.order();
}

std::uint64_t Engine::cached_bytes() const {
  std::lock_guard lock(mutex_);
  return cache_.bytes();
}

std::shared_ptr<const Layer> Engine::cached(std::uint32_t key) const {
  std::lock_guard lock(mutex_);
  return cache_.find(key);
}

std::shared_ptr<const Layer> Engine::layer_for(std::uint32_t key) const {
  if (auto hit = cached(key)) return hit;
  // Built without the lock: other threads keep stamping meanwhile. Two
  // threads missing the same key both build; the later insert replaces the
  // earlier and each caller keeps the layer it built.
  auto layer = std::make_shared<const Layer>(build_layer(key));
  std::lock_guard lock(mutex_);
  // The cache gets its own reference, so the returned layer outlives an eviction by another
  // thread.
  cache_.insert(key, layer);
  return layer;
}

// Estimates the stamp's size and its largest intermediate picture without drawing. A logo key is a
// width in pixels: a 400 x 200 logo at key 100 gives 100 x 50. A text key counts quarter pixels of
// font size: key 200 is 50 px, doubled to 100 px when supersampled.
Engine::Predicted Engine::predict(std::uint32_t key) const {
  const bool tiled = options_.mode == WmMode::Tiled;
  Predicted p;
  if (options_.kind == WmKind::Image) {
    const double a = std::max<std::uint32_t>(key, 1);
    const double lw = logo_ ? logo_->width : 1, lh = logo_ ? logo_->height : 1;
    const double h = lw > 0 ? std::max(std::round(a * lh / lw), 1.0) : 1.0;
    const float angle = tiled ? options_.tile.rotation : options_.image.rotation;
    const auto turned = angle != 0.0f ? wmcore::rotated_size(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(h), angle)
                                      : std::array<std::uint64_t, 2>{static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(h)};
    p.width = static_cast<double>(turned[0]);
    p.height = static_cast<double>(turned[1]);
    p.peak_pixels = std::max(a * h, p.width * p.height);
    return p;
  }
  const float angle = tiled ? options_.tile.rotation : options_.text.rotation;
  return predict_text(static_cast<float>(key) / 4.0f * static_cast<float>(supersampling(angle)));
}

// Expects px with the supersampling factor already applied. Follows the steps of build_text():
// canvas, shadow, turn. Width and height are divided back to final size, but peak_pixels stays at
// the drawn size, because that is what has to be allocated.
Engine::Predicted Engine::predict_text(float px) const {
  const float angle = options_.mode == WmMode::Tiled ? options_.tile.rotation : options_.text.rotation;
  const int factor = supersampling(angle);
  Predicted p;
  wmtext::TextRequest req{options_.text.content, options_.text.font, options_.text.line_spacing, px,
                          options_.text.color,   options_.text.align, options_.text.bold};
  auto [w, h] = wmtext::canvas_size(req);
  double peak = w * h;
  if (options_.text.shadow) {
    const auto sh = shadow_for(px);
    const double e = wmcore::shadow_extent(sh.offset, sh.offset, sh.blur);
    w += 2 * e;
    h += 2 * e;
    peak = std::max(peak, w * h);
  }
  if (angle != 0.0f) {
    const auto turned = wmcore::rotated_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), angle);
    w = static_cast<double>(turned[0]);
    h = static_cast<double>(turned[1]);
    peak = std::max(peak, w * h);
  }
  p.width = std::ceil(w / factor);
  p.height = std::ceil(h / factor);
  p.peak_pixels = peak;
  return p;
}

Layer Engine::build_layer(std::uint32_t key) const {
  return options_.kind == WmKind::Image ? build_logo(key) : build_text(key);
}

Layer Engine::build_text(std::uint32_t key) const {
  const bool tiled = options_.mode == WmMode::Tiled;
  const float angle = tiled ? options_.tile.rotation : options_.text.rotation;
  const float opacity = tiled ? options_.tile.opacity : options_.text.opacity;
  const int factor = supersampling(angle);
  wmtext::TextRequest req{options_.text.content, options_.text.font, options_.text.line_spacing,
                          static_cast<float>(key) / 4.0f * static_cast<float>(factor),
                          options_.text.color,   options_.text.align, options_.text.bold};
  // Keep every intermediate picture (canvas, shadow, turned canvas) under the
  // pixel cap: a long line turned by 30° grows far past its upright canvas.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Predicted p = predict_text(req.px);
    if (p.peak_pixels <= kMaxLayerPixels) break;
    // Area grows roughly with the square of the font size, hence the root: a peak of four times
    // the cap scales px by 0.5 * 0.98 = 0.49.
    req.px *= static_cast<float>(std::sqrt(kMaxLayerPixels / p.peak_pixels) * 0.98);
  }
  Layer layer = wmtext::render(req);
  if (layer.is_blank()) return Layer::empty();
  if (options_.text.shadow) {
    // Uses the size after any shrinking, as predict_text() did.
    const auto sh = shadow_for(req.px);
    layer = wmcore::with_shadow(layer, sh.offset, sh.offset, sh.blur, 0.6f);
  }
  // The shadow is already part of the layer, so it turns with the text and is faded together with
  // it below.
  if (angle != 0.0f) layer = wmcore::rotate(layer, angle);
  if (factor == 2)
    layer = wmcore::resize(layer, static_cast<std::uint32_t>(std::ceil(layer.width * 0.5)),
                           static_cast<std::uint32_t>(std::ceil(layer.height * 0.5)));
  wmcore::fade(layer, opacity);
  return layer.trimmed(0);
}

Layer Engine::build_logo(std::uint32_t key) const {
  // Also keeps the ratio below from dividing by zero.
  if (!logo_ || logo_->width == 0 || logo_->height == 0) return Layer::empty();
  const bool tiled = options_.mode == WmMode::Tiled;
  const float angle = tiled ? options_.tile.rotation : options_.image.rotation;
  const float opacity = tiled ? options_.tile.opacity : options_.image.opacity;
  const double ratio = static_cast<double>(logo_->height) / logo_->width;
  double a = std::max<std::uint32_t>(key, 1);
  const Predicted p = predict(key);
  // Same square-root rule as for text, floored to a whole pixel width of at least 1.
  if (p.peak_pixels > kMaxLayerPixels) a = std::max(std::floor(a * std::sqrt(kMaxLayerPixels / p.peak_pixels) * 0.98), 1.0);
  // A logo taller than the cap even at one pixel wide is cut to the cap.
  const double h = std::min(std::max(std::round(a * ratio), 1.0), std::floor(kMaxLayerPixels / a));
  Layer layer = wmcore::resize(*logo_, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(h));
  if (angle != 0.0f) layer = wmcore::rotate(layer, angle);
  wmcore::fade(layer, opacity);
  return layer;
}

Stamp Engine::layer_and_pos(std::uint32_t width, std::uint32_t height) const {
  const std::uint32_t short_side = std::min(width, height);
  const float s = static_cast<float>(std::max(short_side, 1u));
  const std::uint32_t margin0 = round_key(options_.place.margin_pct / 100.0f * s);
  // Leaves at least one pixel between the margins: a short side of 100 limits a margin of 60 to
  // 49, leaving 2. Only the fit uses this value; place() gets the unlimited margin0.
  const std::uint32_t margin = short_side == 0 ? 0 : std::min(margin0, (short_side - 1) / 2);
  const bool tiled = options_.mode == WmMode::Tiled;
  const std::int64_t avail_w = tiled ? std::max<std::int64_t>(width, 1) : std::max<std::int64_t>(std::int64_t{width} - 2 * margin, 1);
  const std::int64_t avail_h = tiled ? std::max<std::int64_t>(height, 1) : std::max<std::int64_t>(std::int64_t{height} - 2 * margin, 1);

  const bool text = options_.kind == WmKind::Text;
  const float minimum = text ? 16.0f : 1.0f;
  // Text is sized from the short side in quarter pixels, a logo from the width in whole pixels. 5
  // % text on a short side of 1000 is 50 px, so size 200; the text minimum of 16 is 4 px.
  float size = text ? options_.text.size_pct / 100.0f * s * 4.0f : options_.image.width_pct / 100.0f * static_cast<float>(width);
  size = std::max(size, minimum);
  std::uint32_t key = round_key(size);

  // The size of the stamp for a key: the cached or newly built layer, or only
  // its predicted size when building it would exceed the pixel cap (the loop
  // is about to shrink it anyway).
  auto dims = [&](std::uint32_t k) -> std::array<double, 2> {
    if (auto hit = cached(k)) return {double(hit->width), double(hit->height)};
    const Predicted p = predict(k);
    if (p.peak_pixels > kMaxLayerPixels) return {p.width, p.height};
    const auto layer = layer_for(k);
    return {double(layer->width), double(layer->height)};
  };
  std::array<double, 2> layer_size = dims(key);
  for (int round = 0; round < kMaxFitRounds; ++round) {
    const auto [lw, lh] = layer_size;
    if (lw <= static_cast<double>(avail_w) && lh <= static_cast<double>(avail_h)) break;
    // The tighter side decides. At size 200, a layer 1200 wide with 900 available gives 0.75, so
    // next is 200 * 0.75 * 0.98 = 147.
    const float fit = std::min(static_cast<float>(avail_w) / static_cast<float>(std::max(lw, 1.0)),
                               static_cast<float>(avail_h) / static_cast<float>(std::max(lh, 1.0)));
    const float next = std::max(size * fit * kFitShrink, minimum);
    // Stops when the step is under half a key or the minimum is reached, so the stamp may still be
    // larger than the available area.
    if (std::abs(next - size) < 0.5f || next >= size) break;
    size = next;
    key = round_key(next);
    layer_size = dims(key);
  }
  Stamp stamp;
  // The last dims() call may have only predicted, so the layer is fetched here and placed by its
  // real size.
  stamp.layer = layer_for(key);
  const wmcore::Pos pos = wmcore::place(width, height, stamp.layer->width, stamp.layer->height,
                                        static_cast<std::uint32_t>(options_.place.anchor), margin0, options_.place.custom);
  stamp.x = pos.x;
  stamp.y = pos.y;
  return stamp;
}

Picture Engine::apply(Picture picture) const {
  if (picture.empty()) return picture;
  const Stamp stamp = layer_and_pos(picture.width, picture.height);
  // The stamp's shared pointer keeps this reference valid even if the cache drops the layer.
  const Layer& layer = *stamp.layer;
  std::vector<wmcore::Pos> positions;
  if (options_.mode == WmMode::Tiled)
    positions = wmcore::tile_positions(picture.width, picture.height, layer.width, layer.height, options_.tile.pattern,
                                       options_.tile.spacing_pct);
  else
    positions.push_back({stamp.x, stamp.y});
  // The blend calls below handle only these two layouts. Conversion comes before the blank check,
  // so a blank stamp still returns a converted picture.
  if (picture.layout != Layout::Rgb8 && picture.layout != Layout::Rgba8)
    picture = pixels::into_layout(std::move(picture), picture.has_alpha() ? Layout::Rgba8 : Layout::Rgb8);
  if (layer.is_blank()) return picture;
  // Taken after the conversion, which replaces the picture and its data.
  const std::span<std::uint8_t> buf(picture.data.data(), picture.data.size());
  for (const wmcore::Pos& p : positions) {
    if (picture.layout == Layout::Rgb8) wmcore::blend_rgb(buf, picture.width, picture.height, layer, p.x, p.y);
    else wmcore::blend_rgba(buf, picture.width, picture.height, layer, p.x, p.y);
  }
  return picture;
}

}  // namespace vanteq_core::watermark
