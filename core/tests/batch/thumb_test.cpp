/*
 * Encodes pictures for display and decodes the result again, so that the size is read from the
 * bytes themselves and not from what the encoder claims.
 */
#include "batch/preview.hpp"

#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "support/test_support.hpp"

using namespace vanteq_core;

TEST(EncodeForDisplay, ScalesToTheEdgeAndPicksTheFormat) {
  Picture opaque = vanteq_test::gradient_rgb8(400, 200);
  Picture cut_out = pixels::to_rgba8(opaque);
  // Index 3 is the alpha byte of the first RGBA pixel. One such pixel among 80,000 must be enough
  // to choose PNG, as JPEG has no alpha.
  cut_out.data[3] = 0;  // one transparent pixel
  struct Row {
    const char* what;
    const Picture* picture;
    std::uint32_t edge;
    bool fast;
    const char* mime;
    std::uint32_t w, h;
  };
  // The edge limits the longer side: 400 × 200 at 100 gives 100 × 50. At edge 1 the short side
  // would be 0.5 and is held at 1.
  const Row rows[] = {
      {"Catmull-Rom to the edge", &opaque, 100, false, "image/jpeg", 100, 50},
      {"fast thumbnail", &opaque, 100, true, "image/jpeg", 100, 50},
      {"small enough already", &opaque, 400, false, "image/jpeg", 400, 200},
      {"sides never fall to 0", &opaque, 1, true, "image/jpeg", 1, 1},
      {"transparency gives PNG", &cut_out, 40, false, "image/png", 40, 20},
  };
  for (const Row& r : rows) {
    const auto shown = thumb::encode_for_display(*r.picture, r.edge, 80, r.fast);
    ASSERT_TRUE(shown) << r.what << ": " << shown.error().message;
    EXPECT_EQ(shown->mime, r.mime) << r.what;
    const auto back = codec::decode_bytes(shown->bytes);
    ASSERT_TRUE(back) << r.what;
    EXPECT_EQ(back->picture.width, r.w) << r.what;
    EXPECT_EQ(back->picture.height, r.h) << r.what;
  }
}
