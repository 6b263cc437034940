// test_support.hpp: shared helpers for engine tests and fuzz targets.
//  - MemFs: an in-memory FileSystem with per-path, per-operation failure
//    injection, for failure matrices without touching the disk;
//  - synthetic pictures and their PNG, JPEG and WebP bytes, written straight
//    with libpng, libjpeg and libwebp so codec tests do not check our encoders
//    against themselves;
//  - EXIF and ICC fixtures built in memory (orientation blocks, a minimal RGB
//    profile) and header-only files with any claimed size;
//  - this process's resident memory as /proc/self/status gives it.
// Header-only and free of gtest, so fuzz targets can include it too.
#pragma once

#include <cstddef>
#include <cstdio>  // jpeglib.h needs size_t and FILE first
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/pixels.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"

namespace vanteq_test {

using vanteq_core::Layout;
using vanteq_core::Picture;
using vanteq_core::platform::DirEntryInfo;
using vanteq_core::platform::IoError;
using vanteq_core::platform::IoKind;
using vanteq_core::platform::IoResult;
using vanteq_core::platform::ReadSeek;
using vanteq_core::platform::SeekFrom;
using ByteVec = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// In-memory file system

// A ReadSeek over bytes it owns; optionally fails every read that would pass
// byte `fail_at` (a read error in the middle of a file).
class MemStream final : public ReadSeek {
 public:
  explicit MemStream(ByteVec bytes, std::optional<std::uint64_t> fail_at = std::nullopt,
                     IoError failure = {})
      : bytes_(std::move(bytes)), fail_at_(fail_at), failure_(std::move(failure)) {}

  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
    if (fail_at_ && pos_ + buf.size() > *fail_at_ && !buf.empty()) return std::unexpected(failure_);
    if (pos_ >= bytes_.size()) return std::size_t{0};
    const std::size_t n = std::min<std::size_t>(buf.size(), bytes_.size() - pos_);
    std::memcpy(buf.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  IoResult<std::uint64_t> seek(SeekFrom from, std::int64_t offset) override {
    const std::int64_t base = from == SeekFrom::Start ? 0
                              : from == SeekFrom::End ? static_cast<std::int64_t>(bytes_.size())
                                                      : static_cast<std::int64_t>(pos_);
    if (base + offset < 0) {
      return std::unexpected(vanteq_core::platform::io_error(IoKind::InvalidInput, "invalid seek to a negative position"));
    }
    pos_ = static_cast<std::uint64_t>(base + offset);
    return pos_;
  }

 private:
  ByteVec bytes_;
  std::uint64_t pos_ = 0;
  std::optional<std::uint64_t> fail_at_;
  IoError failure_;
};

// FileSystem operations, for failure injection and call counting.
enum class FsOp : std::uint8_t {
  OpenRead, FileLen, ModifiedSecs, ListDir, IsDir, CreateDirAll, CreateNewWrite, Read, Count
};

// Folders are explicit (add_dir, create_dir_all) or implied by the files
// below them. Paths are compared as given, without normalisation; use "/"
// separators. Thread safe, so batch workers may share one.
class MemFs final : public vanteq_core::FileSystem {
 public:
  void add_file(const std::string& path, ByteVec bytes, std::uint64_t modified = 1'700'000'000) {
    std::lock_guard lock(mutex_);
    files_[path] = File{std::move(bytes), modified};
  }
  void add_dir(const std::string& path) {
    std::lock_guard lock(mutex_);
    dirs_.insert({path, true});
  }
  void remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
    dirs_.erase(path);
  }
  // Makes `op` on `path` fail with `err`. For FsOp::Read, the stream that
  // open_read returns fails once a read would pass byte `after_bytes`;
  // for FsOp::CreateNewWrite the file is not created.
  void fail(const std::string& path, FsOp op, IoError err, std::uint64_t after_bytes = 0) {
    std::lock_guard lock(mutex_);
    failures_[{path, op}] = Failure{std::move(err), after_bytes};
  }
  void fail(const std::string& path, FsOp op, IoKind kind) {
    fail(path, op, IoError{kind, 0, std::string(kind_text(kind))});
  }
  void clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
  }
  [[nodiscard]] std::optional<ByteVec> file(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second.bytes;
  }
  [[nodiscard]] std::vector<std::string> file_paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [p, f] : files_) out.push_back(p);
    return out;
  }
  [[nodiscard]] std::size_t calls(FsOp op) const {
    std::lock_guard lock(mutex_);
    return calls_[static_cast<std::size_t>(op)];
  }

  IoResult<std::unique_ptr<ReadSeek>> open_read(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    if (auto f = check(path, FsOp::OpenRead)) return std::unexpected(*f);
    const auto it = files_.find(std::string(path));
    if (it == files_.end()) return std::unexpected(not_found(path));
    const auto rf = failures_.find({std::string(path), FsOp::Read});
    if (rf != failures_.end()) {
      return std::make_unique<MemStream>(it->second.bytes, rf->second.after_bytes, rf->second.err);
    }
    return std::make_unique<MemStream>(it->second.bytes);
  }
  IoResult<std::uint64_t> file_len(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    if (auto f = check(path, FsOp::FileLen)) return std::unexpected(*f);
    const auto it = files_.find(std::string(path));
    if (it != files_.end()) return it->second.bytes.size();
    if (dir_exists(path)) return 4096;
    return std::unexpected(not_found(path));
  }
  IoResult<std::uint64_t> modified_secs(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    if (auto f = check(path, FsOp::ModifiedSecs)) return std::unexpected(*f);
    const auto it = files_.find(std::string(path));
    if (it != files_.end()) return it->second.modified;
    if (dir_exists(path)) return 0;
    return std::unexpected(not_found(path));
  }
  IoResult<std::vector<DirEntryInfo>> list_dir(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    if (auto f = check(path, FsOp::ListDir)) return std::unexpected(*f);
    if (!dir_exists(path)) return std::unexpected(not_found(path));
    std::map<std::string, bool> entries;  // name → is folder
    const std::string prefix = std::string(path) + (path.ends_with('/') ? "" : "/");
    auto visit = [&](const std::string& p, bool is_file) {
      if (!p.starts_with(prefix) || p.size() == prefix.size()) return;
      const std::string rest = p.substr(prefix.size());
      const auto slash = rest.find('/');
      if (slash == std::string::npos) entries[rest] = entries[rest] || !is_file;
      else entries[rest.substr(0, slash)] = true;
    };
    for (const auto& [p, f] : files_) visit(p, true);
    for (const auto& [p, d] : dirs_) visit(p, false);
    std::vector<DirEntryInfo> out;
    for (const auto& [name, is_dir] : entries) out.push_back({vanteq_core::text::join(path, name), is_dir});
    return out;
  }
  IoResult<bool> is_dir(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    if (auto f = check(path, FsOp::IsDir)) return std::unexpected(*f);
    if (dir_exists(path)) return true;
    if (files_.contains(std::string(path))) return false;
    return std::unexpected(not_found(path));
  }
  IoResult<void> create_dir_all(std::string_view path) const override {
    std::lock_guard lock(mutex_);
    if (auto f = check(path, FsOp::CreateDirAll)) return std::unexpected(*f);
    if (files_.contains(std::string(path))) {
      return std::unexpected(IoError{IoKind::AlreadyExists, EEXIST, "File exists (os error 17)"});
    }
    dirs_.insert({std::string(path), true});
    return {};
  }
  IoResult<void> create_new_write(std::string_view path, std::span<const std::uint8_t> bytes) const override {
    std::lock_guard lock(mutex_);
    if (auto f = check(path, FsOp::CreateNewWrite)) return std::unexpected(*f);
    const std::string p(path);
    if (files_.contains(p) || dir_exists(path)) {
      return std::unexpected(IoError{IoKind::AlreadyExists, EEXIST, "File exists (os error 17)"});
    }
    files_[p] = File{ByteVec(bytes.begin(), bytes.end()), 1'700'000'000};
    return {};
  }

  static std::string_view kind_text(IoKind kind) {
    switch (kind) {
      case IoKind::NotFound: return "No such file or directory (os error 2)";
      case IoKind::PermissionDenied: return "Permission denied (os error 13)";
      case IoKind::AlreadyExists: return "File exists (os error 17)";
      case IoKind::UnexpectedEof: return "failed to fill whole buffer";
      case IoKind::InvalidInput: return "Invalid argument (os error 22)";
      case IoKind::Other: return "Input/output error (os error 5)";
    }
    return "error";
  }

 private:
  struct File {
    ByteVec bytes;
    std::uint64_t modified = 0;
  };
  struct Failure {
    IoError err;
    std::uint64_t after_bytes = 0;
  };

  std::optional<IoError> check(std::string_view path, FsOp op) const {
    ++calls_[static_cast<std::size_t>(op)];
    const auto it = failures_.find({std::string(path), op});
    if (it == failures_.end()) return std::nullopt;
    return it->second.err;
  }
  bool dir_exists(std::string_view path) const {
    const std::string p(path);
    if (dirs_.contains(p)) return true;
    const std::string prefix = p + (p.ends_with('/') ? "" : "/");
    for (const auto& [f, file] : files_) if (f.starts_with(prefix)) return true;
    for (const auto& [d, yes] : dirs_) if (d.starts_with(prefix)) return true;
    return false;
  }
  static IoError not_found(std::string_view) { return IoError{IoKind::NotFound, ENOENT, "No such file or directory (os error 2)"}; }

  mutable std::mutex mutex_;
  mutable std::map<std::string, File> files_;
  mutable std::map<std::string, bool> dirs_;
  std::map<std::pair<std::string, FsOp>, Failure> failures_;
  mutable std::array<std::size_t, static_cast<std::size_t>(FsOp::Count)> calls_{};
};

