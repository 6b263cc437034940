// codec/jpeg.cpp: JPEG headers, decoding and encoding on libjpeg-turbo.
// libjpeg reports errors by calling error_exit, which must not return; ours
// records the error and longjmps back to the guarded call, so no libjpeg path
// can end the process. Guarded sections hold no C++ objects with destructors
// (longjmp would skip them); everything they touch lives outside.
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>

#include "codec/detail.hpp"
#include "codec/exif.hpp"

namespace vanteq_core::codec::detail {
namespace {

// Progressive files from cameras and encoders have about ten scans; each scan
// passes over every coefficient of the picture again, so files with many
// more are hostile (704 scans of a 200 MP picture took half a minute).
constexpr int kMaxScans = 100;

struct JpegErrors {
  jpeg_error_mgr mgr;  // first: libjpeg hands us a pointer to it
  std::jmp_buf jump;
  std::optional<EngineError> error;
  bool decoding = true;
  const std::atomic<bool>* cancel = nullptr;  // looked at by the progress monitor
};

CodecFailure failure_of(int code) {
  switch (code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return CodecFailure::Limits;
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_SOF_UNSUPPORTED:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_ARITH_NOTIMPL:
    case JERR_CCIR601_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL: return CodecFailure::Unsupported;
    default: return CodecFailure::Decoding;
  }
}

JpegErrors& errors_of(j_common_ptr c) { return *reinterpret_cast<JpegErrors*>(c->err); }

// Callbacks record the error in a helper whose temporaries are gone when it
// returns, and only then longjmp: a jump must not skip a destructor.
void record(j_common_ptr c, ErrorKind kind, const char* prefix, const char* text) {
  JpegErrors& e = errors_of(c);
  if (!e.error) e.error = EngineError{std::string(prefix) + text, kind};
}

void record_library_error(j_common_ptr c) {
  char text[JMSG_LENGTH_MAX];
  c->err->format_message(c, text);
  JpegErrors& e = errors_of(c);
  CodecFailure failure = failure_of(c->err->msg_code);
  if (!e.decoding && failure == CodecFailure::Decoding) failure = CodecFailure::Encoding;
  record(c, to_engine_error(CodecError{failure, ""}).kind,
         e.decoding ? "JPEG decoding error: " : "JPEG encoding error: ", text);
}

[[noreturn]] void jump(j_common_ptr c) { std::longjmp(errors_of(c).jump, 1); }

[[noreturn]] void on_error_exit(j_common_ptr c) {
  record_library_error(c);
  jump(c);
}

// Warnings (extraneous bytes, bad Huffman codes) are common in camera files
// and harmless. A premature end is not: libjpeg would pad the missing rows
// grey and report success, so it is an error here.
void on_message(j_common_ptr c, int level) {
  if (level != -1) return;
  const int code = c->err->msg_code;
  if (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER) return;
  char text[JMSG_LENGTH_MAX];
  c->err->format_message(c, text);
  record(c, ErrorKind::Corrupt, "JPEG decoding error: ", text);
  jump(c);
}

// libjpeg calls this every few rows of every pass.
void on_progress(j_common_ptr c) {
  const JpegErrors& e = errors_of(c);
  if (e.cancel != nullptr && e.cancel->load(std::memory_order_relaxed)) {
    record(c, ErrorKind::Cancelled, "", "Cancelled");
    jump(c);
  }
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
    record(c, ErrorKind::Corrupt, "JPEG decoding error: ", "too many progressive scans");
    jump(c);
  }
}

// A libjpeg source reading a ReadSeek. The end of the stream before the
// decoder is done means the file was cut short: libjpeg would pad the rest
// grey and report success, so it is an error here.
struct StreamSource {
  jpeg_source_mgr pub;  // first: libjpeg hands us a pointer to it
  ReadSeek* in;
  std::array<JOCTET, 8192> buf;
};

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

// Fills the buffer; false (with the error recorded) at the end or on failure.
bool refill(j_decompress_ptr c) {
  auto* s = reinterpret_cast<StreamSource*>(c->src);
  auto n = s->in->read(s->buf);
  if (!n) {
    JpegErrors& e = errors_of(reinterpret_cast<j_common_ptr>(c));
    if (!e.error) e.error = platform::to_engine_error(n.error());
    return false;
  }
  if (*n == 0) {
    record(reinterpret_cast<j_common_ptr>(c), ErrorKind::Corrupt, "JPEG decoding error: ", "Premature end of JPEG file");
    return false;
  }
  s->pub.next_input_byte = s->buf.data();
  s->pub.bytes_in_buffer = *n;
  return true;
}

boolean source_fill(j_decompress_ptr c) {
  if (!refill(c)) jump(reinterpret_cast<j_common_ptr>(c));
  return TRUE;
}

void source_skip(j_decompress_ptr c, long count) {
  if (count <= 0) return;
  auto n = static_cast<std::size_t>(count);
  while (n > c->src->bytes_in_buffer) {
    n -= c->src->bytes_in_buffer;
    source_fill(c);
  }
  c->src->next_input_byte += n;
  c->src->bytes_in_buffer -= n;
}

struct Decompress {
  jpeg_decompress_struct c{};
  JpegErrors err{};
  StreamSource src{};
  jpeg_progress_mgr progress{};
  bool created = false;
  JOCTET* icc = nullptr;
  unsigned icc_len = 0;

