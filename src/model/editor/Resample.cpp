#include "model/editor/Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bexo::model {

const std::vector<TResampleFilter>& ResampleFilters() {
  static const std::vector<TResampleFilter> all = {TResampleFilter::Box,    TResampleFilter::Triangle, TResampleFilter::Hermite,
                                                   TResampleFilter::Bell,   TResampleFilter::Spline,   TResampleFilter::Lanczos3,
                                                   TResampleFilter::Mitchell};
  return all;
}

const char* ResampleFilterName(TResampleFilter f) {
  switch (f) {
    case TResampleFilter::Box: return "Box";
    case TResampleFilter::Triangle: return "Triangle";
    case TResampleFilter::Hermite: return "Hermite";
    case TResampleFilter::Bell: return "Bell";
    case TResampleFilter::Spline: return "Spline";
    case TResampleFilter::Lanczos3: return "Lanczos3";
    case TResampleFilter::Mitchell: return "Mitchell";
  }
  return "";
}

double ResampleSupport(TResampleFilter f) {
  switch (f) {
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
  if (x == 0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}
}  // namespace

double ResampleWeight(TResampleFilter f, double x) {
  x = std::fabs(x);
  switch (f) {
    case TResampleFilter::Box:
      return x < 0.5 ? 1.0 : 0.0;
    case TResampleFilter::Triangle:
      return x < 1.0 ? 1.0 - x : 0.0;
    case TResampleFilter::Hermite:
      return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
    case TResampleFilter::Bell:
      if (x < 0.5) return 0.75 - x * x;
      if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
      return 0.0;
    case TResampleFilter::Spline:  // cubic B-spline
      if (x < 1.0) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
      if (x < 2.0) return (2.0 - x) * (2.0 - x) * (2.0 - x) / 6.0;
      return 0.0;
    case TResampleFilter::Lanczos3:
      return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
    case TResampleFilter::Mitchell: {  // B = C = 1/3
      constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
      if (x < 1.0) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0;
      if (x < 2.0)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6.0;
      return 0.0;
    }
  }
  return 0.0;
}

namespace {

// For each target position along one axis, the source positions it reads and their weights.
struct TContributions {
  std::vector<int> first;        // per target: index into `source`/`weight`
  std::vector<int> count;
  std::vector<int> source;
  std::vector<float> weight;
};

TContributions Contributions(int from, int to, TResampleFilter filter) {
  TContributions c;
  const double scale = double(to) / from;
  // Shrinking: the kernel widens by the scale so that every source pixel contributes.
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = ResampleSupport(filter) * stretch;
  c.first.resize(size_t(to));
  c.count.resize(size_t(to));
  for (int t = 0; t < to; ++t) {
    const double centre = (t + 0.5) / scale - 0.5;
    const int lo = int(std::floor(centre - support)), hi = int(std::ceil(centre + support));
    const size_t start = c.source.size();
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      const double w = ResampleWeight(filter, (centre - s) / stretch);
      if (w == 0) continue;
      c.source.push_back(std::clamp(s, 0, from - 1));  // the edge pixels repeat outward
      c.weight.push_back(float(w));
      sum += w;
    }
    if (c.source.size() == start) {  // a kernel narrower than the pixel grid: the nearest pixel
      c.source.push_back(std::clamp(int(std::lround(centre)), 0, from - 1));
      c.weight.push_back(1.0f);
      sum = 1.0;
    }
    for (size_t i = start; i < c.weight.size(); ++i) c.weight[i] = float(c.weight[i] / sum);
    c.first[size_t(t)] = int(start);
    c.count[size_t(t)] = int(c.source.size() - start);
  }
  return c;
}

uint8_t ToByte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

TRgbaImage Resample(const TRgbaImage& src, int width, int height, TResampleFilter filter) {
  TRgbaImage out;
  if (src.width <= 0 || src.height <= 0 || src.pixels.size() < size_t(src.width) * size_t(src.height) * 4) return out;
  if (width <= 0 || height <= 0 || width > kMaxResampleSide || height > kMaxResampleSide) return out;
  const TContributions across = Contributions(src.width, width, filter);
  const TContributions down = Contributions(src.height, height, filter);

  // Across (source rows to target columns), then down. Only the source rows that the current target
  // row reads are kept across-resampled, in a ring as tall as the widest kernel, so memory stays
  // small whatever the sizes. The colour channels are weighted by alpha so that transparent pixels
  // lend no colour to their neighbours.
  // (A row evicted too early would only be made again; the ring spans the widest window.)
  int ringRows = 1;
  for (int y = 0; y < height; ++y) {
    const auto from = down.source.begin() + down.first[size_t(y)];
    const auto [lo, hi] = std::minmax_element(from, from + down.count[size_t(y)]);
    ringRows = std::max(ringRows, *hi - *lo + 1);
  }
  std::vector<float> ring(size_t(ringRows) * size_t(width) * 4);
  std::vector<int> ringHolds(size_t(ringRows), -1);
  auto acrossRow = [&](int y) -> const float* {
    float* to = ring.data() + size_t(y % ringRows) * size_t(width) * 4;
    if (ringHolds[size_t(y % ringRows)] == y) return to;
    ringHolds[size_t(y % ringRows)] = y;
    const uint8_t* row = src.pixels.data() + size_t(y) * size_t(src.width) * 4;
    for (int x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (int i = across.first[size_t(x)], n = i + across.count[size_t(x)]; i < n; ++i) {
        const uint8_t* p = row + size_t(across.source[size_t(i)]) * 4;
        const float w = across.weight[size_t(i)], wa = w * p[3] / 255.0f;
        r += p[0] * wa, g += p[1] * wa, b += p[2] * wa, a += p[3] * w;
      }
      float* q = to + size_t(x) * 4;
      q[0] = r, q[1] = g, q[2] = b, q[3] = a;
    }
    return to;
  };
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * size_t(height) * 4);
  std::vector<float> acc(size_t(width) * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int i = down.first[size_t(y)], n = i + down.count[size_t(y)]; i < n; ++i) {
      const float* p = acrossRow(down.source[size_t(i)]);
      const float w = down.weight[size_t(i)];
      for (size_t k = 0; k < acc.size(); ++k) acc[k] += p[k] * w;
    }
    uint8_t* to = out.pixels.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      const float* p = acc.data() + size_t(x) * 4;
      const float unweight = p[3] > 0.5f ? 255.0f / p[3] : 0.0f;
      to[0] = ToByte(p[0] * unweight), to[1] = ToByte(p[1] * unweight), to[2] = ToByte(p[2] * unweight), to[3] = ToByte(p[3]);
      to += 4;
    }
  }
  return out;
}

int ScaledOtherSide(int side, int sourceSide, int sourceOther) {
  if (side <= 0 || sourceSide <= 0 || sourceOther <= 0) return 0;
  const int64_t v = (int64_t(side) * sourceOther * 2 + sourceSide) / (int64_t(sourceSide) * 2);
  return int(std::clamp<int64_t>(v, 1, kMaxResampleSide));
}

}  // namespace bexo::model