// ---------------------------------------------------------------------------
// Files on disk (for StdFs tests)

// A fresh, empty folder under the build's test-output folder.
inline std::string fresh_dir(const std::string& name) {
#ifdef VANTEQ_TEST_OUTPUT
  const std::filesystem::path root = VANTEQ_TEST_OUTPUT;
#else
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "vanteq-test-output";
#endif
  const auto dir = root / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ByteVec read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// Synthetic pictures

// A picture whose every sample is distinct enough to tell position apart:
// sample k of pixel (x, y) is fn(x, y, k) on the layout's scale (0..255 for
// 8-bit, 0..65535 for 16-bit, 0..1 for float).
template <class Fn>
Picture make_picture(std::uint32_t w, std::uint32_t h, Layout layout, Fn fn) {
  Picture p = Picture::zeroed(w, h, layout);
  const std::size_t ch = p.channels();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::size_t k = 0; k < ch; ++k) {
        const std::size_t i = (std::size_t{y} * w + x) * ch + k;
        const double v = fn(x, y, k);
        switch (vanteq_core::pixels::bytes_per_sample(layout)) {
          case 1: p.data[i] = static_cast<std::uint8_t>(v); break;
          case 2: p.samples<std::uint16_t>()[i] = static_cast<std::uint16_t>(v); break;
          default: p.samples<float>()[i] = static_cast<float>(v); break;
        }
      }
    }
  }
  return p;
}

