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
  std::array<std::size_t, 256> histogram{};
  for (std::uint8_t p : picture.pixels) ++histogram[p];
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

// Clears every run of marked cells at least `limit` long along one direction.
void clear_long_runs(std::vector<bool>& ink, std::size_t lines, std::size_t length,
                     std::size_t line_step, std::size_t cell_step, double limit) {
  for (std::size_t line = 0; line < lines; ++line) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= length; ++at) {
      const bool marked = at < length && ink[line * line_step + at * cell_step];
      if (marked) continue;
      if (double(at - start) >= limit) {
        for (std::size_t k = start; k < at; ++k) ink[line * line_step + k * cell_step] = false;
      }
      start = at + 1;
    }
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

struct Taps {
  std::size_t lo = 0;
  std::vector<std::int32_t> weights;
};

// The fixed-point weights of every output sample of one pass from n to m samples.
std::vector<Taps> pass_taps(std::uint32_t n, std::uint32_t m, ResampleFilter filter) {
  const double scale = double(n) / double(m);
  const double fs = std::max(scale, 1.0);
  const double support = (filter == ResampleFilter::bicubic ? 2.0 : 0.5) * fs;
  double (*kernel)(double) = filter == ResampleFilter::bicubic ? bicubic : box;
  std::vector<Taps> taps(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = std::size_t(std::max(0.0, std::trunc(centre - support + 0.5)));
    const auto hi = std::size_t(std::min(double(n), std::trunc(centre + support + 0.5)));
    std::vector<double> weights;
    double sum = 0.0;
    for (std::size_t j = lo; j < hi; ++j) {
      weights.push_back(kernel((double(j) - centre + 0.5) / fs));
      sum += weights.back();
    }
    taps[i].lo = lo;
    for (double w : weights) {
      if (sum != 0.0) w /= sum;
      const double scaled = w * 4194304.0;
      taps[i].weights.push_back(std::int32_t(std::trunc(w >= 0 ? scaled + 0.5 : scaled - 0.5)));
    }
  }
  return taps;
}

std::uint8_t clip8(std::int32_t total) {
  if (total < 4194304) return 0;
  return std::uint8_t(std::min<std::int32_t>(total >> 22, 255));
}

// One pass along rows (horizontal) or columns (vertical) of `in`.
GrayPicture resample_pass(const GrayPicture& in, std::uint32_t size, ResampleFilter filter,
                          bool horizontal) {
  GrayPicture out;
  out.width = horizontal ? size : in.width;
  out.height = horizontal ? in.height : size;
  out.pixels.assign(std::size_t(out.width) * out.height, 0);
  const std::vector<Taps> taps =
      pass_taps(horizontal ? in.width : in.height, size, filter);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const Taps& t = taps[horizontal ? x : y];
      std::int32_t total = 2097152;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::size_t j = t.lo + k;
        const std::size_t at = horizontal ? std::size_t(y) * in.width + j : j * in.width + x;
        total += std::int32_t(in.pixels[at]) * t.weights[k];
      }
      out.pixels[std::size_t(y) * out.width + x] = clip8(total);
    }
  }
  return out;
}

}  // namespace

PreparedCrop prepare_handwriting_crop(const GrayPicture& crop) {
  PreparedCrop unchanged{crop, false, {}};
  const std::size_t w = crop.width, h = crop.height;
  if (w == 0 || h == 0) return unchanged;
  const int threshold = int(std::trunc(percentile_90(crop))) - 45;
  std::vector<bool> ink(w * h);
  for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = int(crop.pixels[i]) < threshold;
  clear_long_runs(ink, h, w, w, 1, 0.5 * double(w));
  clear_long_runs(ink, w, h, 1, w, 0.6 * double(h));
  std::size_t count = 0, min_x = w, max_x = 0, min_y = h, max_y = 0;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (!ink[y * w + x]) continue;
      ++count;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (count < 10) return unchanged;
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
  GrayPicture out = picture;
  if (width != picture.width) out = resample_pass(out, width, filter, true);
  if (height != picture.height) out = resample_pass(out, height, filter, false);
  return out;
}

std::vector<float> handwriting_tensor(const GrayPicture& canvas) {
  std::vector<float> plane(canvas.pixels.size());
  for (std::size_t i = 0; i < plane.size(); ++i) {
    plane[i] = (float(canvas.pixels[i]) / 255.0f - 0.449f) / 0.226f;
  }
  std::vector<float> out;
  out.reserve(plane.size() * 3);
  for (int copy = 0; copy < 3; ++copy) out.insert(out.end(), plane.begin(), plane.end());
  return out;
}

}  // namespace mireudam::scan::handocr