  explicit Decompress(ReadSeek& in) {
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error_exit;
    err.mgr.emit_message = on_message;
    src.in = &in;
    src.pub.init_source = source_init;
    src.pub.fill_input_buffer = source_fill;
    src.pub.skip_input_data = source_skip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = source_term;
    progress.progress_monitor = on_progress;
  }
  Decompress(const Decompress&) = delete;
  Decompress& operator=(const Decompress&) = delete;
  ~Decompress() {
    if (created) jpeg_destroy_decompress(&c);
    std::free(icc);
  }
  [[nodiscard]] EngineError error() const {
    return err.error.value_or(EngineError{"JPEG decoding error", ErrorKind::Corrupt});
  }
};

// Runs `body` with libjpeg's errors caught; false when one was raised.
template <class Body>
[[gnu::noinline]] bool guarded(JpegErrors& err, Body&& body) {
  if (setjmp(err.jump) != 0) return false;
  body();
  return true;
}

// Opens the decompressor and reads up to the first scan, keeping the APP1
// (EXIF) and APP2 (ICC) segments.
bool open_and_read_header(Decompress& d) {
  return guarded(d.err, [&] {
    jpeg_create_decompress(&d.c);
    d.created = true;
    d.c.src = &d.src.pub;
    d.c.progress = &d.progress;
    d.c.mem->max_memory_to_use = static_cast<long>(kDecodeAllocLimit);
    jpeg_save_markers(&d.c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.c, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d.c, TRUE);
  });
}

std::optional<std::uint16_t> orientation_of(const jpeg_decompress_struct& c) {
  for (jpeg_saved_marker_ptr m = c.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    if (auto o = exif::orientation({m->data, m->data_length})) return o;
  }
  return std::nullopt;
}

// Adobe applications store CMYK inverted (255 = no ink); others plainly.
void cmyk_row_to_rgb(const JOCTET* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int ch = 0; ch < 3; ++ch) {
      const unsigned v = inverted ? cmyk[ch] : 255u - cmyk[ch];
      rgb[ch] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
  }
}

// Destination: libjpeg's memory destination, freed by us.
struct Compress {
  jpeg_compress_struct c{};
  JpegErrors err{};
  bool created = false;
  unsigned char* out = nullptr;
  unsigned long out_len = 0;

  Compress() {
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error_exit;
    err.mgr.emit_message = on_message;
    err.decoding = false;
  }
  Compress(const Compress&) = delete;
  Compress& operator=(const Compress&) = delete;
  ~Compress() {
    if (created) jpeg_destroy_compress(&c);
    std::free(out);
  }
};

// What decoding costs, from the header just read.
PixelFacts facts_of(const jpeg_decompress_struct& c, const std::optional<std::uint16_t>& orientation) {
  PixelFacts f;
  f.channels = static_cast<std::uint8_t>(std::clamp(c.num_components, 1, 4));
  f.progressive = c.progressive_mode != 0;
  f.turned = orientation && *orientation >= 5 && *orientation <= 8;
  return f;
}

}  // namespace