// One value for every sample.
inline Picture solid(std::uint32_t w, std::uint32_t h, Layout layout, std::vector<double> px) {
  return make_picture(w, h, layout, [&](std::uint32_t, std::uint32_t, std::size_t k) { return px[k]; });
}

// 8-bit RGB gradient: red follows x, green follows y, blue is their mix.
inline Picture gradient_rgb8(std::uint32_t w, std::uint32_t h) {
  return make_picture(w, h, Layout::Rgb8, [&](std::uint32_t x, std::uint32_t y, std::size_t k) -> double {
    if (k == 0) return (x * 255u) / std::max(1u, w - 1);
    if (k == 1) return (y * 255u) / std::max(1u, h - 1);
    return ((x + y) * 37u) % 256u;
  });
}

// Blocks of 8 × 8 pixels in distinct flat colours (block index bx + by·cols
// picks one of `palette`), so a lossy JPEG still shows where each block went.
inline const std::array<std::array<std::uint8_t, 3>, 6>& block_palette() {
  static const std::array<std::array<std::uint8_t, 3>, 6> p{{
      {{230, 20, 20}}, {{20, 200, 20}}, {{20, 20, 230}}, {{230, 230, 20}}, {{20, 230, 230}}, {{230, 20, 230}}}};
  return p;
}
inline Picture blocks_rgb8(std::uint32_t cols, std::uint32_t rows) {
  return make_picture(cols * 8, rows * 8, Layout::Rgb8, [&](std::uint32_t x, std::uint32_t y, std::size_t k) {
    return double(block_palette()[(x / 8 + (y / 8) * cols) % 6][k]);
  });
}

