#include "scan/handocr/crop_preparation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace mireudam::scan::handocr {
namespace {

using ocr::GrayPicture;

// The 90th percentile of the pixel values, linear between neighbours as NumPy computes it.
double percentile_90(const GrayPicture& picture) {
  // Four partial counts, so that a run of equal pixels does not wait on one counter.
  std::array<std::array<std::size_t, 256>, 4> partial{};
  const std::vector<std::uint8_t>& pixels = picture.pixels;
  std::size_t at = 0;
  for (; at + 4 <= pixels.size(); at += 4) {
    ++partial[0][pixels[at]];
    ++partial[1][pixels[at + 1]];
    ++partial[2][pixels[at + 2]];
    ++partial[3][pixels[at + 3]];
  }
  for (; at < pixels.size(); ++at) ++partial[0][pixels[at]];
  std::array<std::size_t, 256> histogram{};
  for (std::size_t v = 0; v < histogram.size(); ++v) {
    histogram[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
  }
  const std::size_t n = picture.pixels.size();
  auto value_at = [&](double index) {
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(index, 0.0, double(n - 1)));
    std::size_t seen = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v) {
      seen += histogram[v];
      if (seen > wanted) return double(v);
    }
    return 255.0;
  };
  const double c = 1.0 - 0.9;
  const double e = 0.9 * double(n) + c - 1.0;
  const double i = std::floor(e);
  const double f = e - i;
  const double a = value_at(i);
  const double b = value_at(i + 1.0);
  return f >= 0.5 ? b - (1.0 - f) * (b - a) : a + f * (b - a);
}

// Clears the run of marked cells at least `limit` long along one line of `length` cells.
void clear_long_runs(std::uint8_t* cells, std::size_t length, std::size_t cell_step, double limit) {
  std::size_t start = 0;
  for (std::size_t at = 0; at <= length; ++at) {
    if (at < length && cells[at * cell_step] != 0) continue;
    if (double(at - start) >= limit) {
      for (std::size_t k = start; k < at; ++k) cells[k * cell_step] = 0;
    }
    start = at + 1;
  }
}

// Clears the rules in the ink map of a w × h picture: runs across at least half the width in
// the rows, then runs down at least 60 % of the height in the columns of the result. A line
// holding fewer marked cells than the limit has no such run and is not walked.
void clear_rules(std::vector<std::uint8_t>& ink, std::size_t w, std::size_t h) {
  const double row_limit = 0.5 * double(w);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* row = ink.data() + y * w;
    std::size_t marked = 0;
    for (std::size_t x = 0; x < w; ++x) marked += row[x];
    if (double(marked) >= row_limit) clear_long_runs(row, w, 1, row_limit);
  }
  const double column_limit = 0.6 * double(h);
  std::vector<std::uint32_t> marked(w, 0);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = ink.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) marked[x] += row[x];
  }
  for (std::size_t x = 0; x < w; ++x) {
    if (double(marked[x]) >= column_limit) clear_long_runs(ink.data() + x, h, w, column_limit);
  }
}

GrayPicture copy_box(const GrayPicture& picture, const InkBox& box) {
  GrayPicture out;
  out.width = box.x1 - box.x0;
  out.height = box.y1 - box.y0;
  out.pixels.reserve(std::size_t(out.width) * out.height);
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    const auto row = picture.pixels.begin() + std::ptrdiff_t(std::size_t(y) * picture.width);
    out.pixels.insert(out.pixels.end(), row + box.x0, row + box.x1);
  }
  return out;
}

double bicubic(double x) {
  const double ax = std::fabs(x);
  if (ax < 1.0) return (1.5 * ax - 2.5) * x * x + 1.0;
  if (ax < 2.0) return -0.5 * (ax * ax * ax - 5.0 * x * x + 8.0 * ax - 4.0);
  return 0.0;
}

double box(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }

