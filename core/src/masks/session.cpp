// masks/session.cpp: session names, meta parsing, fingerprints, mask PNGs,
// the saved state and the mask editor's start.
#include "masks/session.hpp"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "codec/codec.hpp"
#include "codec/decode_cost.hpp"
#include "codec/formats.hpp"
#include "geometry/resample.hpp"
#include "base/text.hpp"
#include "geometry/display.hpp"

namespace vanteq_core::refine::session {
namespace {

// Ties saved mask files to a picture through two FNV-1a hashes: one of its path, which names the
// files, and one of its decoded pixels, which the meta text records. Both load and read_state read
// the meta first and stop there if it is absent, so the other files count only beside a meta. PNG
// input goes through decode_mask_png and output through encode_mask_png, which turns libpng's
// jumps into ordinary Result errors. The path through open runs probe, reserve, decode,
// fingerprint, read_state, scale, encode, and each step needs values from earlier ones.
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::string_view kMagic = "VQREFINE1";
// A flat 4,194,304 bytes added to each reservation, whatever the picture's size.
constexpr std::uint64_t kOpenSlackBytes = 4ull << 20;

// Takes the running hash as a parameter so that calls can be chained: hashing A and then B from
// the result equals hashing A and B joined. An empty span returns h unchanged.
std::uint64_t fnv1a(std::uint64_t h, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    // The XOR must come before the multiplication. The other order is a different hash, and
    // existing sessions would no longer be found under their keys.
    h ^= b;
    h *= kFnvPrime;
  }
  return h;
}

std::string hex16(std::uint64_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, lowest four bits first, and leaves the leading zeros in place: 255
  // becomes "00000000000000ff".
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 15];
  return out;
}

// An unsigned number of the whole text: one optional leading "+", then digits
// only, no overflow.
template <class T>
std::optional<T> parse_unsigned(std::string_view s, int base) {
  // std::from_chars takes no plus sign itself, so one is removed here; in "++5" the second one
  // still makes the parse fail.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The end check refuses trailing text: "640px" stops at "p", and "0xff" in base 16 stops at "x"
  // after reading 0. The error code catches overflow, such as 4294967296 for a 32-bit value.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A session file whole; nothing when it does not exist (at open or while reading).
Result<std::optional<std::vector<std::uint8_t>>> read_optional(const FileSystem& fs, const std::string& path) {
  using platform::IoKind;
  auto stream = fs.open_read(path);
  if (!stream) {
    // A missing file is a normal answer, an empty optional inside a successful Result, so callers
    // can tell it from an I/O failure.
    if (stream.error().kind == IoKind::NotFound) return std::optional<std::vector<std::uint8_t>>{};
    return std::unexpected(platform::to_engine_error(stream.error()));
  }
  auto bytes = (*stream)->read_to_end();
  if (!bytes) {
    if (bytes.error().kind == IoKind::NotFound) return std::optional<std::vector<std::uint8_t>>{};
    return std::unexpected(platform::to_engine_error(bytes.error()));
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

// The view borrows the vector's memory and must not outlive it. Nothing here checks the encoding;
// callers test for UTF-8 before using the text.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// libpng state for one in-memory write; plain data only, because libpng
// reports errors by longjmp out of its calls.
struct PngSink {
  std::vector<std::uint8_t>* out;
  // A fixed array rather than a std::string, so png_fail can fill it without allocating just
  // before its jump. Longer messages are cut to 199 characters.
  char message[200];
};

void png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + n);
}
// Memory output has nothing to flush, but the function must exist: given a null pointer, libpng
// falls back to its own flush, which treats the io pointer as a FILE.
void png_flush_nothing(png_structp) {}
// libpng requires that an error handler never returns. The text is copied into the sink first,
// then control jumps to the setjmp in write_grey_png.
[[noreturn]] void png_fail(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}
void png_warn(png_structp, png_const_charp) {}

// False with sink.message set when libpng refuses.
bool write_grey_png(const std::uint8_t* mask, std::uint32_t w, std::uint32_t h, PngSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn);
  if (png == nullptr) {
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp yields 0 on the first pass and 1 when png_fail jumps back, so errors from the calls
  // below end here and both structs are freed. Keep objects with destructors out of this function,
  // since a jump past them is undefined behaviour.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, png_append, png_flush_nothing);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);  // fast
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);  // adaptive per row
  png_write_info(png, info);
  // One byte per pixel makes w the row stride. The offset is computed in size_t because a 32-bit
  // product would wrap on very large masks.
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, mask + std::size_t{y} * w);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Decodes a session's PNG file (never guessing another format) to 8-bit grey.
Result<std::vector<std::uint8_t>> decode_grey(const std::vector<std::uint8_t>& bytes, std::uint32_t& w,
                                              std::uint32_t& h) {
  auto pic = decode_mask_png(bytes);
  if (!pic) return std::unexpected(pic.error());
  w = pic->width;
  h = pic->height;
  return std::vector<std::uint8_t>(pic->data.begin(), pic->data.end());
}

}  // namespace

