#include <gtest/gtest.h>
#include <array>
#include <functional>

#include "model/editor/Resample.h"

namespace bexo::model {
namespace {

TRgbaImage Image(int w, int h, const std::function<std::array<uint8_t, 4>(int, int)>& pixel) {
  TRgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto p = pixel(x, y);
      std::copy(p.begin(), p.end(), img.pixels.begin() + (size_t(y) * size_t(w) + size_t(x)) * 4);
    }
  return img;
}

TEST(Resample, EveryFilterKeepsAFlatColourAndTheSizeAsked) {
  const TRgbaImage flat = Image(37, 23, [](int, int) { return std::array<uint8_t, 4>{200, 100, 50, 255}; });
  for (int f = 0; f < kResampleFilterCount; ++f) {
    for (auto [w, h] : {std::pair{150, 150}, std::pair{5, 3}, std::pair{37, 23}, std::pair{1, 1}}) {
      TRgbaImage out = Resample(flat, w, h, TResampleFilter(f));
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.height, h);
      for (size_t i = 0; i < out.pixels.size(); i += 4)
        ASSERT_EQ((std::array<uint8_t, 4>{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2], out.pixels[i + 3]}),
                  (std::array<uint8_t, 4>{200, 100, 50, 255}))
            << ResampleFilterName(TResampleFilter(f)) << " " << w << "x" << h;
    }
  }
}

TEST(Resample, ShrinkingAveragesEverySourcePixelAndBadSizesGiveNothing) {
  // Black and white columns shrink to grey with every filter (no column is skipped).
  const TRgbaImage stripes = Image(64, 4, [](int x, int) {
    uint8_t v = x % 2 ? 255 : 0;
    return std::array<uint8_t, 4>{v, v, v, 255};
  });
  for (int f = 0; f < kResampleFilterCount; ++f) {
    TRgbaImage out = Resample(stripes, 8, 4, TResampleFilter(f));
    for (int x = 1; x < 7; ++x) EXPECT_NEAR(out.pixels[size_t(x) * 4], 128, 12) << ResampleFilterName(TResampleFilter(f));
  }
  EXPECT_EQ(Resample(stripes, 0, 4, TResampleFilter::Box).width, 0);
  EXPECT_EQ(Resample(stripes, 10001, 4, TResampleFilter::Box).width, 0);
  EXPECT_EQ(Resample(TRgbaImage{}, 4, 4, TResampleFilter::Box).width, 0);
  EXPECT_EQ(ScaledOtherSide(150, 4000, 3000), 113);
  EXPECT_EQ(ScaledOtherSide(5, 4000, 10), 1);
}

}  // namespace
}  // namespace bexo::model