// The fixed-point weights of every output sample of one pass from n to m samples: sample i
// takes the inputs lo[i] … lo[i] + (start[i + 1] − start[i]) − 1 with weights[start[i] …].
struct PassTaps {
  std::vector<std::size_t> lo;
  std::vector<std::size_t> start;
  std::vector<std::int32_t> weights;
};

PassTaps pass_taps(std::uint32_t n, std::uint32_t m, ResampleFilter filter) {
  const double scale = double(n) / double(m);
  const double fs = std::max(scale, 1.0);
  const double support = (filter == ResampleFilter::bicubic ? 2.0 : 0.5) * fs;
  double (*kernel)(double) = filter == ResampleFilter::bicubic ? bicubic : box;
  PassTaps taps;
  taps.lo.resize(m);
  taps.start.resize(std::size_t(m) + 1);
  std::vector<double> weights;
  for (std::uint32_t i = 0; i < m; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = std::size_t(std::max(0.0, std::trunc(centre - support + 0.5)));
    const auto hi = std::size_t(std::min(double(n), std::trunc(centre + support + 0.5)));
    weights.clear();
    double sum = 0.0;
    for (std::size_t j = lo; j < hi; ++j) {
      weights.push_back(kernel((double(j) - centre + 0.5) / fs));
      sum += weights.back();
    }
    taps.lo[i] = lo;
    taps.start[i] = taps.weights.size();
    for (double w : weights) {
      if (sum != 0.0) w /= sum;
      const double scaled = w * 4194304.0;
      taps.weights.push_back(std::int32_t(std::trunc(w >= 0 ? scaled + 0.5 : scaled - 0.5)));
    }
  }
  taps.start[m] = taps.weights.size();
  return taps;
}

std::uint8_t clip8(std::int32_t total) {
  if (total < 4194304) return 0;
  return std::uint8_t(std::min<std::int32_t>(total >> 22, 255));
}

// One pass along the columns of `in` to `size` rows, a whole row of sums at a time.
GrayPicture resample_columns(const GrayPicture& in, std::uint32_t size, ResampleFilter filter) {
  const std::size_t width = in.width;
  GrayPicture out{in.width, size, std::vector<std::uint8_t>(width * size)};
  const PassTaps taps = pass_taps(in.height, size, filter);
  std::vector<std::int32_t> totals(width);
  for (std::uint32_t y = 0; y < size; ++y) {
    std::fill(totals.begin(), totals.end(), 2097152);
    for (std::size_t k = taps.start[y]; k < taps.start[y + 1]; ++k) {
      const std::uint8_t* source = in.pixels.data() + (taps.lo[y] + k - taps.start[y]) * width;
      const std::int32_t weight = taps.weights[k];
      for (std::size_t x = 0; x < width; ++x) totals[x] += std::int32_t(source[x]) * weight;
    }
    std::uint8_t* target = out.pixels.data() + std::size_t(y) * width;
    for (std::size_t x = 0; x < width; ++x) target[x] = clip8(totals[x]);
  }
  return out;
}

GrayPicture transposed(const GrayPicture& in) {
  GrayPicture out{in.height, in.width, std::vector<std::uint8_t>(in.pixels.size())};
  for (std::size_t y = 0; y < in.height; ++y) {
    const std::uint8_t* row = in.pixels.data() + y * in.width;
    for (std::size_t x = 0; x < in.width; ++x) out.pixels[x * in.height + y] = row[x];
  }
  return out;
}

// One pass along the rows of `in` to `size` columns: the column pass of the transposed picture,
// which sums a whole line at a time. The sums are exact integers, so their order does not matter.
GrayPicture resample_rows(const GrayPicture& in, std::uint32_t size, ResampleFilter filter) {
  return transposed(resample_columns(transposed(in), size, filter));
}

}  // namespace