// ---------------------------------------------------------------------------
// EXIF and ICC fixtures

// A TIFF block (as carried by EXIF) with one IFD0 entry: orientation.
inline ByteVec exif_tiff(std::uint16_t orientation, bool big_endian = false) {
  ByteVec t;
  auto u16 = [&](std::uint16_t v) {
    if (big_endian) { t.push_back(std::uint8_t(v >> 8)); t.push_back(std::uint8_t(v)); }
    else { t.push_back(std::uint8_t(v)); t.push_back(std::uint8_t(v >> 8)); }
  };
  auto u32 = [&](std::uint32_t v) {
    if (big_endian) { u16(std::uint16_t(v >> 16)); u16(std::uint16_t(v)); }
    else { u16(std::uint16_t(v)); u16(std::uint16_t(v >> 16)); }
  };
  t.push_back(big_endian ? 'M' : 'I');
  t.push_back(big_endian ? 'M' : 'I');
  u16(42);
  u32(8);       // IFD0 right after the header
  u16(1);       // one entry
  u16(0x0112);  // Orientation
  u16(3);       // SHORT
  u32(1);
  u16(orientation);
  u16(0);       // value padding to four bytes
  u32(0);       // no next IFD
  return t;
}

// The JPEG with an APP1 "Exif" segment holding `tiff` inserted after SOI.
inline ByteVec jpeg_with_exif(const ByteVec& jpeg, const ByteVec& tiff) {
  ByteVec seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  const std::size_t len = seg.size() - 2;
  seg[2] = std::uint8_t(len >> 8);
  seg[3] = std::uint8_t(len);
  ByteVec out = jpeg;
  out.insert(out.begin() + 2, seg.begin(), seg.end());
  return out;
}
inline ByteVec jpeg_with_orientation(const ByteVec& jpeg, std::uint16_t orientation, bool big_endian = false) {
  return jpeg_with_exif(jpeg, exif_tiff(orientation, big_endian));
}

