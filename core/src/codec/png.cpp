// codec/png.cpp: PNG headers, decoding and encoding on libpng. libpng's
// error callback must not return; ours records the error and longjmps back
// to the guarded call. Guarded sections hold no C++ objects with destructors.
#include <png.h>

#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

constexpr std::size_t kPushSliceBytes = 64 * 1024;

// The progressive reader's state: the picture it fills and when it is whole.
struct PushState {
  PngState st;
  Stored out;
  std::vector<std::uint8_t> profile;
  std::optional<EngineError> setup_error;
  png_uint_32 height = 0;
  int last_pass = 0;              // the last interlace pass holding any pixel
  png_uint_32 last_pass_row = 0;  // that pass's last row
  bool done = false;
};

// The last Adam7 pass that holds pixels of a width × height picture, and its last row.
std::pair<int, png_uint_32> last_adam7_row(png_uint_32 width, png_uint_32 height) {
  static constexpr png_uint_32 kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr png_uint_32 kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
  for (int pass = 6; pass >= 0; --pass) {
    if (width > kStartX[pass] && height > kStartY[pass]) {
      const png_uint_32 rows = (height - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass];
      return {pass, kStartY[pass] + (rows - 1) * kStepY[pass]};
    }
  }
  return {0, height - 1};
}