std::string session_key(std::string_view picture_path) {
  const std::string utf8 = text::lossy_utf8(picture_path);
  return hex16(fnv1a(kFnvBasis, {reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()}));
}

std::string meta_path(std::string_view dir, std::string_view key) { return text::join(dir, std::string(key) + ".meta"); }
std::string mask_path(std::string_view dir, std::string_view key) { return text::join(dir, std::string(key) + ".mask.png"); }
std::string base_path(std::string_view dir, std::string_view key) { return text::join(dir, std::string(key) + ".base.png"); }
std::string ops_path(std::string_view dir, std::string_view key) { return text::join(dir, std::string(key) + ".ops.json"); }

std::optional<RefineMeta> parse_meta(std::string_view text) {
  // The magic line and its break.
  const std::size_t first_break = text.find('\n');
  // The break is required, so a text holding just the magic word is refused.
  if (first_break == std::string_view::npos) return std::nullopt;
  std::string_view first = text.substr(0, first_break);
  if (first.ends_with('\r')) first.remove_suffix(1);
  if (first != kMagic) return std::nullopt;

  std::optional<std::uint32_t> w, h;
  std::optional<std::uint64_t> fp;
  std::string_view rest = text.substr(first_break + 1);
  while (!rest.empty()) {
    const std::size_t br = rest.find('\n');
    // Without a further break, br is npos and substr takes all that remains, so a last line
    // lacking "\n" is still parsed.
    std::string_view line = rest.substr(0, br);
    rest = br == std::string_view::npos ? std::string_view{} : rest.substr(br + 1);
    // Only "\r\n" is a break; a lone "\r" at the very end stays in the line.
    if (br != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    // A blank line between entries has no "=" and voids the whole text. The final "\n" causes no
    // such line, because rest is then empty and the loop ends.
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    // A bad value overwrites an earlier good one with nothing: "w=640" followed by "w=x" leaves w
    // empty, and the check after the loop refuses the text.
    if (key == "w") w = parse_unsigned<std::uint32_t>(value, 10);
    else if (key == "h") h = parse_unsigned<std::uint32_t>(value, 10);
    else if (key == "fp") fp = parse_unsigned<std::uint64_t>(value, 16);
  }
  if (!w || !h || !fp) return std::nullopt;
  return RefineMeta{*w, *h, *fp};
}

std::string meta_text(const RefineMeta& meta) {
  return std::string(kMagic) + "\nw=" + std::to_string(meta.width) + "\nh=" + std::to_string(meta.height) +
         "\nfp=" + hex16(meta.fingerprint) + "\n";
}

std::uint64_t fingerprint(const Picture& picture) {
  std::uint8_t size_bytes[8];
  // Shifting writes the bytes in a fixed order on any machine: a width of 640 gives 80 02 00 00 in
  // hex. Hashing the sides first separates pictures with equal data but different shapes, such as
  // 2 × 8 and 4 × 4.
  for (int i = 0; i < 4; ++i) {
    size_bytes[i] = static_cast<std::uint8_t>(picture.width >> (8 * i));
    size_bytes[4 + i] = static_cast<std::uint8_t>(picture.height >> (8 * i));
  }
  std::uint64_t h = fnv1a(kFnvBasis, size_bytes);
  const std::size_t sample = pixels::bytes_per_sample(picture.layout);
  if constexpr (std::endian::native == std::endian::little) {
    return fnv1a(h, {picture.data.data(), picture.data.size()});
  } else {
    // Samples are native-endian in memory; hash them little-endian.
    std::uint8_t le[4];
    for (std::size_t i = 0; i + sample <= picture.data.size(); i += sample) {
      // Reverses one sample into le, so a big-endian machine gets the same fingerprint as a
      // little-endian one. The buffer limits samples to four bytes.
      for (std::size_t k = 0; k < sample; ++k) le[k] = picture.data[i + sample - 1 - k];
      h = fnv1a(h, {le, sample});
    }
    return h;
  }
}

Result<std::vector<std::uint8_t>> encode_mask_png(std::span<const std::uint8_t> mask, std::uint32_t width,
                                                 std::uint32_t height) {
  // The product is taken in 64 bits; in 32 bits 65536 × 65536 would wrap to 0 and let any mask
  // through.
  if (mask.size() < std::uint64_t{width} * height) {
    return fail(ErrorKind::InvalidOptions, "mask length does not match size");
  }
  std::vector<std::uint8_t> out;
  PngSink sink{&out, {}};
  if (!write_grey_png(mask.data(), width, height, sink)) {
    return std::unexpected(codec::to_engine_error({codec::CodecFailure::Encoding, sink.message}));
  }
  return out;
}

Result<Picture> decode_mask_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length test must come first, because std::equal reads eight bytes from the input without
  // knowing where it ends.
  if (bytes.size() < sizeof kSignature || !std::equal(kSignature, kSignature + 8, bytes.begin())) {
    return std::unexpected(codec::to_engine_error({codec::CodecFailure::Decoding, "Invalid PNG signature."}));
  }
  auto decoded = codec::decode_bytes(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  // L8 holds one byte per pixel, which is what the callers' width × height sizes rest on.
  return pixels::into_layout(std::move(decoded->picture), Layout::L8);
}

Result<std::optional<LoadedMask>> load(const FileSystem& fs, std::string_view dir, std::string_view picture_path) {
  const std::string key = session_key(picture_path);
  auto meta_bytes = read_optional(fs, meta_path(dir, key));
  if (!meta_bytes) return std::unexpected(meta_bytes.error());
  if (!*meta_bytes) return std::optional<LoadedMask>{};
  const std::string_view meta_str = as_text(**meta_bytes);
  // Invalid UTF-8 and a failed parse both end as an empty meta. Here that is a Corrupt error,
  // while read_state reports the same damage as Stale.
  const auto meta = text::is_valid_utf8(meta_str) ? parse_meta(meta_str) : std::nullopt;
  if (!meta) return fail(ErrorKind::Corrupt, "refine meta unreadable");

  auto mask_bytes = read_optional(fs, mask_path(dir, key));
  if (!mask_bytes) return std::unexpected(mask_bytes.error());
  if (!*mask_bytes) return std::optional<LoadedMask>{};  // a meta without its mask is no mask
  LoadedMask loaded;
  auto mask = decode_grey(**mask_bytes, loaded.width, loaded.height);
  if (!mask) return std::unexpected(mask.error());
  // Checked before the mask is handed out, so the returned sides agree with both the PNG and the
  // meta whose fingerprint goes with them.
  if (loaded.width != meta->width || loaded.height != meta->height) {
    return fail(ErrorKind::Corrupt, "refine mask size differs from its meta");
  }
  loaded.mask = std::move(*mask);
  loaded.fingerprint = meta->fingerprint;
  return std::optional<LoadedMask>(std::move(loaded));
}

Result<SessionState> read_state(const FileSystem& fs, std::string_view dir, std::string_view picture_path,
                                std::uint32_t width, std::uint32_t height, std::uint64_t fp) {
  const std::string key = session_key(picture_path);
  auto meta_bytes = read_optional(fs, meta_path(dir, key));
  if (!meta_bytes) return std::unexpected(meta_bytes.error());
  if (!*meta_bytes) return SessionState{None{}};
  const std::string_view meta_str = as_text(**meta_bytes);
  const auto meta = text::is_valid_utf8(meta_str) ? parse_meta(meta_str) : std::nullopt;
  // Width, height and fingerprint must all match; the test for an empty meta comes first so that
  // it is never dereferenced.
  if (!meta || *meta != RefineMeta{width, height, fp}) return SessionState{Stale{}};

  Current current;
  auto base_bytes = read_optional(fs, base_path(dir, key));
  if (!base_bytes) return std::unexpected(base_bytes.error());
  if (*base_bytes) {
    std::uint32_t bw = 0, bh = 0;
    auto base = decode_grey(**base_bytes, bw, bh);
    if (!base) return std::unexpected(base.error());
    if (bw != width || bh != height) return SessionState{Stale{}};
    current.base = std::move(*base);
  }
  auto ops_bytes = read_optional(fs, ops_path(dir, key));
  if (!ops_bytes) return std::unexpected(ops_bytes.error());
  // Text that is not UTF-8 is dropped without an error and the session stays Current. The JSON
  // itself is not examined here.
  if (*ops_bytes && text::is_valid_utf8(as_text(**ops_bytes))) current.ops_text = std::string(as_text(**ops_bytes));
  return SessionState{std::move(current)};
}

std::uint64_t open_reservation_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t edge) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // An upper bound, since each side is limited on its own. For 4000 × 3000 and edge 1000 it counts
  // 1000 × 1000, though the proxy is 1000 × 750; the total is 72,000,000 + 104,000,000 + 4,194,304
  // = 180,194,304 bytes.
  const std::uint64_t proxy = std::uint64_t{std::min(edge, width)} * std::min(edge, height);
  return pixels * 6 + (pixels + proxy) * 8 + kOpenSlackBytes;
}

