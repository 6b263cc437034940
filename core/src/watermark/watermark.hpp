// watermark/watermark.hpp: the watermark as the user configures it (WatermarkOptions
// and its records), sanitising, the page's check and logo facts, and the
// Engine that turns sanitized options into stamped pictures with a cache of
// finished stamps. Pixel operations live in watermark/layer.hpp, text drawing in watermark/text.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/memory.hpp"
#include "base/pixels.hpp"
#include "base/platform.hpp"
#include "watermark/layer.hpp"

namespace vanteq_core::watermark {

using wmcore::Layer;
using wmcore::TilePattern;

// Which source is stamped.
enum class WmKind : std::uint8_t { Text, Image };
// One stamp, or the stamp repeated over the whole picture.
enum class WmMode : std::uint8_t { Single, Tiled };
// Alignment of the lines inside a text block.
enum class Align : std::uint8_t { Left, Center, Right };
// Nine positions on a 3 × 3 grid: column = value % 3, row = value / 3.
enum class Anchor : std::uint8_t { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

// The identity of a logo file when the user chose it; 0 when unreadable.
struct Fingerprint {
  std::uint64_t size = 0;   // file length in bytes
  std::uint64_t mtime = 0;  // modification time, Unix seconds
  bool operator==(const Fingerprint&) const = default;
};

// The text of a text watermark and how it looks.
struct TextSpec {
  std::string content;          // lines separated by line feeds
  std::string font = "sarabun"; // "sarabun", "noto-sans-thai" or "noto-sans"
  bool bold = false;            // Bold face instead of Regular
  float size_pct = 5.0f;        // em size, % of the picture's shorter side (1..40)
  std::array<std::uint8_t, 3> color{255, 255, 255};  // R, G, B of the glyphs (drawn opaque)
  float opacity = 0.8f;         // 0..1, fades the finished stamp (mode Single)
  float rotation = 0.0f;        // degrees, clockwise positive (mode Single)
  Align align = Align::Center;
  float line_spacing = 1.2f;    // baseline distance in units of the font size (0.8..3)
  bool shadow = true;           // soft black drop shadow below right
  bool operator==(const TextSpec&) const = default;
};

// The logo of an image watermark.
struct ImageSpec {
  std::string path;                        // PNG or WebP file
  std::optional<Fingerprint> fingerprint;  // from logo_info when chosen; only check() reads it
  float width_pct = 20.0f;                 // % of the picture's width (1..100); height follows
  float opacity = 0.8f;                    // 0..1 (mode Single)
  float rotation = 0.0f;                   // degrees, clockwise positive (mode Single)
  bool operator==(const ImageSpec&) const = default;
};

// Where a single stamp sits.
struct Placement {
  Anchor anchor = Anchor::BottomRight;
  float margin_pct = 3.0f;                      // % of the shorter side kept from the edges (0..20)
  std::optional<std::array<float, 2>> custom;   // centre point in fractions of width, height; replaces the anchor
  bool operator==(const Placement&) const = default;
};

// The repeated stamp of mode Tiled.
struct TileSpec {
  TilePattern pattern = TilePattern::Staggered;
  float spacing_pct = 45.0f;  // gap as % of the stamp's width (across) and height (down), 0..150
  float opacity = 0.22f;      // replaces the source's opacity in mode Tiled
  float rotation = -30.0f;    // replaces the source's rotation in mode Tiled
  bool operator==(const TileSpec&) const = default;
};

struct WatermarkOptions {
  bool enabled = false;
  WmKind kind = WmKind::Text;
  TextSpec text;
  ImageSpec image;
  Placement place;
  WmMode mode = WmMode::Single;
  TileSpec tile;

