#pragma once
// Resampling a picture to a new size with one of seven filters, as the picture windows offer them:
// "Box", "Triangle", "Hermite", "Bell", "Spline", "Lanczos3", "Mitchell". Two passes (rows, then
// columns) of a weighted sum over the source pixels the filter reaches; when shrinking, the filter
// is widened by the scale so every source pixel counts. Pixels are 8-bit RGBA (premultiplied or
// not: every channel is treated alike).

#include <cstdint>
#include <string>
#include <vector>

namespace bexo::model {

enum class TResampleFilter { Box = 0, Triangle, Hermite, Bell, Spline, Lanczos3, Mitchell };
constexpr int kResampleFilterCount = 7;
const char* ResampleFilterName(TResampleFilter filter);
// The filter's weight at distance x (in source pixels at scale 1), and how far it reaches.
double ResampleWeight(TResampleFilter filter, double x);
double ResampleSupport(TResampleFilter filter);

struct TRgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

// An empty image when either size is not positive or above 10000, or the source is empty.
TRgbaImage Resample(const TRgbaImage& source, int width, int height, TResampleFilter filter);

// The other side of a picture scaled to `side`, keeping the aspect ratio of sourceSide x sourceOther
// (rounded; at least 1 for a positive side).
int ScaledOtherSide(int side, int sourceSide, int sourceOther);

}  // namespace bexo::model
