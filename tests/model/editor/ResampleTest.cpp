/*
 * Checks the resampling kernels' shapes and names, that every filter keeps flat colour and
 * averages fine detail, that transparent pixels lend no colour, that bad sizes give an empty
 * result, and the aspect-ratio helper ScaledOtherSide. Filled and Pixel build and index row-major
 * RGBA buffers of four bytes per pixel.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/editor/Resample.h"

namespace bexo::model {
namespace {

TRgbaImage Filled(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  TRgbaImage img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
  return img;
}

const uint8_t* Pixel(const TRgbaImage& img, int x, int y) { return img.pixels.data() + (size_t(y) * img.width + x) * 4; }

TEST(Resample, KernelsHaveTheirClassicShapes) {
  struct Case {
    TResampleFilter f;
    const char* name;
    double support, atZero, atHalf;
  };
  const Case cases[] = {
      {TResampleFilter::Box, "Box", 0.5, 1.0, 0.0},
      {TResampleFilter::Triangle, "Triangle", 1.0, 1.0, 0.5},
      {TResampleFilter::Hermite, "Hermite", 1.0, 1.0, 0.5},
      {TResampleFilter::Bell, "Bell", 1.5, 0.75, 0.5},
      {TResampleFilter::Spline, "Spline", 2.0, 2.0 / 3, 23.0 / 48},
      {TResampleFilter::Lanczos3, "Lanczos3", 3.0, 1.0, 0.6079271},
      {TResampleFilter::Mitchell, "Mitchell", 2.0, 8.0 / 9, 0.5347222},
  };
  ASSERT_EQ(ResampleFilters().size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResampleFilters()[i], c.f);  // the dialog's order
    EXPECT_STREQ(ResampleFilterName(c.f), c.name);
    EXPECT_EQ(ResampleSupport(c.f), c.support);
    EXPECT_NEAR(ResampleWeight(c.f, 0), c.atZero, 1e-6);
    EXPECT_NEAR(ResampleWeight(c.f, 0.5), c.atHalf, 1e-6);
    EXPECT_NEAR(ResampleWeight(c.f, -0.5), c.atHalf, 1e-6);
    // Just past the support, the weight must be exactly zero.
    EXPECT_EQ(ResampleWeight(c.f, c.support + 0.01), 0.0);
  }
}

TEST(Resample, EveryFilterKeepsFlatColourAndAveragesDetail) {
  for (TResampleFilter f : ResampleFilters()) {
    SCOPED_TRACE(ResampleFilterName(f));
    // A flat picture stays flat, shrunk, grown and squeezed to a single pixel.
    for (auto [w, h] : {std::pair{7, 5}, {40, 3}, {1, 1}}) {
      const TRgbaImage out = Resample(Filled(13, 11, 200, 100, 50), w, h, f);
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.pixels.size(), size_t(w * h * 4));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = Pixel(out, x, y);
          EXPECT_EQ(p[0], 200);
          EXPECT_EQ(p[1], 100);
          EXPECT_EQ(p[2], 50);
          EXPECT_EQ(p[3], 255);
        }
    }
    // Black and white columns shrunk to a quarter become an even grey: every source pixel counts.
    TRgbaImage stripes = Filled(64, 4, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 1; x < 64; x += 2) std::fill_n(stripes.pixels.begin() + (y * 64 + x) * 4, 3, 255);
    const TRgbaImage grey = Resample(stripes, 16, 4, f);
    // Shrinking 64 columns to 16 spreads four source columns, two black and two white, over each
    // output pixel, about 127.5. The edge columns 0, 1, 14 and 15 are left out.
    for (int x = 2; x < 14; ++x) EXPECT_NEAR(Pixel(grey, x, 1)[0], 128, 3) << x;
  }
}

TEST(Resample, TransparentPixelsLendNoColourAndSizesAreChecked) {
  TRgbaImage img = Filled(2, 1, 255, 0, 0);
  uint8_t* clear = img.pixels.data() + 4;
  clear[0] = 0, clear[1] = 255, clear[2] = 0, clear[3] = 0;  // transparent green
  // Shrinking two pixels to one with Triangle weighs both equally. The colour stays pure red
  // because the transparent green carries no weight, while alpha averages 255 and 0 to about 128.
  const TRgbaImage out = Resample(img, 1, 1, TResampleFilter::Triangle);
  ASSERT_EQ(out.width, 1);
  EXPECT_EQ(Pixel(out, 0, 0)[0], 255);
  EXPECT_EQ(Pixel(out, 0, 0)[1], 0);
  EXPECT_NEAR(Pixel(out, 0, 0)[3], 128, 1);

  // A width of 0 marks a refused resample: a zero target, a side above kMaxResampleSide, or a
  // pixel buffer shorter than its stated 4 x 4.
  EXPECT_EQ(Resample(img, 0, 5, TResampleFilter::Box).width, 0);
  EXPECT_EQ(Resample(img, kMaxResampleSide + 1, 1, TResampleFilter::Box).width, 0);
  EXPECT_EQ(Resample(TRgbaImage{4, 4, {}}, 2, 2, TResampleFilter::Box).width, 0);  // no pixels
}

TEST(Resample, ScaledOtherSideKeepsTheAspectRatio) {
  // ScaledOtherSide(n, a, b) is n * b / a rounded: 300 * 400 / 600 = 200.
  EXPECT_EQ(ScaledOtherSide(300, 600, 400), 200);
  EXPECT_EQ(ScaledOtherSide(150, 4000, 3000), 113);  // 112.5 rounds up
  EXPECT_EQ(ScaledOtherSide(5, 4000, 3000), 4);   // 3.75 rounds
  EXPECT_EQ(ScaledOtherSide(1, 1000, 10), 1);     // never 0 for a side that is not 0
  EXPECT_EQ(ScaledOtherSide(0, 600, 400), 0);
  // 10000 * 4000 / 10 is 4,000,000, clamped to kMaxResampleSide.
  EXPECT_EQ(ScaledOtherSide(10000, 10, 4000), kMaxResampleSide);
}

}  // namespace
}  // namespace bexo::model
