// codec/webp.cpp: WebP headers, decoding (still and first animation frame)
// and lossless encoding on libwebp; ICCP and EXIF chunks through its demuxer
// and muxer.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/detail.hpp"
#include "codec/exif.hpp"

namespace vanteq_core::codec::detail {
namespace {

constexpr std::size_t kRiffHeader = 12;  // "RIFF", size, "WEBP"
constexpr std::uint8_t kVp8xExifFlag = 0x08;
constexpr std::size_t kMaxExifBytes = 1 << 20;  // orientation sits at the start of IFD0

std::string status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "file is truncated (not enough data)";
  }
  return "unknown error";
}

std::unexpected<EngineError> decode_failure(VP8StatusCode s) {
  CodecFailure f = CodecFailure::Decoding;
  if (s == VP8_STATUS_OUT_OF_MEMORY) f = CodecFailure::Limits;
  else if (s == VP8_STATUS_UNSUPPORTED_FEATURE) f = CodecFailure::Unsupported;
  else if (s == VP8_STATUS_INVALID_PARAM) f = CodecFailure::Parameter;
  return codec_fail(f, "WebP decoding error: " + status_text(s));
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The first `n` bytes of the stream (fewer when it is shorter).
Result<std::vector<std::uint8_t>> read_prefix(ReadSeek& in, std::size_t n) {
  if (auto r = in.rewind(); !r) return std::unexpected(platform::to_engine_error(r.error()));
  std::vector<std::uint8_t> buf(n);
  std::size_t got = 0;
  while (got < n) {
    auto k = in.read(std::span(buf).subspan(got));
    if (!k) return std::unexpected(platform::to_engine_error(k.error()));
    if (*k == 0) break;
    got += *k;
  }
  buf.resize(got);
  return buf;
}

// Walks the RIFF chunks by seeking past them and returns the orientation in
// the EXIF chunk, if any. Damage just ends the walk. Probe and decode both
// use this walk, so they always agree on the upright size.
std::optional<std::uint16_t> orientation_by_walking(ReadSeek& in) {
  std::uint64_t pos = kRiffHeader;
  for (int chunks = 0; chunks < 4096; ++chunks) {
    if (!in.seek(platform::SeekFrom::Start, static_cast<std::int64_t>(pos))) return std::nullopt;
    std::uint8_t head[8];
    if (!in.read_exact(head)) return std::nullopt;
    const std::uint32_t size = le32(head + 4);
    if (std::memcmp(head, "EXIF", 4) == 0) {
      std::vector<std::uint8_t> body(std::min<std::size_t>(size, kMaxExifBytes));
      if (!in.read_exact(body)) return std::nullopt;  // a chunk cut short counts as none
      return exif::orientation(body);
    }
    pos += 8 + std::uint64_t{size} + (size & 1u);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> chunk_of(const WebPDemuxer* demux, const char fourcc[4]) {
  std::vector<std::uint8_t> out;
  WebPChunkIterator it{};
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it) != 0) out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

// The first frame of an animation, composited on its canvas.
Result<Picture> first_frame(const WebPData& data) {
  WebPAnimDecoderOptions options;
  if (WebPAnimDecoderOptionsInit(&options) == 0) return codec_fail(CodecFailure::Decoding, "WebP decoding error: version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
  if (dec == nullptr) return codec_fail(CodecFailure::Decoding, "WebP decoding error: invalid animation");
  WebPAnimInfo info{};
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  Result<Picture> out = codec_fail(CodecFailure::Decoding, "WebP decoding error: invalid animation frame");
  if (WebPAnimDecoderGetInfo(dec, &info) != 0 && WebPAnimDecoderGetNext(dec, &frame, &timestamp) != 0) {
    Picture pic = Picture::uninit(info.canvas_width, info.canvas_height, Layout::Rgba8);
    std::memcpy(pic.data.data(), frame, pic.data.size());
    out = std::move(pic);
  }
  WebPAnimDecoderDelete(dec);
  return out;
}

// The chunks a picture needs (the frame's data, its alpha, the first frame of
// an animation, the colour profile and EXIF), read into a RIFF file of their
// own; every other chunk is skipped unread, so memory follows the picture,
// not what else the file carries. A file whose chunks end early keeps what
// there is, for libwebp to judge.
platform::IoResult<std::vector<std::uint8_t>> needed_chunks(ReadSeek& in) {
  const auto whole_file = [&]() -> platform::IoResult<std::vector<std::uint8_t>> {
    if (auto r = in.rewind(); !r) return std::unexpected(r.error());
    return in.read_to_end();
  };
  std::vector<std::uint8_t> out(12);
  if (auto head = in.read_exact(out); !head) return whole_file();
  if (std::memcmp(out.data(), "RIFF", 4) != 0 || std::memcmp(out.data() + 8, "WEBP", 4) != 0) return whole_file();
  bool have_frame = false;
  while (true) {
    std::uint8_t chunk[8];
    auto got = in.read(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got < sizeof chunk) break;  // a partial chunk header is the end
    const std::uint32_t size = std::uint32_t{chunk[4]} | (std::uint32_t{chunk[5]} << 8) |
                               (std::uint32_t{chunk[6]} << 16) | (std::uint32_t{chunk[7]} << 24);
    const std::uint64_t padded = std::uint64_t{size} + (size & 1);
    const std::string_view fourcc(reinterpret_cast<const char*>(chunk), 4);
    const bool frame = fourcc == "VP8 " || fourcc == "VP8L" || fourcc == "ANMF";
    const bool wanted = (frame && !have_frame) || fourcc == "VP8X" || fourcc == "ALPH" || fourcc == "ANIM" ||
                        fourcc == "ICCP" || fourcc == "EXIF";
    if (!wanted) {
      if (!in.seek(platform::SeekFrom::Current, static_cast<std::int64_t>(padded))) break;
      continue;
    }
    out.insert(out.end(), chunk, chunk + 8);
    // Grown as the bytes arrive: the size a chunk claims is not trusted
    // with memory.
    std::uint64_t done = 0;
    bool ended = false;
    while (done < padded && !ended) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(padded - done, 1 << 20));
      const std::size_t start = out.size();
      out.resize(start + step);
      auto n = in.read(std::span(out).subspan(start));
      if (!n) return std::unexpected(n.error());
      out.resize(start + *n);
      done += *n;
      ended = *n == 0;
    }
    if (done < padded) break;
    // A simple file is one frame chunk; in an extended one the first frame
    // (or animation frame) is all that is decoded.
    if (frame) have_frame = true;
  }
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int b = 0; b < 4; ++b) out[4 + b] = static_cast<std::uint8_t>(riff >> (8 * b));
  return out;
}