// A structurally valid ICC profile with one copyright tag, in colour space
// `space` ("RGB " or "GRAY"); `marker` lands in the creator field so tests
// can tell profiles apart. The text is long and varied on purpose: libpng
// refuses profiles whose compressed iCCP chunk is tiny ("too short").
inline ByteVec minimal_icc(std::string_view space = "RGB ", std::uint32_t marker = 0x51445654) {
  constexpr std::uint32_t kSize = 512;
  ByteVec p(kSize, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    p[at] = std::uint8_t(v >> 24); p[at + 1] = std::uint8_t(v >> 16);
    p[at + 2] = std::uint8_t(v >> 8); p[at + 3] = std::uint8_t(v);
  };
  auto put4 = [&](std::size_t at, std::string_view s) { std::memcpy(&p[at], s.data(), 4); };
  put32(0, kSize);
  put32(8, 0x02100000);  // version 2.1
  put4(12, "mntr");
  put4(16, space);
  put4(20, "XYZ ");
  put4(36, "acsp");
  put32(68, 0x0000F6D6);  // D50 illuminant
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  put32(80, marker);      // creator
  put32(128, 1);          // one tag: 'cprt' of type 'text' from 144 to the end
  put4(132, "cprt");
  put32(136, 144);
  put32(140, kSize - 144);
  put4(144, "text");
  std::uint32_t seed = marker;
  for (std::size_t i = 152; i + 1 < kSize; ++i) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = static_cast<std::uint8_t>('A' + (seed >> 24) % 26);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Encoders (straight on the libraries)

struct PngExtras {
  ByteVec icc;
  ByteVec exif;        // a TIFF block for the eXIf chunk
  bool interlace = false;
  int palette_colors = 0;  // >0: write an 8-bit palette image of an Rgb8/Rgba8 picture with this many entries

  static PngExtras with_icc(ByteVec icc) { PngExtras e; e.icc = std::move(icc); return e; }
  static PngExtras with_exif(ByteVec tiff) { PngExtras e; e.exif = std::move(tiff); return e; }
  static PngExtras interlaced() { PngExtras e; e.interlace = true; return e; }
  static PngExtras palette(int colors) { PngExtras e; e.palette_colors = colors; return e; }
};

namespace detail {
inline void png_write_to_vector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<ByteVec*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
[[noreturn]] inline void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void png_quiet(png_structp, png_const_charp) {}

struct JpegFail {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
[[noreturn]] inline void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFail*>(c->err)->jump, 1); }
inline void jpeg_quiet(j_common_ptr, int) {}

// JPEG in memory of h rows of w pixels with `components` samples each:
// `configure(c)` adjusts the parameters after jpeg_set_defaults, `row(y)`
// gives row y, and a non-empty `icc` is written as the colour profile.
// Empty when libjpeg reports an error.
template <class Configure, class RowAt>
ByteVec jpeg_compress(std::uint32_t w, std::uint32_t h, int components, J_COLOR_SPACE in_space, const ByteVec& icc,
                      Configure configure, RowAt row) {
  jpeg_compress_struct c{};
  JpegFail err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = in_space;
  jpeg_set_defaults(&c);
  configure(c);
  jpeg_start_compress(&c, TRUE);
  if (!icc.empty()) jpeg_write_icc_profile(&c, icc.data(), static_cast<unsigned>(icc.size()));
  while (c.next_scanline < c.image_height) {
    JSAMPROW samples = const_cast<JSAMPROW>(row(c.next_scanline));
    jpeg_write_scanlines(&c, &samples, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  ByteVec out(mem, mem + size);
  std::free(mem);
  return out;
}
}  // namespace detail

// PNG of the picture's own layout (8 or 16 bits, grey/grey-alpha/RGB/RGBA);
// float layouts are not PNG layouts and give an empty result.
inline ByteVec png_bytes(const Picture& pic, const PngExtras& extras = {}) {
  using vanteq_core::pixels::bytes_per_sample;
  if (bytes_per_sample(pic.layout) == 4) return {};
  ByteVec out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::png_fail, detail::png_quiet);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(pic.height);
  std::vector<Picture> keep;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, detail::png_write_to_vector, nullptr);
  const int depth = bytes_per_sample(pic.layout) == 2 ? 16 : 8;
  int type = 0;
  switch (pic.channels()) {
    case 1: type = PNG_COLOR_TYPE_GRAY; break;
    case 2: type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case 3: type = PNG_COLOR_TYPE_RGB; break;
    default: type = PNG_COLOR_TYPE_RGBA; break;
  }
  const Picture* src = &pic;
  if (extras.palette_colors > 0 && depth == 8 && pic.channels() >= 3) {
    // Palette image: entry i holds the colour of the first pixel with index i.
    Picture idx = Picture::zeroed(pic.width, pic.height, Layout::L8);
    std::vector<png_color> pal;
    std::vector<png_byte> trans;
    for (std::size_t i = 0; i < pic.pixel_count(); ++i) {
      const std::uint8_t* px = pic.data.data() + i * pic.channels();
      std::size_t found = pal.size();
      for (std::size_t k = 0; k < pal.size(); ++k) {
        if (pal[k].red == px[0] && pal[k].green == px[1] && pal[k].blue == px[2] &&
            (pic.channels() == 3 || trans[k] == px[3])) { found = k; break; }
      }
      if (found == pal.size()) {
        if (pal.size() >= static_cast<std::size_t>(extras.palette_colors)) found = 0;
        else {
          pal.push_back({px[0], px[1], px[2]});
          trans.push_back(pic.channels() == 4 ? px[3] : 255);
        }
      }
      idx.data[i] = static_cast<std::uint8_t>(found);
    }
    png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    if (pic.channels() == 4) png_set_tRNS(png, info, trans.data(), static_cast<int>(trans.size()), nullptr);
    keep.push_back(std::move(idx));
    src = &keep.back();
    type = PNG_COLOR_TYPE_PALETTE;
  }
  png_set_IHDR(png, info, pic.width, pic.height, depth, type,
               extras.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!extras.icc.empty()) {
    png_set_iCCP(png, info, "ICC Profile", 0, extras.icc.data(), static_cast<png_uint_32>(extras.icc.size()));
  }
  if (!extras.exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(extras.exif.size()),
                   const_cast<png_bytep>(extras.exif.data()));
  }
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);  // our samples are little-endian
  if (extras.interlace) png_set_interlace_handling(png);
  for (std::uint32_t y = 0; y < pic.height; ++y) rows[y] = const_cast<png_bytep>(src->row(y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG chunk with its length and CRC.
inline void append_png_chunk(ByteVec& out, const char* type, const ByteVec& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(n >> s));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(body.size() + 4)));
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
}

