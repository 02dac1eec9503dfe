#pragma once
// Picture resampling with the seven classic filters the "Add cover art" dialog offers ("Box",
// "Triangle", "Hermite", "Bell", "Spline", "Lanczos3", "Mitchell"): a separable convolution whose
// kernel widens when a picture shrinks, so that every source pixel counts.

#include <cstdint>
#include <string>
#include <vector>

namespace bexo::model {

enum class TResampleFilter { Box = 0, Triangle, Hermite, Bell, Spline, Lanczos3, Mitchell };
constexpr int kResampleFilterCount = 7;

// The filters in the dialog's order, and their names there.
const std::vector<TResampleFilter>& ResampleFilters();
const char* ResampleFilterName(TResampleFilter filter);

// The kernel: its weight at distance x (in source pixels at scale 1) and how far it reaches.
double ResampleWeight(TResampleFilter filter, double x);
double ResampleSupport(TResampleFilter filter);

// 8-bit RGBA pixels, rows without gaps.
struct TRgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

// Largest picture made (either side at most 10000 pixels, as the dialog allows).
constexpr int kMaxResampleSide = 10000;
// Resamples to width x height; an empty image when either size is out of range or the source is empty.
TRgbaImage Resample(const TRgbaImage& source, int width, int height, TResampleFilter filter);

// The other side of a picture scaled to `side`, keeping the aspect ratio of sourceSide x sourceOther
// (rounded; at least 1 for a positive side, at most the largest side made).
int ScaledOtherSide(int side, int sourceSide, int sourceOther);

}  // namespace bexo::model
