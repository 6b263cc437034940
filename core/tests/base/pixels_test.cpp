/*
 * Checks conversions between pixel layouts on pictures of one or two pixels, including the
 * rounding to 8 bits and the survival of the ICC bytes.
 */
#include "base/pixels.hpp"

#include <gtest/gtest.h>

using namespace vanteq_core;

TEST(Pixels, ConversionsKeepValues) {
  Picture grey = Picture::zeroed(2, 1, Layout::L16);
  grey.samples<std::uint16_t>()[0] = 65535;
  // 257 · 100 = 25700 is the 16-bit form of 100, as 65535 = 257 · 255 is that of 255.
  grey.samples<std::uint16_t>()[1] = 257 * 100;
  Picture rgba = pixels::to_rgba8(grey);
  ASSERT_EQ(rgba.data.size(), 8u);
  EXPECT_EQ(rgba.data[0], 255);
  EXPECT_EQ(rgba.data[3], 255);
  EXPECT_EQ(rgba.data[4], 100);
  EXPECT_EQ(rgba.data[6], 100);

  Picture f = Picture::zeroed(1, 1, Layout::Rgba32F);
  f.samples<float>()[0] = 2.0f;   // clamped
  f.samples<float>()[1] = -1.0f;  // clamped
  f.samples<float>()[2] = 0.5f;
  f.samples<float>()[3] = 1.0f;
  Picture back = pixels::to_rgb8(f);
  EXPECT_EQ(back.data[0], 255);
  EXPECT_EQ(back.data[1], 0);
  // 0.5 · 255 = 127.5, which rounds up.
  EXPECT_EQ(back.data[2], 128);

  Picture rgb = Picture::zeroed(1, 1, Layout::Rgb8);
  rgb.data = {10, 20, 30};
  rgb.icc = {1, 2, 3};
  Picture round = pixels::to_rgb8(pixels::to_rgba8(rgb));
  EXPECT_EQ(round.data, rgb.data);
  EXPECT_EQ(round.icc, rgb.icc);
}
