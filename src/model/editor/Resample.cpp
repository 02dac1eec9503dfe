#include "model/editor/Resample.h"

#include <algorithm>
#include <cmath>

namespace bexo::model {

const char* ResampleFilterName(TResampleFilter filter) {
  static const char* kNames[kResampleFilterCount] = {"Box", "Triangle", "Hermite", "Bell", "Spline", "Lanczos3", "Mitchell"};
  const int i = int(filter);
  return i >= 0 && i < kResampleFilterCount ? kNames[i] : kNames[0];
}

double ResampleSupport(TResampleFilter filter) {
  switch (filter) {
    case TResampleFilter::Box: return 0.5;
    case TResampleFilter::Triangle:
    case TResampleFilter::Hermite: return 1.0;
    case TResampleFilter::Bell: return 1.5;
    case TResampleFilter::Spline:
    case TResampleFilter::Mitchell: return 2.0;
    case TResampleFilter::Lanczos3: return 3.0;
  }
  return 1.0;
}

namespace {
double Sinc(double x) {
  if (x == 0) return 1;
  x *= M_PI;
  return std::sin(x) / x;
}
}  // namespace

double ResampleWeight(TResampleFilter filter, double x) {
  x = std::fabs(x);
  switch (filter) {
    case TResampleFilter::Box: return x <= 0.5 ? 1.0 : 0.0;
    case TResampleFilter::Triangle: return x < 1 ? 1 - x : 0;
    case TResampleFilter::Hermite: return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
    case TResampleFilter::Bell:
      if (x < 0.5) return 0.75 - x * x;
      if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
      return 0;
    case TResampleFilter::Spline:
      if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
      if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6.0;
      return 0;
    case TResampleFilter::Lanczos3: return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    case TResampleFilter::Mitchell: {
      const double B = 1.0 / 3.0, C = 1.0 / 3.0;
      if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
      if (x < 2) return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
      return 0;
    }
  }
  return 0;
}

namespace {

struct Contribution {
  int first = 0;
  std::vector<float> weights;
};

// For each target pixel, the source pixels it takes and their weights (summing to 1).
std::vector<Contribution> Contributions(int sourceSize, int targetSize, TResampleFilter filter) {
  std::vector<Contribution> out(static_cast<size_t>(targetSize));
  const double scale = double(targetSize) / double(sourceSize);
  const double widen = scale < 1 ? 1 / scale : 1.0;
  const double support = ResampleSupport(filter) * widen;
  for (int i = 0; i < targetSize; ++i) {
    const double centre = (i + 0.5) / scale - 0.5;
    int left = int(std::floor(centre - support)), right = int(std::ceil(centre + support));
    left = std::max(left, 0);
    right = std::min(right, sourceSize - 1);
    Contribution& c = out[size_t(i)];
    c.first = left;
    double total = 0;
    for (int j = left; j <= right; ++j) {
      const double w = ResampleWeight(filter, (j - centre) / widen);
      c.weights.push_back(float(w));
      total += w;
    }
    if (total == 0) {
      // A filter narrower than the gap between samples: take the nearest pixel.
      c.first = std::clamp(int(std::lround(centre)), 0, sourceSize - 1);
      c.weights.assign(1, 1.0f);
    } else {
      for (float& w : c.weights) w = float(w / total);
    }
  }
  return out;
}

uint8_t Clamp(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

TRgbaImage Resample(const TRgbaImage& source, int width, int height, TResampleFilter filter) {
  TRgbaImage out;
  if (width <= 0 || height <= 0 || width > 10000 || height > 10000 || source.width <= 0 || source.height <= 0 ||
      source.pixels.size() < size_t(source.width) * size_t(source.height) * 4)
    return out;
  // Rows first: source.height rows of `width` pixels, kept as floats so the second pass loses nothing.
  const auto across = Contributions(source.width, width, filter);
  std::vector<float> middle(size_t(width) * size_t(source.height) * 4);
  for (int y = 0; y < source.height; ++y) {
    const uint8_t* row = &source.pixels[size_t(y) * size_t(source.width) * 4];
    float* target = &middle[size_t(y) * size_t(width) * 4];
    for (int x = 0; x < width; ++x) {
      const Contribution& c = across[size_t(x)];
      float sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const uint8_t* p = row + size_t(c.first + int(k)) * 4;
        for (int ch = 0; ch < 4; ++ch) sum[ch] += c.weights[k] * p[ch];
      }
      for (int ch = 0; ch < 4; ++ch) target[size_t(x) * 4 + size_t(ch)] = sum[ch];
    }
  }
  const auto down = Contributions(source.height, height, filter);
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    const Contribution& c = down[size_t(y)];
    uint8_t* target = &out.pixels[size_t(y) * size_t(width) * 4];
    for (int x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < c.weights.size(); ++k) {
        const float* p = &middle[(size_t(c.first + int(k)) * size_t(width) + size_t(x)) * 4];
        for (int ch = 0; ch < 4; ++ch) sum[ch] += c.weights[k] * p[ch];
      }
      for (int ch = 0; ch < 4; ++ch) target[size_t(x) * 4 + size_t(ch)] = Clamp(sum[ch]);
    }
  }
  return out;
}

int ScaledOtherSide(int side, int sourceSide, int sourceOther) {
  if (side <= 0 || sourceSide <= 0 || sourceOther <= 0) return 0;
  return std::max(1, int(std::lround(double(side) * sourceOther / sourceSide)));
}

}  // namespace bexo::model