  // A cleaned copy: control characters removed, text limited to 500
  // characters and 10 lines, unknown font ids replaced by "sarabun", numbers
  // clamped to their ranges and non-finite ones replaced by defaults.
  [[nodiscard]] WatermarkOptions sanitized() const;
  // Whether a watermark is applied at all: enabled, a non-blank source and an
  // opacity above 0 in force (judged on the sanitized copy).
  [[nodiscard]] bool is_active() const;
  bool operator==(const WatermarkOptions&) const = default;
};

// Diagnostic text forms: type name, then every field in declaration order as
// "name: value"; strings quoted with `"` and `\` escaped, so two different
// records never share a text form; optionals as None or Some(…).
[[nodiscard]] std::string text_form(const Fingerprint& f);
[[nodiscard]] std::string text_form(const TextSpec& t);
[[nodiscard]] std::string text_form(const ImageSpec& i);
[[nodiscard]] std::string text_form(const Placement& p);
[[nodiscard]] std::string text_form(const TileSpec& t);
[[nodiscard]] std::string text_form(const WatermarkOptions& o);

// One finding of check().
struct Problem {
  std::string_view code;  // "logoMissing", "logoUnreadable", "logoChanged", "textEmpty", "fontError", "unsupportedGlyph"
  bool blocking = false;  // the watermark cannot be produced at all
  std::string detail;     // what the finding is about; may be empty
  bool operator==(const Problem&) const = default;
};

// Facts of a chosen logo.
struct LogoInfo {
  std::uint32_t width = 0;   // upright pixels
  std::uint32_t height = 0;
  bool has_alpha = false;    // some pixel is not fully opaque
  Fingerprint fingerprint;
};

// A loaded logo: premultiplied pixels and whether any pixel is translucent.
struct Logo {
  Layer layer;
  bool has_alpha = false;
};

// Reads a PNG or WebP logo under a memory-budget permit (waits, never cancelled).
// Errors: "Watermark logo not found: {path}" (Io), "Watermark logo cannot be
// read: {decoder message}" (the decoder's kind), "Watermark logo must be a PNG
// or WebP (JPEG has no transparency)" (Unsupported).
[[nodiscard]] Result<Logo> load_logo(const FileSystem& fs, MemoryBudget& budget, std::string_view path);

// What the page shows while the user edits the watermark: at most one
// Problem, the first finding in a fixed order; never fails.
[[nodiscard]] std::vector<Problem> check(const FileSystem& fs, MemoryBudget& budget,
                                         const WatermarkOptions& options);

// Size, transparency and file fingerprint of a logo; load_logo's errors.
[[nodiscard]] Result<LogoInfo> logo_info(const FileSystem& fs, MemoryBudget& budget, std::string_view path);

// Finished stamps by size key, oldest inserted leaves first: at most
// `max_entries`, and while the pixels exceed `max_bytes` and more than one
// entry remains, the oldest goes. A lookup does not refresh a key.
class LayerCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::uint64_t kMaxBytes = 100'663'296;  // 96 MiB

  [[nodiscard]] std::shared_ptr<const Layer> find(std::uint32_t key) const;
  // Inserts or replaces `key`; the total counts a key once.
  void insert(std::uint32_t key, std::shared_ptr<const Layer> layer);

  [[nodiscard]] std::size_t size() const { return map_.size(); }
  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
  [[nodiscard]] const std::vector<std::uint32_t>& order() const { return order_; }

 private:
  std::vector<std::uint32_t> order_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const Layer>> map_;
  std::uint64_t bytes_ = 0;
};

// A stamp for one picture size and where a single one goes.
struct Stamp {
  std::shared_ptr<const Layer> layer;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Every layer an engine builds is kept under this many pixels (after
// supersampling and rotation), shrinking the stamp as the fit loop would.
inline constexpr double kMaxLayerPixels = 40'000'000.0;

// A watermark made ready for stamping. Shared by many threads: the stamp
// cache has its own mutex, held only for lookups and insertions.
class Engine {
 public:
  // `options` must be sanitized; `logo` is present exactly for image watermarks.
  Engine(WatermarkOptions options, std::shared_ptr<const Layer> logo);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  [[nodiscard]] const WatermarkOptions& options() const { return options_; }

  // The stamp for a width × height picture (shrunk until it fits, at most 16
  // times) and the top-left corner of a single stamp.
  [[nodiscard]] Stamp layer_and_pos(std::uint32_t width, std::uint32_t height) const;
  // Stamps the picture. 8-bit RGB and RGBA are changed in place; other
  // layouts leave as 8-bit RGB (no alpha) or 8-bit RGBA (alpha). Never fails.
  [[nodiscard]] Picture apply(Picture picture) const;
  // A new stamp for a size key (4 × font px for text, width px for a logo).
  [[nodiscard]] Layer build_layer(std::uint32_t key) const;

  // Size keys currently cached, oldest first, and their pixel bytes.
  [[nodiscard]] std::vector<std::uint32_t> cached_keys() const;
  [[nodiscard]] std::uint64_t cached_bytes() const;

 private:
  struct Predicted {
    double width = 0, height = 0;  // the stamp's final size (an upper bound for text)
    double peak_pixels = 0;        // the largest intermediate picture building it needs
  };
  [[nodiscard]] Predicted predict(std::uint32_t key) const;
  [[nodiscard]] Predicted predict_text(float px) const;  // px after supersampling
  [[nodiscard]] std::shared_ptr<const Layer> cached(std::uint32_t key) const;
  [[nodiscard]] std::shared_ptr<const Layer> layer_for(std::uint32_t key) const;
  [[nodiscard]] Layer build_text(std::uint32_t key) const;
  [[nodiscard]] Layer build_logo(std::uint32_t key) const;

  WatermarkOptions options_;
  std::shared_ptr<const Layer> logo_;
  mutable std::mutex mutex_;
  mutable LayerCache cache_;
};

// An engine for a batch or an estimate; nullptr when the options are not active.
// Errors: load_logo's (image) or "Watermark fonts: {}" (text, Internal).
[[nodiscard]] Result<std::shared_ptr<const Engine>> prepare(const FileSystem& fs, MemoryBudget& budget,
                                                            const WatermarkOptions& options);

// The previews' process-wide engine: reused while the sanitized options and
// the logo file's (size, mtime) stay the same, replaced otherwise; nullptr
// when the options are not active.
[[nodiscard]] Result<std::shared_ptr<const Engine>> shared(const FileSystem& fs, MemoryBudget& budget,
                                                           const WatermarkOptions& options);

}  // namespace vanteq_core::watermark