Result<Header> jpeg_header(ReadSeek& in) {
  Decompress d(in);
  if (!open_and_read_header(d)) return std::unexpected(d.error());
  const auto orientation = orientation_of(d.c);
  return Header{d.c.image_width, d.c.image_height, orientation, facts_of(d.c, orientation)};
}

namespace {

// What jpeg_decode and the row decoder set up before the first row.
struct Started {
  std::optional<std::uint16_t> orientation;
  bool cmyk = false;      // rows come as CMYK and are converted to RGB
  bool inverted = false;  // Adobe's inverted CMYK
  bool grey = false;
  std::vector<std::uint8_t> icc;  // kept only when it still describes the samples
};

// Reads the header, runs the size and reservation checks, and starts the
// decompressor at eighths/8 of the stored size.
Result<Started> start(Decompress& d, std::uint8_t eighths, std::uint64_t reserved) {
  if (!open_and_read_header(d)) return std::unexpected(d.error());
  if (auto ok = check_stored_size(d.c.image_width, d.c.image_height); !ok) return std::unexpected(ok.error());
  Started s;
  s.orientation = orientation_of(d.c);
  if (auto ok = check_reserved(ImageFormat::Jpeg, facts_of(d.c, s.orientation), d.c.image_width,
                               d.c.image_height, 0, eighths, reserved);
      !ok) {
    return std::unexpected(ok.error());
  }
  const J_COLOR_SPACE source = d.c.jpeg_color_space;
  s.cmyk = source == JCS_CMYK || source == JCS_YCCK;
  s.grey = source == JCS_GRAYSCALE;
  s.inverted = d.c.saw_Adobe_marker != 0;
  bool have_icc = false;
  const bool cmyk = s.cmyk, grey = s.grey;
  if (!guarded(d.err, [&] {
        have_icc = jpeg_read_icc_profile(&d.c, &d.icc, &d.icc_len) != 0;
        d.c.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
        // DCT scaling: the inverse transform makes eighths/8 of each block's
        // pixels, so a reduced picture never exists at full size.
        d.c.scale_num = eighths;
        d.c.scale_denom = 8;
        jpeg_start_decompress(&d.c);
      })) {
    return std::unexpected(d.error());
  }
  // A CMYK profile no longer describes the RGB samples we make of it.
  if (have_icc && !cmyk) s.icc.assign(d.icc, d.icc + d.icc_len);
  return s;
}

// Decodes the rows up to `end` (exclusive) into where `row_at(y)` says;
// CMYK goes through `cmyk_row` and is converted on the way.
template <class RowAt>
bool read_rows(Decompress& d, const Started& s, std::vector<JOCTET>& cmyk_row, std::uint32_t end, RowAt&& row_at) {
  return guarded(d.err, [&] {
    while (d.c.output_scanline < end) {
      const std::uint32_t y = d.c.output_scanline;
      JSAMPROW row = s.cmyk ? cmyk_row.data() : row_at(y);
      if (jpeg_read_scanlines(&d.c, &row, 1) != 1) continue;
      if (s.cmyk) cmyk_row_to_rgb(cmyk_row.data(), row_at(y), d.c.output_width, s.inverted);
    }
  });
}

bool finish_decode(Decompress& d) {
  return guarded(d.err, [&] { jpeg_finish_decompress(&d.c); });
}

// Rows top to bottom, for a caller that never holds the whole picture.
class JpegRowDecoder final : public RowDecoder {
 public:
  JpegRowDecoder(std::unique_ptr<OwnedStream> stream, const std::atomic<bool>* cancel)
      : stream_(std::move(stream)), d_(stream_->in) {
    d_.err.cancel = cancel;
  }

  Result<void> start_rows(std::uint8_t eighths, std::uint64_t reserved) {
    auto started = start(d_, eighths, reserved);
    if (!started) return std::unexpected(started.error());
    started_ = std::move(*started);
    cmyk_row_.resize(started_.cmyk ? std::size_t{d_.c.output_width} * 4 : 0);
    format_ = {d_.c.output_width, d_.c.output_height, started_.grey ? Layout::L8 : Layout::Rgb8,
               started_.orientation, std::move(started_.icc)};
    return {};
  }

  [[nodiscard]] const RowFormat& format() const override { return format_; }

