// codec/png.cpp: PNG headers, decoding and encoding on libpng. libpng's
// error callback must not return; ours records the error and longjmps back
// to the guarded call. Guarded sections hold no C++ objects with destructors.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "codec/detail.hpp"
#include "codec/exif.hpp"

namespace vanteq_core::codec::detail {
namespace {

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writing = false;
  ReadSeek* in = nullptr;
  std::vector<std::uint8_t>* out = nullptr;
  std::optional<EngineError> error;

  PngState() = default;
  PngState(const PngState&) = delete;
  PngState& operator=(const PngState&) = delete;
  ~PngState() {
    if (writing) png_destroy_write_struct(&png, &info);
    else png_destroy_read_struct(&png, &info, nullptr);
  }
  [[nodiscard]] EngineError failure() const {
    return error.value_or(EngineError{writing ? "PNG encoding error" : "PNG decoding error",
                                      writing ? ErrorKind::Internal : ErrorKind::Corrupt});
  }
};

CodecFailure failure_of(std::string_view msg, bool writing) {
  if (writing) return CodecFailure::Encoding;
  if (msg.find("exceeds user limit") != std::string_view::npos || msg.find("too large") != std::string_view::npos ||
      msg.find("too wide") != std::string_view::npos || msg.find("insufficient memory") != std::string_view::npos ||
      msg.find("Out of memory") != std::string_view::npos) {
    return CodecFailure::Limits;
  }
  return CodecFailure::Decoding;
}

// Callbacks record the error in a helper whose temporaries are gone when it
// returns, and only then longjmp: a jump must not skip a destructor.
void record(PngState* st, png_const_charp msg) {
  if (st->error) return;
  const std::string text = msg != nullptr ? msg : "unknown error";
  st->error = to_engine_error(CodecError{failure_of(text, st->writing),
                                         (st->writing ? "PNG encoding error: " : "PNG decoding error: ") + text});
}

[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
  record(static_cast<PngState*>(png_get_error_ptr(png)), msg);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Reads exactly `len` bytes; false (with the error recorded) otherwise.
bool read_exact(PngState* st, png_bytep data, png_size_t len) {
  std::size_t done = 0;
  while (done < len) {
    auto n = st->in->read({data + done, len - done});
    if (!n) {
      if (!st->error) st->error = platform::to_engine_error(n.error());
      return false;
    }
    if (*n == 0) {
      if (!st->error) st->error = EngineError{"PNG decoding error: unexpected end of file", ErrorKind::Corrupt};
      return false;
    }
    done += *n;
  }
  return true;
}

void read_from_stream(png_structp png, png_bytep data, png_size_t len) {
  if (!read_exact(static_cast<PngState*>(png_get_io_ptr(png)), data, len)) png_error(png, "read error");
}

void write_to_vector(png_structp png, png_bytep data, png_size_t len) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  st->out->insert(st->out->end(), data, data + len);
}
void flush_nothing(png_structp) {}

// Runs `body` with libpng's errors caught; false when one was raised.
template <class Body>
[[gnu::noinline]] bool guarded(PngState& st, Body&& body) {
  if (setjmp(png_jmpbuf(st.png)) != 0) return false;
  body();
  return true;
}

// libpng refuses a zero side in the header with its own words; the engine
// says what is wrong instead.
Result<void> refuse_zero_size(ReadSeek& in) {
  auto start = in.position();
  if (!start) return std::unexpected(platform::to_engine_error(start.error()));
  std::uint8_t head[24] = {};  // signature, IHDR length and type, width, height
  auto got = in.read_exact(head);
  if (auto back = in.seek(platform::SeekFrom::Start, static_cast<std::int64_t>(*start)); !back) {
    return std::unexpected(platform::to_engine_error(back.error()));
  }
  if (!got || std::memcmp(head + 12, "IHDR", 4) != 0) return {};  // libpng reports these
  const auto be32 = [&](int at) {
    return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
           (std::uint32_t{head[at + 2]} << 8) | head[at + 3];
  };
  if (be32(16) == 0 || be32(20) == 0) return std::unexpected(EngineError{"Image has zero size", ErrorKind::Corrupt});
  return {};
}

Result<void> open_reader(PngState& st, ReadSeek& in) {
  if (auto ok = refuse_zero_size(in); !ok) return ok;
  st.in = &in;
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (st.png == nullptr) return codec_fail(CodecFailure::Limits, "PNG decoding error: out of memory");
  st.info = png_create_info_struct(st.png);
  if (st.info == nullptr) return codec_fail(CodecFailure::Limits, "PNG decoding error: out of memory");
  png_set_read_fn(st.png, &st, read_from_stream);
  // libpng's own side limit (1,000,000 px) would refuse valid panoramas; the
  // engine's pixel limit is checked on the header instead.
  png_set_user_limits(st.png, 0x7fffffffU, 0x7fffffffU);
  if (!guarded(st, [&] { png_read_info(st.png, st.info); })) return std::unexpected(st.failure());
  return {};
}

std::optional<std::uint16_t> orientation_of(const PngState& st) {
  png_uint_32 len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(st.png, st.info, &len, &exif) == 0 || exif == nullptr) return std::nullopt;
  return exif::orientation({exif, len});
}

}  // namespace