PreparedCrop prepare_handwriting_crop(const GrayPicture& crop) {
  const std::size_t w = crop.width, h = crop.height;
  if (w == 0 || h == 0) return {crop, false, {}};
  const int threshold = int(std::trunc(percentile_90(crop))) - 45;
  std::vector<std::uint8_t> ink(w * h);
  for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = int(crop.pixels[i]) < threshold ? 1 : 0;
  clear_rules(ink, w, h);
  std::size_t count = 0, min_x = w, max_x = 0, min_y = h, max_y = 0;
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = ink.data() + y * w;
    std::size_t in_row = 0;
    for (std::size_t x = 0; x < w; ++x) in_row += row[x];
    if (in_row == 0) continue;
    count += in_row;
    std::size_t first = 0, last = w - 1;
    while (row[first] == 0) ++first;
    while (row[last] == 0) --last;
    min_x = std::min(min_x, first);
    max_x = std::max(max_x, last);
    min_y = std::min(min_y, y);
    max_y = y;
  }
  if (count < 10) return {crop, false, {}};
  // Halves to even: the rounding mode of the floating-point environment.
  const auto k = std::int64_t(std::nearbyint(double(max_y - min_y) * 0.15));
  const std::int64_t l = k + 2;
  InkBox ink_box;
  ink_box.x0 = std::uint32_t(std::max<std::int64_t>(0, std::int64_t(min_x) - l));
  ink_box.y0 = std::uint32_t(std::max<std::int64_t>(0, std::int64_t(min_y) - l));
  ink_box.x1 = std::uint32_t(std::min<std::int64_t>(std::int64_t(w), std::int64_t(max_x) + k + 3));
  ink_box.y1 = std::uint32_t(std::min<std::int64_t>(std::int64_t(h), std::int64_t(max_y) + k + 3));
  return {copy_box(crop, ink_box), true, ink_box};
}

GrayPicture fit_handwriting_canvas(const GrayPicture& picture) {
  const double h = picture.height == 0 ? 1.0 : double(picture.height);
  const double scaled = std::nearbyint(double(picture.width) * (64.0 / h));
  const auto width = std::uint32_t(std::clamp(scaled, 1.0, double(kCanvasWidth)));
  const GrayPicture resized =
      resample_gray(picture, width, kCanvasHeight, ResampleFilter::bicubic);
  const GrayPicture mean = resample_gray(resized, 1, 1, ResampleFilter::box);
  const std::uint8_t background = std::max<std::uint8_t>(mean.pixels.at(0), 200);
  GrayPicture canvas{kCanvasWidth, kCanvasHeight,
                     std::vector<std::uint8_t>(std::size_t(kCanvasWidth) * kCanvasHeight,
                                               background)};
  for (std::uint32_t y = 0; y < kCanvasHeight; ++y) {
    std::copy_n(resized.pixels.begin() + std::ptrdiff_t(std::size_t(y) * width), width,
                canvas.pixels.begin() + std::ptrdiff_t(std::size_t(y) * kCanvasWidth));
  }
  return canvas;
}

GrayPicture resample_gray(const GrayPicture& picture, std::uint32_t width, std::uint32_t height,
                          ResampleFilter filter) {
  if (width == picture.width) {
    return height == picture.height ? picture : resample_columns(picture, height, filter);
  }
  GrayPicture out = resample_rows(picture, width, filter);
  if (height != picture.height) out = resample_columns(out, height, filter);
  return out;
}

std::vector<float> handwriting_tensor(const GrayPicture& canvas) {
  // Every level's value once, by the same float operations.
  std::array<float, 256> level{};
  for (std::size_t p = 0; p < level.size(); ++p) level[p] = (float(p) / 255.0f - 0.449f) / 0.226f;
  const std::size_t size = canvas.pixels.size();
  std::vector<float> out(size * 3);
  for (std::size_t i = 0; i < size; ++i) out[i] = level[canvas.pixels[i]];
  std::copy_n(out.begin(), size, out.begin() + std::ptrdiff_t(size));
  std::copy_n(out.begin(), size, out.begin() + std::ptrdiff_t(2 * size));
  return out;
}

}  // namespace mireudam::scan::handocr