// A PNG that claims w × h pixels but holds only a tiny IDAT: probing reads
// its size without anything picture-sized ever being allocated.
inline ByteVec png_header_only(std::uint32_t w, std::uint32_t h, std::uint8_t color_type = 2,
                               std::uint8_t depth = 8, const ByteVec& exif = {}) {
  ByteVec out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ByteVec ihdr;
  for (auto v : {w, h}) for (int s = 24; s >= 0; s -= 8) ihdr.push_back(std::uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {depth, color_type, 0, 0, 0});
  append_png_chunk(out, "IHDR", ihdr);
  if (!exif.empty()) append_png_chunk(out, "eXIf", exif);
  append_png_chunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  append_png_chunk(out, "IEND", {});
  return out;
}

// JPEG of an 8-bit grey or RGB picture (other layouts: empty), baseline or
// progressive.
inline ByteVec jpeg_bytes(const Picture& pic, int quality = 95, const ByteVec& icc = {}, bool progressive = false) {
  if (pic.layout != Layout::Rgb8 && pic.layout != Layout::L8) return {};
  return detail::jpeg_compress(
      pic.width, pic.height, static_cast<int>(pic.channels()), pic.layout == Layout::L8 ? JCS_GRAYSCALE : JCS_RGB,
      icc,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, quality, TRUE);
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        if (progressive) jpeg_simple_progression(&c);
      },
      [&](JDIMENSION y) { return pic.row(y); });
}

// A four-component JPEG of w × h pixels from interleaved CMYK samples, as
// Adobe software writes it (inverted: 255 is no ink); `ycck` stores it as YCCK.
inline ByteVec jpeg_cmyk_bytes(std::uint32_t w, std::uint32_t h, const ByteVec& cmyk, bool ycck = false) {
  return detail::jpeg_compress(
      w, h, 4, JCS_CMYK, {},
      [&](jpeg_compress_struct& c) {
        jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
        jpeg_set_quality(&c, 98, TRUE);
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
      },
      [&](JDIMENSION y) { return cmyk.data() + std::size_t{y} * w * 4; });
}