// Sets up the transforms and the picture once the header chunks are in.
// Returns false with setup_error set when the picture cannot be made.
bool prepare_picture(PushState& ps) noexcept {
  PngState& st = ps.st;
  const png_uint_32 w = png_get_image_width(st.png, st.info);
  const png_uint_32 h = png_get_image_height(st.png, st.info);
  if (auto ok = check_stored_size(w, h); !ok) {
    ps.setup_error = ok.error();
    return false;
  }
  png_charp icc_name = nullptr;
  int icc_compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 icc_len = 0;
  try {
    if (png_get_iCCP(st.png, st.info, &icc_name, &icc_compression, &icc, &icc_len) != 0 && icc != nullptr) {
      ps.profile.assign(icc, icc + icc_len);
    }
    const int type = png_get_color_type(st.png, st.info);
    const int bits = png_get_bit_depth(st.png, st.info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st.png);
    if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(st.png);
    if (png_get_valid(st.png, st.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(st.png);
    if (bits == 16 && std::endian::native == std::endian::little) png_set_swap(st.png);
    const bool interlaced = png_set_interlace_handling(st.png) > 1;
    png_read_update_info(st.png, st.info);
    const std::size_t channels = png_get_channels(st.png, st.info);
    const std::size_t depth = png_get_bit_depth(st.png, st.info);
    static constexpr Layout k8[] = {Layout::L8, Layout::La8, Layout::Rgb8, Layout::Rgba8};
    static constexpr Layout k16[] = {Layout::L16, Layout::La16, Layout::Rgb16, Layout::Rgba16};
    if (channels < 1 || channels > 4 || (depth != 8 && depth != 16)) {
      ps.setup_error = EngineError{"PNG decoding error: unsupported colour type", ErrorKind::Unsupported};
      return false;
    }
    // Zeroed: an interlaced picture's rows are combined into what is there.
    ps.out.picture = Picture::zeroed(w, h, depth == 8 ? k8[channels - 1] : k16[channels - 1]);
    if (png_get_rowbytes(st.png, st.info) != ps.out.picture.row_bytes()) {
      ps.setup_error = EngineError{"PNG decoding error: unexpected row size", ErrorKind::Corrupt};
      return false;
    }
    ps.height = h;
    if (interlaced) {
      std::tie(ps.last_pass, ps.last_pass_row) = last_adam7_row(w, h);
    } else {
      ps.last_pass_row = h - 1;
    }
  } catch (const std::bad_alloc&) {
    ps.setup_error = EngineError{"Not enough memory to decode the image", ErrorKind::TooLarge};
    return false;
  } catch (const std::length_error&) {
    ps.setup_error = EngineError{"Not enough memory to decode the image", ErrorKind::TooLarge};
    return false;
  }
  return true;
}

void on_push_info(png_structp png, png_infop) {
  auto* ps = static_cast<PushState*>(png_get_progressive_ptr(png));
  if (!prepare_picture(*ps)) {
    ps->done = true;  // nothing more to read; the setup error is reported
    png_error(png, "setup failed");
  }
}

void on_push_row(png_structp png, png_bytep new_row, png_uint_32 row, int pass) {
  auto* ps = static_cast<PushState*>(png_get_progressive_ptr(png));
  if (new_row == nullptr || row >= ps->height) return;
  png_progressive_combine_row(png, ps->out.picture.row(row), new_row);
  // libpng inflates nothing after the last row (it only notes the extra
  // data); done stops the feeding.
  if (pass == ps->last_pass && row == ps->last_pass_row) ps->done = true;
}

void on_push_end(png_structp png, png_infop) { static_cast<PushState*>(png_get_progressive_ptr(png))->done = true; }

// The decoded layout's samples by the transforms prepare_picture sets up
// (palette to RGB, grey below 8 bits to 8, tRNS to alpha).
PixelFacts facts_of(const PngState& st, const std::optional<std::uint16_t>& orientation) {
  const int type = png_get_color_type(st.png, st.info);
  int channels = (type & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
  if ((type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(st.png, st.info, PNG_INFO_tRNS) != 0) ++channels;
  PixelFacts f;
  f.channels = static_cast<std::uint8_t>(channels);
  f.sample_bytes = png_get_bit_depth(st.png, st.info) == 16 ? 2 : 1;
  f.turned = orientation && *orientation >= 5 && *orientation <= 8;
  return f;
}

}  // namespace

Result<Header> png_header(ReadSeek& in) {
  PngState st;
  if (auto ok = open_reader(st, in); !ok) return std::unexpected(ok.error());
  const auto orientation = orientation_of(st);
  return Header{png_get_image_width(st.png, st.info), png_get_image_height(st.png, st.info), orientation,
                facts_of(st, orientation)};
}

Result<Stored> png_decode(ReadSeek& in, const std::atomic<bool>* cancel, std::uint64_t reserved) {
  if (auto ok = refuse_zero_size(in); !ok) return std::unexpected(ok.error());
  // libpng's progressive reader skips eXIf: the orientation comes from a
  // header pass of the reader the probe uses, so both always agree.
  auto start = in.position();
  if (!start) return std::unexpected(platform::to_engine_error(start.error()));
  auto header = png_header(in);
  if (!header) return std::unexpected(header.error());
  if (auto ok = check_reserved(ImageFormat::Png, header->facts, header->width, header->height, 0, 8,
                               reserved);
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto back = in.seek(platform::SeekFrom::Start, static_cast<std::int64_t>(*start)); !back) {
    return std::unexpected(platform::to_engine_error(back.error()));
  }
  PushState ps;
  ps.out.orientation = header->orientation;
  PngState& st = ps.st;
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
  if (st.png == nullptr) return codec_fail(CodecFailure::Limits, "PNG decoding error: out of memory");
  st.info = png_create_info_struct(st.png);
  if (st.info == nullptr) return codec_fail(CodecFailure::Limits, "PNG decoding error: out of memory");
  png_set_user_limits(st.png, 0x7fffffffU, 0x7fffffffU);
  png_set_progressive_read_fn(st.png, &ps, on_push_info, on_push_row, on_push_end);
  // Fed in slices so that a cancel is seen between them and reading stops as
  // soon as the last row is in: compressed data after the picture (which
  // can inflate to gigabytes of nothing) is never read.
  std::vector<std::uint8_t> slice(kPushSliceBytes);
  while (!ps.done) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return fail(ErrorKind::Cancelled, "Cancelled");
    auto n = in.read(slice);
    if (!n) return std::unexpected(platform::to_engine_error(n.error()));
    if (*n == 0) return codec_fail(CodecFailure::Decoding, "PNG decoding error: unexpected end of file");
    if (!guarded(st, [&] { png_process_data(st.png, st.info, slice.data(), *n); })) {
      if (ps.setup_error) return std::unexpected(*ps.setup_error);
      return std::unexpected(st.failure());
    }
  }
  if (ps.setup_error) return std::unexpected(*ps.setup_error);
  ps.out.picture.icc = std::move(ps.profile);
  return std::move(ps.out);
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