// What decoding costs. WebPGetFeatures sees the first frame chunk of a
// simple or extended file; an animation's frames are judged as lossless.
PixelFacts facts_of(const WebPBitstreamFeatures& f, const std::optional<std::uint16_t>& orientation) {
  PixelFacts facts;
  facts.animated = f.has_animation != 0;
  facts.channels = facts.animated || f.has_alpha != 0 ? 4 : 3;
  facts.lossless = f.format == 2;
  facts.turned = orientation && *orientation >= 5 && *orientation <= 8;
  return facts;
}

}  // namespace

Result<Header> webp_header(ReadSeek& in) {
  // The features of an extended file may sit behind other chunks: read more
  // until libwebp has what it needs or the file ends.
  std::size_t want = 4096;
  while (true) {
    auto prefix = read_prefix(in, want);
    if (!prefix) return std::unexpected(prefix.error());
    WebPBitstreamFeatures f{};
    const VP8StatusCode s = WebPGetFeatures(prefix->data(), prefix->size(), &f);
    if (s == VP8_STATUS_NOT_ENOUGH_DATA && prefix->size() == want && want < (std::size_t{1} << 30)) {
      want *= 8;
      continue;
    }
    if (s != VP8_STATUS_OK) return decode_failure(s);
    Header h{static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height), std::nullopt, {}};
    const bool extended = prefix->size() > 20 && std::memcmp(prefix->data() + 12, "VP8X", 4) == 0;
    if (extended && ((*prefix)[20] & kVp8xExifFlag) != 0) h.orientation = orientation_by_walking(in);
    h.facts = facts_of(f, h.orientation);
    return h;
  }
}

