// codec/rows.hpp: a JPEG read top to bottom one row at a time, for callers that
// resample while decoding and so never hold the whole picture. The rows are
// the stored ones: the EXIF orientation is reported, not applied.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/pixels.hpp"
#include "base/platform.hpp"

namespace vanteq_core::codec {

struct RowFormat {
  std::uint32_t width = 0;  // as decoded (stored orientation, DCT scale applied)
  std::uint32_t height = 0;
  Layout layout = Layout::Rgb8;  // Rgb8, or L8 for a greyscale file
  std::optional<std::uint16_t> orientation;  // EXIF value, if readable
  std::vector<std::uint8_t> icc;             // the profile a decoded picture would carry
};

class RowDecoder {
 public:
  virtual ~RowDecoder() = default;
  [[nodiscard]] virtual const RowFormat& format() const = 0;
  // Decodes the next row into `row` (width × channels bytes).
  [[nodiscard]] virtual Result<void> read_row(std::uint8_t* row) = 0;
  // Decodes the rows not read yet and checks the end of the file: a file that
  // is corrupt further down fails here as it would in a whole decode.
  [[nodiscard]] virtual Result<void> finish() = 0;
};

// Opens the JPEG at `path` with the same checks, errors and reservation test
// as codec::decode (jpeg_eighths and reserved_bytes as there). Other formats
// are refused with Unsupported.
[[nodiscard]] Result<std::unique_ptr<RowDecoder>> open_rows(const FileSystem& fs, std::string_view path,
                                                            const std::atomic<bool>* cancel,
                                                            std::uint8_t jpeg_eighths, std::uint64_t reserved_bytes);

}  // namespace vanteq_core::codec