Result<RefineSession> open(const FileSystem& fs, MemoryBudget& budget, std::string_view dir,
                           std::string_view picture_path, std::uint32_t edge) {
  // Probing supplies the sides before any pixels are decoded, so the memory can be reserved first.
  auto info = formats::probe(fs, picture_path);
  if (!info) return std::unexpected(info.error());
  // The editor's commands are never cancelled: this waits until the bytes fit.
  static const std::atomic<bool> never{false};
  // Plus what the decode itself holds; a file that changed since probing
  // and needs more is refused by the decoder.
  const std::uint64_t decode_bytes = codec::decode_peak_bytes(*info);
  auto permit = budget.acquire(open_reservation_bytes(info->width, info->height, edge) + decode_bytes, never);

  auto decoded = codec::decode(fs, picture_path, nullptr, 8, decode_bytes);
  if (!decoded) return std::unexpected(decoded.error());
  Picture& picture = decoded->picture;
  const std::uint32_t w = picture.width, h = picture.height;
  // The fingerprint needs the decoded picture at full size and in its own layout, so it is taken
  // before any scaling.
  auto state = read_state(fs, dir, picture_path, w, h, fingerprint(picture));
  if (!state) return std::unexpected(state.error());

  RefineSession out;
  out.width = w;
  out.height = h;
  Picture scaled;
  // Pictures that already fit are never enlarged; scaled then stays empty and the decoded picture
  // itself serves as the proxy.
  if (edge < std::max(w, h)) {
    const double ratio = std::min(static_cast<double>(edge) / w, static_cast<double>(edge) / h);
    const auto side = [&](std::uint32_t v) {
      // Keeps very thin pictures from losing a side: 10000 × 3 at edge 1000 has ratio 0.1, and 0.3
      // would round to 0.
      return static_cast<std::uint32_t>(std::max(std::round(v * ratio), 1.0));
    };
    scaled = resample::resize_exact(picture, side(w), side(h), resample::Filter::CatmullRom);
  }
  const Picture& proxy = scaled.empty() ? picture : scaled;
  out.proxy_width = proxy.width;
  out.proxy_height = proxy.height;

  // Encoded at the proxy's own long side, so it is not shrunk again.
  auto shown = thumb::encode_for_display(proxy, std::max(proxy.width, proxy.height), 92, false);
  if (!shown) return std::unexpected(shown.error());
  out.image = std::move(shown->bytes);
  out.mime = std::move(shown->mime);

  // With no session neither branch runs, leaving stale false and both the operations and the base
  // mask absent.
  if (std::holds_alternative<Stale>(*state)) {
    out.stale = true;
  } else if (auto* current = std::get_if<Current>(&*state)) {
    out.ops_text = std::move(current->ops_text);
    if (current->base) {
      if (current->base->size() < std::uint64_t{w} * h) return fail(ErrorKind::Corrupt, "base mask size");
      // The uninitialised pixels are all overwritten by the copy below, which reads
      // base.data.size() bytes; the size check above guards that read.
      Picture base = Picture::uninit(w, h, Layout::L8);
      std::copy_n(current->base->begin(), base.data.size(), base.data.begin());
      // Uses the proxy's sides rather than a ratio of its own, so mask and proxy match pixel for
      // pixel.
      if (proxy.width != w || proxy.height != h) {
        base = resample::resize_exact(base, proxy.width, proxy.height, resample::Filter::Triangle);
      }
      auto png = encode_mask_png(base.data, base.width, base.height);
      if (!png) return std::unexpected(png.error());
      out.base_png = std::move(*png);
    }
  }
  return out;
}

}  // namespace vanteq_core::refine::session
