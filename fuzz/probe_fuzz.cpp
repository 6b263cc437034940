// Fuzzes format probing: any bytes give ImageInfo or an EngineError, never a
// crash, and a probed size stays within the pixel limit.
#include <cstdint>
#include <cstdlib>

#include "codec/formats.hpp"
#include "support/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vanteq_test::MemFs fs;
  fs.add_file("/in/x.jpg", vanteq_test::ByteVec(data, data + size));
  auto info = vanteq_core::formats::probe(fs, "/in/x.jpg");
  if (info && std::uint64_t{info->width} * info->height > 200'000'000) std::abort();
  vanteq_core::platform::SpanReader stream({data, size});
  (void)vanteq_core::formats::jpeg_reaches_end_marker(stream);
  return 0;
}