Result<Stored> webp_decode(ReadSeek& in, std::uint64_t reserved) {
  if (auto r = in.rewind(); !r) return std::unexpected(platform::to_engine_error(r.error()));
  auto file = needed_chunks(in);
  if (!file) return std::unexpected(platform::to_engine_error(file.error()));
  WebPBitstreamFeatures f{};
  if (const VP8StatusCode s = WebPGetFeatures(file->data(), file->size(), &f); s != VP8_STATUS_OK) {
    return decode_failure(s);
  }
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (auto ok = check_stored_size(w, h); !ok) return std::unexpected(ok.error());

  Stored out;
  const WebPData data{file->data(), file->size()};
  std::vector<std::uint8_t> icc;
  if (WebPDemuxer* demux = WebPDemux(&data)) {
    icc = chunk_of(demux, "ICCP");
    WebPDemuxDelete(demux);
  }
  if (file->size() > 20 && std::memcmp(file->data() + 12, "VP8X", 4) == 0 && ((*file)[20] & kVp8xExifFlag) != 0) {
    platform::SpanReader again(*file);
    out.orientation = orientation_by_walking(again);
  }
  // The chunks held in memory count for the file, which probing measured whole.
  if (auto ok = check_reserved(ImageFormat::Webp, facts_of(f, out.orientation), w, h, file->size(), 8, reserved);
      !ok) {
    return std::unexpected(ok.error());
  }

  if (f.has_animation != 0) {
    auto frame = first_frame(data);
    if (!frame) return std::unexpected(frame.error());
    out.picture = std::move(*frame);
  } else {
    out.picture = Picture::uninit(w, h, f.has_alpha != 0 ? Layout::Rgba8 : Layout::Rgb8);
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return codec_fail(CodecFailure::Decoding, "WebP decoding error: version mismatch");
    config.output.colorspace = f.has_alpha != 0 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.picture.data.data();
    config.output.u.RGBA.stride = static_cast<int>(out.picture.row_bytes());
    config.output.u.RGBA.size = out.picture.data.size();
    const VP8StatusCode s = WebPDecode(file->data(), file->size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (s != VP8_STATUS_OK) return decode_failure(s);
  }
  out.picture.icc = std::move(icc);
  return out;
}

Result<std::vector<std::uint8_t>> webp_encode(const Picture& pic, std::span<const std::uint8_t> icc) {
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) return codec_fail(CodecFailure::Encoding, "WebP encoding error: version mismatch");
  config.lossless = 1;
  config.exact = 1;  // keep the colour under fully transparent pixels
  WebPPicture wp;
  if (WebPPictureInit(&wp) == 0) return codec_fail(CodecFailure::Encoding, "WebP encoding error: version mismatch");
  wp.use_argb = 1;
  wp.width = static_cast<int>(pic.width);
  wp.height = static_cast<int>(pic.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  wp.writer = WebPMemoryWrite;
  wp.custom_ptr = &writer;
  const int stride = static_cast<int>(pic.row_bytes());
  const int imported = pic.layout == Layout::Rgba8 ? WebPPictureImportRGBA(&wp, pic.data.data(), stride)
                                                   : WebPPictureImportRGB(&wp, pic.data.data(), stride);
  const int encoded = imported != 0 && WebPEncode(&config, &wp) != 0;
  const WebPEncodingError code = wp.error_code;
  WebPPictureFree(&wp);
  std::vector<std::uint8_t> bytes(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (encoded == 0) {
    const CodecFailure f = code == VP8_ENC_ERROR_BAD_DIMENSION ? CodecFailure::Limits : CodecFailure::Encoding;
    return codec_fail(f, "WebP encoding error: code " + std::to_string(static_cast<int>(code)));
  }
  if (icc.empty()) return bytes;

  const WebPData image{bytes.data(), bytes.size()};
  WebPMux* m = WebPMuxCreate(&image, 0);
  if (m == nullptr) return codec_fail(CodecFailure::Encoding, "WebP encoding error: cannot add the colour profile");
  const WebPData profile{icc.data(), icc.size()};
  WebPData assembled{};
  const bool ok = WebPMuxSetChunk(m, "ICCP", &profile, 0) == WEBP_MUX_OK && WebPMuxAssemble(m, &assembled) == WEBP_MUX_OK;
  WebPMuxDelete(m);
  if (!ok) return codec_fail(CodecFailure::Encoding, "WebP encoding error: cannot add the colour profile");
  std::vector<std::uint8_t> with_profile(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return with_profile;
}

}  // namespace vanteq_core::codec::detail
