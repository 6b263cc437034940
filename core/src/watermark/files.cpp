// watermark/files.cpp: everything of the watermark that reads files:
// loading a logo, preparing an engine (and the previews' shared one), the
// page's check and the facts of a chosen logo.
#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "codec/decode_cost.hpp"
#include "codec/formats.hpp"
#include "base/text.hpp"
#include "watermark/watermark.hpp"
#include "watermark/text.hpp"

namespace vanteq_core::watermark {
namespace {

// Bytes a logo decode may need at once: the decoded samples (up to 16-bit
// RGBA), the 8-bit RGBA copy and the premultiplied layer.
// The decode's peak and what it reserves for the rest (the RGBA copy and the
// prepared logo); nothing when probing fails, as the decode reports it.
struct LogoBytes {
  std::uint64_t decode = 0;
  std::uint64_t total = 0;
};
LogoBytes logo_decode_bytes(const FileSystem& fs, std::string_view path) {
  const auto info = formats::probe(fs, path);
  if (!info) return {};
  const std::uint64_t decode = codec::decode_peak_bytes(*info);
  return {decode, decode + std::uint64_t{info->width} * info->height * (4 + 4)};
}

}  // namespace

Result<Logo> load_logo(const FileSystem& fs, MemoryBudget& budget, std::string_view path) {
  if (!fs.file_len(path)) return fail(ErrorKind::Io, "Watermark logo not found: " + std::string(path));
  // A logo decode holds memory like every other decode; waiting is never cancelled.
  static const std::atomic<bool> never_cancelled{false};
  const LogoBytes need = logo_decode_bytes(fs, path);
  std::optional<Permit> permit;
  if (need.total > 0) permit = budget.acquire(need.total, never_cancelled);
  auto decoded = codec::decode(fs, path, nullptr, 8, need.decode);
  if (!decoded)
    return fail(decoded.error().kind, "Watermark logo cannot be read: " + decoded.error().message);
  if (decoded->format == ImageFormat::Jpeg)
    return fail(ErrorKind::Unsupported, "Watermark logo must be a PNG or WebP (JPEG has no transparency)");
  const bool alpha_layout = decoded->picture.has_alpha();
  const Picture rgba = pixels::into_layout(std::move(decoded->picture), Layout::Rgba8);
  bool translucent = false;
  if (alpha_layout)
    for (std::size_t i = 3; i < rgba.data.size(); i += 4)
      if (rgba.data[i] < 255) { translucent = true; break; }
  Logo logo;
  logo.layer = Layer::from_straight(rgba.width, rgba.height, {rgba.data.data(), rgba.data.size()});
  logo.has_alpha = translucent;
  return logo;
}

std::vector<Problem> check(const FileSystem& fs, MemoryBudget& budget, const WatermarkOptions& options) {
  if (!options.enabled) return {};
  const WatermarkOptions o = options.sanitized();
  if (o.kind == WmKind::Image) {
    const std::string& path = o.image.path;
    if (text::trim_white_space(path).empty()) return {{"logoMissing", true, ""}};
    if (!fs.file_len(path)) return {{"logoMissing", true, path}};
    if (auto logo = load_logo(fs, budget, path); !logo) return {{"logoUnreadable", true, logo.error().message}};
    if (o.image.fingerprint) {
      const std::uint64_t size = fs.file_len(path).value_or(0);
      const std::uint64_t mtime = fs.modified_secs(path).value_or(0);
      if (size != o.image.fingerprint->size || mtime != o.image.fingerprint->mtime) return {{"logoChanged", false, path}};
    }
    return {};
  }
  if (text::trim_white_space(o.text.content).empty()) return {{"textEmpty", false, ""}};
  const wmtext::FontSet& fonts = wmtext::embedded_fonts();
  if (!fonts.ok()) return {{"fontError", true, fonts.error}};
  const std::u32string missing = wmtext::missing_chars(o.text.content, o.text.font, o.text.bold);
  if (!missing.empty()) {
    std::string detail;
    for (char32_t c : missing) text::append_utf8(detail, c);
    return {{"unsupportedGlyph", false, detail}};
  }
  return {};
}

Result<LogoInfo> logo_info(const FileSystem& fs, MemoryBudget& budget, std::string_view path) {
  auto logo = load_logo(fs, budget, path);
  if (!logo) return std::unexpected(logo.error());
  LogoInfo info;
  info.width = logo->layer.width;
  info.height = logo->layer.height;
  info.has_alpha = logo->has_alpha;
  info.fingerprint.size = fs.file_len(path).value_or(0);
  info.fingerprint.mtime = fs.modified_secs(path).value_or(0);
  return info;
}

// ---- prepare and the shared slot -----------------------------------------

Result<std::shared_ptr<const Engine>> prepare(const FileSystem& fs, MemoryBudget& budget,
                                              const WatermarkOptions& options) {
  if (!options.is_active()) return std::shared_ptr<const Engine>{};
  WatermarkOptions o = options.sanitized();
  std::shared_ptr<const Layer> logo;
  if (o.kind == WmKind::Image) {
    auto loaded = load_logo(fs, budget, o.image.path);
    if (!loaded) return std::unexpected(loaded.error());
    // The engine keeps its logo for the whole batch, outside the memory
    // budget; no stamp is drawn above the layer cap, so a bigger logo is kept
    // at that size.
    logo = std::make_shared<const Layer>(wmcore::shrink_to(std::move(loaded->layer), kMaxLayerPixels));
  } else if (const auto& fonts = wmtext::embedded_fonts(); !fonts.ok()) {
    return fail(ErrorKind::Internal, "Watermark fonts: " + fonts.error);
  }
  return std::shared_ptr<const Engine>(std::make_shared<Engine>(std::move(o), std::move(logo)));
}

namespace {
struct SharedSlot {
  std::mutex mutex;
  std::string key;
  std::shared_ptr<const Engine> engine;
};
SharedSlot& shared_slot() {
  static SharedSlot slot;
  return slot;
}
}  // namespace

Result<std::shared_ptr<const Engine>> shared(const FileSystem& fs, MemoryBudget& budget,
                                             const WatermarkOptions& options) {
  if (!options.is_active()) return std::shared_ptr<const Engine>{};
  const WatermarkOptions o = options.sanitized();
  std::uint64_t size = 0, mtime = 0;
  if (o.kind == WmKind::Image) {
    size = fs.file_len(o.image.path).value_or(0);
    mtime = fs.modified_secs(o.image.path).value_or(0);
  }
  const std::string key = fmt::format("{}|({}, {})", text_form(o), size, mtime);
  SharedSlot& slot = shared_slot();
  {
    std::lock_guard lock(slot.mutex);
    if (slot.engine && slot.key == key) return slot.engine;
  }
  auto engine = prepare(fs, budget, options);
  if (!engine) return engine;
  std::lock_guard lock(slot.mutex);
  slot.key = key;
  slot.engine = *engine;
  return *engine;
}

}  // namespace vanteq_core::watermark