  // After an error libjpeg's state is undefined: every later call gives the same error.
  Result<void> read_row(std::uint8_t* row) override {
    if (failed_) return std::unexpected(d_.error());
    if (d_.c.output_scanline >= d_.c.output_height) return fail(ErrorKind::Internal, "No rows left to read");
    failed_ = !read_rows(d_, started_, cmyk_row_, d_.c.output_scanline + 1, [row](std::uint32_t) { return row; });
    if (failed_) return std::unexpected(d_.error());
    return {};
  }

  Result<void> finish() override {
    if (failed_) return std::unexpected(d_.error());
    std::vector<std::uint8_t> rest(std::size_t{format_.width} * pixels::channels(format_.layout));
    failed_ = !read_rows(d_, started_, cmyk_row_, d_.c.output_height, [&](std::uint32_t) { return rest.data(); }) ||
              !finish_decode(d_);
    if (failed_) return std::unexpected(d_.error());
    return {};
  }

 private:
  std::unique_ptr<OwnedStream> stream_;  // before the decompressor, which reads from it
  Decompress d_;
  Started started_;
  std::vector<JOCTET> cmyk_row_;
  RowFormat format_;
  bool failed_ = false;
};

}  // namespace

Result<Stored> jpeg_decode(ReadSeek& in, const std::atomic<bool>* cancel, std::uint8_t eighths,
                           std::uint64_t reserved) {
  Decompress d(in);
  d.err.cancel = cancel;
  auto started = start(d, eighths, reserved);
  if (!started) return std::unexpected(started.error());
  const std::uint32_t w = d.c.output_width, h = d.c.output_height;
  Stored out;
  out.orientation = started->orientation;
  out.picture = Picture::uninit(w, h, started->grey ? Layout::L8 : Layout::Rgb8);
  out.picture.icc = std::move(started->icc);
  std::vector<JOCTET> cmyk_row(started->cmyk ? std::size_t{w} * 4 : 0);
  Picture& pic = out.picture;
  if (!read_rows(d, *started, cmyk_row, h, [&](std::uint32_t y) { return pic.row(y); }) || !finish_decode(d)) {
    return std::unexpected(d.error());
  }
  return out;
}

Result<std::unique_ptr<RowDecoder>> jpeg_rows(std::unique_ptr<OwnedStream> stream, const std::atomic<bool>* cancel,
                                              std::uint8_t eighths, std::uint64_t reserved) {
  auto decoder = std::make_unique<JpegRowDecoder>(std::move(stream), cancel);
  if (auto ok = decoder->start_rows(eighths, reserved); !ok) return std::unexpected(ok.error());
  return decoder;
}

Result<std::vector<std::uint8_t>> jpeg_encode(const Picture& rgb, int quality, std::span<const std::uint8_t> icc) {
  Compress e;
  const Picture* src = &rgb;
  if (!guarded(e.err, [&] {
        jpeg_create_compress(&e.c);
        e.created = true;
        jpeg_mem_dest(&e.c, &e.out, &e.out_len);
        e.c.image_width = src->width;
        e.c.image_height = src->height;
        e.c.input_components = 3;
        e.c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&e.c);
        jpeg_set_quality(&e.c, quality, TRUE);  // baseline tables
        for (int i = 0; i < e.c.num_components; ++i) {
          e.c.comp_info[i].h_samp_factor = 1;  // 4:4:4
          e.c.comp_info[i].v_samp_factor = 1;
        }
        e.c.optimize_coding = TRUE;
        jpeg_start_compress(&e.c, TRUE);
        if (!icc.empty()) jpeg_write_icc_profile(&e.c, icc.data(), static_cast<unsigned>(icc.size()));
        while (e.c.next_scanline < e.c.image_height) {
          JSAMPROW row = const_cast<JSAMPROW>(src->row(e.c.next_scanline));
          jpeg_write_scanlines(&e.c, &row, 1);
        }
        jpeg_finish_compress(&e.c);
      })) {
    return std::unexpected(e.err.error.value_or(EngineError{"JPEG encoding error", ErrorKind::Internal}));
  }
  return std::vector<std::uint8_t>(e.out, e.out + e.out_len);
}

}  // namespace vanteq_core::codec::detail
