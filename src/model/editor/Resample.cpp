/*
 * Separable picture resampling. Each filter is a kernel weight function with a support radius.
 * Contributions turns a kernel and a pair of sizes into per-target lists of source taps. Resample
 * applies the horizontal list to source rows, then the vertical list across those rows. Rows pass
 * through a small ring of horizontally resampled rows, and colours are premultiplied by alpha
 * before filtering and divided out after. ScaledOtherSide is a separate helper that keeps the
 * aspect ratio when one side is given.
 */
#include "model/editor/Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bexo::model {

// Same order as the enum values.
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

// Radius in source pixels at scale 1 beyond which ResampleWeight is zero; Contributions multiplies
// it by the shrink factor to find how many taps to gather.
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
// Normalised sinc, sin(πx)/(πx), with the value at 0 set to its limit 1.
double Sinc(double x) {
  if (x == 0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}
}  // namespace

double ResampleWeight(TResampleFilter f, double x) {
  // Every kernel is symmetric, so only the distance matters.
  x = std::fabs(x);
  switch (f) {
    case TResampleFilter::Box:
      return x < 0.5 ? 1.0 : 0.0;
    case TResampleFilter::Triangle:
      return x < 1.0 ? 1.0 - x : 0.0;
    case TResampleFilter::Hermite:
      // Smooth step 2x³ − 3x² + 1: 1 at the centre, reaching 0 with zero slope at 1.
      return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
    case TResampleFilter::Bell:
      // Quadratic B-spline pieces; both meet at x = 0.5 with 0.5, and x = 1 gives 0.125.
      if (x < 0.5) return 0.75 - x * x;
      if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
      return 0.0;
    case TResampleFilter::Spline:  // cubic B-spline
      // x = 0 gives 2/3 and x = 1 gives 1/6 from both pieces, so the curve is continuous.
      if (x < 1.0) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
      if (x < 2.0) return (2.0 - x) * (2.0 - x) * (2.0 - x) / 6.0;
      return 0.0;
    case TResampleFilter::Lanczos3:
      // Sinc windowed by a sinc three times wider; it goes negative between its zeros, and ToByte
      // clamps any overshoot.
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

// For each target position along one axis, the run of consecutive source positions it reads
// (first, count) and their weights (from `offset` on). Taps beyond the edges fold into the edge
// pixels, which repeat outward.
struct TContributions {
  std::vector<int> first, count, offset;
  std::vector<float> weight;
};

// Worked example, Triangle from 4 to 2: scale 0.5, stretch 2, support 2. For t = 0 the centre is
// 0.5 and taps run s = −2..3. The weights at −1 and 0 fold onto pixel 0 and the sum is 2. The
// normalised weights for pixels 0..3 are 0.5, 0.375, 0.125 and 0.
TContributions Contributions(int from, int to, TResampleFilter filter) {
  TContributions c;
  // from must be positive; Resample only calls with both sides above zero.
  const double scale = double(to) / from;
  // Shrinking: the kernel widens by the scale so that every source pixel contributes.
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = ResampleSupport(filter) * stretch;
  c.first.resize(size_t(to));
  c.count.resize(size_t(to));
  c.offset.resize(size_t(to));
  std::vector<double> taps;
  for (int t = 0; t < to; ++t) {
    // Centre of target pixel t in source coordinates, with pixel centres at integers; e.g. when
    // doubling, t = 0 maps to −0.25.
    const double centre = (t + 0.5) / scale - 0.5;
    const int lo = int(std::floor(centre - support)), hi = int(std::ceil(centre + support));
    // Taps past either edge are clamped onto the edge pixel and their weight added there, which
    // repeats the edge outward.
    const int first = std::clamp(lo, 0, from - 1), last = std::clamp(hi, 0, from - 1);
    taps.assign(size_t(last - first + 1), 0.0);
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      // Dividing the distance by stretch widens the kernel in source pixels when shrinking;
      // enlarging leaves it as is.
      const double w = ResampleWeight(filter, (centre - s) / stretch);
      taps[size_t(std::clamp(s, first, last) - first)] += w;
      sum += w;
    }
    c.offset[size_t(t)] = int(c.weight.size());
    if (sum == 0) {  // a kernel narrower than the pixel grid: the nearest pixel
      c.first[size_t(t)] = std::clamp(int(std::lround(centre)), 0, from - 1);
      c.count[size_t(t)] = 1;
      c.weight.push_back(1.0f);
      continue;
    }
    c.first[size_t(t)] = first;
    c.count[size_t(t)] = last - first + 1;
    // Normalised to sum 1, so a flat area keeps its value.
    for (double w : taps) c.weight.push_back(float(w / sum));
  }
  return c;
}

// Rounds to the nearest integer and clamps to 0–255, catching kernel overshoot.
uint8_t ToByte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

TRgbaImage Resample(const TRgbaImage& src, int width, int height, TResampleFilter filter) {
  TRgbaImage out;
  // The source must hold at least width × height × 4 bytes; a shorter buffer yields an empty
  // image.
  if (src.width <= 0 || src.height <= 0 || src.pixels.size() < size_t(src.width) * size_t(src.height) * 4) return out;
  if (width <= 0 || height <= 0 || width > kMaxResampleSide || height > kMaxResampleSide) return out;
  const TContributions across = Contributions(src.width, width, filter);
  const TContributions down = Contributions(src.height, height, filter);

  // Across (source rows to target columns), then down. Only the source rows that the current target
  // row reads are kept across-resampled, in a ring as tall as the widest kernel, so memory stays
  // small whatever the sizes. The colour channels are weighted by alpha so that transparent pixels
  // lend no colour to their neighbours.
  int ringRows = 1;
  // Consecutive target rows read overlapping runs of consecutive source rows. A ring as tall as
  // the longest run keeps a row cached while later target rows still read it, and a run of n ≤
  // ringRows rows always lands in distinct slots.
  for (int n : down.count) ringRows = std::max(ringRows, n);
  std::vector<float> ring(size_t(ringRows) * size_t(width) * 4);
  std::vector<int> ringHolds(size_t(ringRows), -1);
  std::vector<float> premultiplied(size_t(src.width) * 4);
  auto acrossRow = [&](int y) -> const float* {
    float* to = ring.data() + size_t(y % ringRows) * size_t(width) * 4;
    // The slot already holds row y, so it is reused; ringHolds starts at −1 so each slot's first
    // use computes.
    if (ringHolds[size_t(y % ringRows)] == y) return to;
    ringHolds[size_t(y % ringRows)] = y;
    const uint8_t* row = src.pixels.data() + size_t(y) * size_t(src.width) * 4;
    for (int x = 0; x < src.width; ++x) {
      // Colour channels are scaled by alpha/255 while alpha stays in 0–255; e.g. red 200 at alpha
      // 128 becomes about 100.4.
      const float alpha = row[4 * x + 3] / 255.0f;
      for (int k = 0; k < 3; ++k) premultiplied[size_t(4 * x + k)] = row[4 * x + k] * alpha;
      premultiplied[size_t(4 * x + 3)] = row[4 * x + 3];
    }
    for (int x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const float* p = premultiplied.data() + size_t(across.first[size_t(x)]) * 4;
      const float* w = across.weight.data() + across.offset[size_t(x)];
      for (int i = 0, n = across.count[size_t(x)]; i < n; ++i, p += 4)
        for (int k = 0; k < 4; ++k) sum[k] += p[k] * w[i];
      std::copy(sum, sum + 4, to + size_t(x) * 4);
    }
    return to;
  };
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * size_t(height) * 4);
  std::vector<float> acc(size_t(width) * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    // Weighted sum of the source rows this target row reads, over all channels of the row at once.
    for (int i = 0, n = down.count[size_t(y)]; i < n; ++i) {
      const float* p = acrossRow(down.first[size_t(y)] + i);
      const float w = down.weight[size_t(down.offset[size_t(y)] + i)];
      for (size_t k = 0; k < acc.size(); ++k) acc[k] += p[k] * w;
    }
    uint8_t* to = out.pixels.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      const float* p = acc.data() + size_t(x) * 4;
      // Multiplying by 255/alpha undoes the premultiply; an alpha under 0.5 rounds to 0 anyway,
      // and its colour is written as 0 rather than divided by almost nothing.
      const float unweight = p[3] > 0.5f ? 255.0f / p[3] : 0.0f;
      to[0] = ToByte(p[0] * unweight), to[1] = ToByte(p[1] * unweight), to[2] = ToByte(p[2] * unweight), to[3] = ToByte(p[3]);
      to += 4;
    }
  }
  return out;
}

// Rounds side × sourceOther / sourceSide half up in 64-bit integers; e.g. 500 for a 1000 × 333
// picture gives (333000 + 1000) / 2000 = 167.
int ScaledOtherSide(int side, int sourceSide, int sourceOther) {
  if (side <= 0 || sourceSide <= 0 || sourceOther <= 0) return 0;
  const int64_t v = (int64_t(side) * sourceOther * 2 + sourceSide) / (int64_t(sourceSide) * 2);
  // A result that rounds to 0 becomes 1, and a huge one is capped at kMaxResampleSide.
  return int(std::clamp<int64_t>(v, 1, kMaxResampleSide));
}

}  // namespace bexo::model