// The JPEG with the size fields of its SOF segment replaced: a header that
// claims any size without anything picture-sized behind it.
inline ByteVec jpeg_with_claimed_size(ByteVec jpeg, std::uint16_t w, std::uint16_t h) {
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    const std::uint8_t m = jpeg[i + 1];
    const std::size_t len = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      jpeg[i + 5] = std::uint8_t(h >> 8); jpeg[i + 6] = std::uint8_t(h);
      jpeg[i + 7] = std::uint8_t(w >> 8); jpeg[i + 8] = std::uint8_t(w);
      break;
    }
    i += 2 + len;
  }
  return jpeg;
}

struct WebpExtras {
  ByteVec icc;
  ByteVec exif;  // a TIFF block for the EXIF chunk
  bool lossy = false;

  static WebpExtras with_icc(ByteVec icc) { WebpExtras e; e.icc = std::move(icc); return e; }
  static WebpExtras with_exif(ByteVec tiff) { WebpExtras e; e.exif = std::move(tiff); return e; }
  static WebpExtras lossy_encoding() { WebpExtras e; e.lossy = true; return e; }
};

// WebP of an 8-bit RGB or RGBA picture (lossless unless asked), with optional
// ICCP and EXIF chunks.
inline ByteVec webp_bytes(const Picture& pic, const WebpExtras& extras = {}) {
  if (pic.layout != Layout::Rgb8 && pic.layout != Layout::Rgba8) return {};
  std::uint8_t* raw = nullptr;
  const int stride = static_cast<int>(pic.row_bytes());
  const int w = static_cast<int>(pic.width), h = static_cast<int>(pic.height);
  std::size_t n = 0;
  if (extras.lossy) {
    n = pic.layout == Layout::Rgb8 ? WebPEncodeRGB(pic.data.data(), w, h, stride, 90, &raw)
                                   : WebPEncodeRGBA(pic.data.data(), w, h, stride, 90, &raw);
  } else {
    n = pic.layout == Layout::Rgb8 ? WebPEncodeLosslessRGB(pic.data.data(), w, h, stride, &raw)
                                   : WebPEncodeLosslessRGBA(pic.data.data(), w, h, stride, &raw);
  }
  ByteVec out(raw, raw + n);
  WebPFree(raw);
  if (n == 0 || (extras.icc.empty() && extras.exif.empty())) return out;
  WebPData image{out.data(), out.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  if (mux == nullptr) return {};
  if (!extras.icc.empty()) {
    WebPData d{extras.icc.data(), extras.icc.size()};
    WebPMuxSetChunk(mux, "ICCP", &d, 1);
  }
  if (!extras.exif.empty()) {
    WebPData d{extras.exif.data(), extras.exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &d, 1);
  }
  WebPData assembled{};
  const bool ok = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(mux);
  if (!ok) return {};
  ByteVec result(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return result;
}

// An animated WebP of equally sized 8-bit RGBA frames, 100 ms each.
inline ByteVec webp_animation_bytes(const std::vector<Picture>& frames) {
  if (frames.empty()) return {};
  const int w = static_cast<int>(frames[0].width), h = static_cast<int>(frames[0].height);
  WebPAnimEncoderOptions options;
  if (WebPAnimEncoderOptionsInit(&options) == 0) return {};
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
  if (enc == nullptr) return {};
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  bool ok = true;
  for (const Picture& f : frames) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    ok = ok && WebPPictureImportRGBA(&pic, f.data.data(), static_cast<int>(f.row_bytes())) != 0 &&
         WebPAnimEncoderAdd(enc, &pic, timestamp, &config) != 0;
    WebPPictureFree(&pic);
    timestamp += 100;
  }
  WebPData out{};
  ok = ok && WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr) != 0 && WebPAnimEncoderAssemble(enc, &out) != 0;
  WebPAnimEncoderDelete(enc);
  ByteVec result = ok ? ByteVec(out.bytes, out.bytes + out.size) : ByteVec{};
  WebPDataClear(&out);
  return result;
}

// Bytes of an ASCII text, for signature tables.
inline ByteVec bytes_of(std::string_view s) { return ByteVec(s.begin(), s.end()); }

// kB of a "Vm...:" line of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when absent.
inline std::uint64_t status_kib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace vanteq_test