Result<Header> png_header(ReadSeek& in) {
  PngState st;
  if (auto ok = open_reader(st, in); !ok) return std::unexpected(ok.error());
  return Header{png_get_image_width(st.png, st.info), png_get_image_height(st.png, st.info), orientation_of(st)};
}

Result<Stored> png_decode(ReadSeek& in) {
  PngState st;
  if (auto ok = open_reader(st, in); !ok) return std::unexpected(ok.error());
  const png_uint_32 w = png_get_image_width(st.png, st.info);
  const png_uint_32 h = png_get_image_height(st.png, st.info);
  if (auto ok = check_stored_size(w, h); !ok) return std::unexpected(ok.error());
  Stored out;
  out.orientation = orientation_of(st);

  png_charp icc_name = nullptr;
  int icc_compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 icc_len = 0;
  const bool have_icc = png_get_iCCP(st.png, st.info, &icc_name, &icc_compression, &icc, &icc_len) != 0;
  std::vector<std::uint8_t> profile;
  if (have_icc && icc != nullptr) profile.assign(icc, icc + icc_len);

  std::size_t channels = 0, depth = 0, row_bytes = 0;
  if (!guarded(st, [&] {
        const int type = png_get_color_type(st.png, st.info);
        const int bits = png_get_bit_depth(st.png, st.info);
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st.png);
        if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(st.png);
        if (png_get_valid(st.png, st.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(st.png);
        if (bits == 16 && std::endian::native == std::endian::little) png_set_swap(st.png);
        png_set_interlace_handling(st.png);
        png_read_update_info(st.png, st.info);
        channels = png_get_channels(st.png, st.info);
        depth = png_get_bit_depth(st.png, st.info);
        row_bytes = png_get_rowbytes(st.png, st.info);
      })) {
    return std::unexpected(st.failure());
  }
  static constexpr Layout k8[] = {Layout::L8, Layout::La8, Layout::Rgb8, Layout::Rgba8};
  static constexpr Layout k16[] = {Layout::L16, Layout::La16, Layout::Rgb16, Layout::Rgba16};
  if (channels < 1 || channels > 4 || (depth != 8 && depth != 16)) {
    return codec_fail(CodecFailure::Unsupported, "PNG decoding error: unsupported colour type");
  }
  out.picture = Picture::uninit(w, h, depth == 8 ? k8[channels - 1] : k16[channels - 1]);
  if (row_bytes != out.picture.row_bytes()) {
    return codec_fail(CodecFailure::Decoding, "PNG decoding error: unexpected row size");
  }
  out.picture.icc = std::move(profile);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.picture.row(y);
  // Chunks after the picture data are not read: a missing IEND loses nothing.
  if (!guarded(st, [&] { png_read_image(st.png, rows.data()); })) return std::unexpected(st.failure());
  return out;
}

Result<std::vector<std::uint8_t>> png_encode(const Picture& pic, PngLevel level, std::span<const std::uint8_t> icc) {
  std::vector<std::uint8_t> bytes;
  PngState st;
  st.writing = true;
  st.out = &bytes;
  st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (st.png == nullptr) return codec_fail(CodecFailure::Encoding, "PNG encoding error: out of memory");
  st.info = png_create_info_struct(st.png);
  if (st.info == nullptr) return codec_fail(CodecFailure::Encoding, "PNG encoding error: out of memory");
  std::vector<png_bytep> rows(pic.height);
  for (std::uint32_t y = 0; y < pic.height; ++y) rows[y] = const_cast<png_bytep>(pic.row(y));
  const int zlevel = level == PngLevel::Fast ? 1 : level == PngLevel::Smallest ? 9 : 6;
  if (!guarded(st, [&] {
        png_set_write_fn(st.png, &st, write_to_vector, flush_nothing);
        png_set_benign_errors(st.png, 1);  // a profile libpng dislikes is dropped, not fatal
        png_set_IHDR(st.png, st.info, pic.width, pic.height, 8,
                     pic.layout == Layout::Rgba8 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(st.png, zlevel);
        png_set_filter(st.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        if (!icc.empty()) {
          png_set_iCCP(st.png, st.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                       static_cast<png_uint_32>(icc.size()));
        }
        png_write_info(st.png, st.info);
        png_write_image(st.png, rows.data());
        png_write_end(st.png, nullptr);
      })) {
    return std::unexpected(st.failure());
  }
  return bytes;
}

}  // namespace vanteq_core::codec::detail
