/*
 * Draws marks into an in-memory RGB picture and records beside it what a test may expect to find
 * there. Marks reach the pixels through dot(), which clips to the page, so a shape may run over an
 * edge. Rules, words and stroke areas are also appended to their lists in call order, with boxes
 * that are not clipped. Plain fills and dotted ink leave no record.
 */
#include "support/synthetic_page.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace mireudam::test {

SyntheticPage::SyntheticPage(std::uint32_t width, std::uint32_t height, std::uint8_t paper) {
  picture_.width = width;
  picture_.height = height;
  picture_.pixels.assign(std::size_t{width} * height * 3, paper);
}

void SyntheticPage::dot(int x, int y, std::uint8_t level) {
  if (x < 0 || y < 0 || x >= static_cast<int>(picture_.width) ||
      y >= static_cast<int>(picture_.height)) {
    return;
  }
  // Rows follow each other without padding, three bytes a pixel: on a page 100 wide, x 5 and y 2
  // give (2 * 100 + 5) * 3 = 615.
  const std::size_t at = (static_cast<std::size_t>(y) * picture_.width + static_cast<std::size_t>(x)) * 3;
  picture_.pixels[at] = level;
  picture_.pixels[at + 1] = level;
  picture_.pixels[at + 2] = level;
}

void SyntheticPage::fill(int x, int y, int w, int h, std::uint8_t level) {
  for (int row = y; row < y + h; ++row) {
    for (int column = x; column < x + w; ++column) dot(column, row, level);
  }
}

void SyntheticPage::horizontal_rule(int x, int y, int length, int thickness, int slant) {
  for (int i = 0; i < length; ++i) {
    // Dividing by length - 1 gives the last column the whole slant: length 101 and slant 4 drop 0
    // at i = 0, 2 at i = 50 and 4 at i = 100. A length of 1 would divide by zero.
    const int drop = length > 1 ? static_cast<int>(std::lround(static_cast<double>(slant) * i / (length - 1))) : 0;
    for (int t = 0; t < thickness; ++t) dot(x + i, y + drop + t, 0);
  }
  // The box encloses the slanted ink: y 50, thickness 2 and slant -3 give top 47 and height 5,
  // rows 47 to 51.
  rules_.push_back({static_cast<float>(x), static_cast<float>(std::min(y, y + slant)),
                    static_cast<float>(length), static_cast<float>(thickness + std::abs(slant))});
}

void SyntheticPage::vertical_rule(int x, int y, int length, int thickness, int slant) {
  for (int i = 0; i < length; ++i) {
    const int shift = length > 1 ? static_cast<int>(std::lround(static_cast<double>(slant) * i / (length - 1))) : 0;
    for (int t = 0; t < thickness; ++t) dot(x + shift + t, y + i, 0);
  }
  rules_.push_back({static_cast<float>(std::min(x, x + slant)), static_cast<float>(y),
                    static_cast<float>(thickness + std::abs(slant)), static_cast<float>(length)});
}

void SyntheticPage::frame(const ocr::Box& box, int thickness) {
  const int x = static_cast<int>(box.x);
  const int y = static_cast<int>(box.y);
  const int w = static_cast<int>(box.w);
  const int h = static_cast<int>(box.h);
  horizontal_rule(x, y, w, thickness);
  horizontal_rule(x, y + h - thickness, w, thickness);
  vertical_rule(x, y, h, thickness);
  vertical_rule(x + w - thickness, y, h, thickness);
}

// The reference points into words_, so a later call may invalidate it when the vector grows.
const ocr::OcrWord& SyntheticPage::word(const std::string& text, const ocr::Box& box) {
  fill(static_cast<int>(box.x) + 1, static_cast<int>(box.y) + 1, static_cast<int>(box.w) - 2,
       static_cast<int>(box.h) - 2);
  words_.push_back({text, box.x, box.y, box.w, box.h});
  return words_.back();
}

void SyntheticPage::dotted(int x, int y, int w, int h) {
  for (int column = x; column < x + w; column += 4) fill(column, y, 2, h);
}

void SyntheticPage::pen_line(double x0, double y0, double x1, double y1, int thickness) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  // Two steps per pixel of length leave no gaps, and the minimum of 1 keeps the division below
  // defined when both ends coincide.
  const int steps = std::max(1, static_cast<int>(std::ceil(length * 2)));
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const int cx = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
    const int cy = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
    fill(cx - thickness / 2, cy - thickness / 2, thickness, thickness, 0);
  }
}

void SyntheticPage::strokes(const ocr::Box& area, std::uint32_t seed, int count, int thickness) {
  std::mt19937 random(seed);
  // Keeps the square stamps of pen_line() inside the area, which must measure at least twice the
  // thickness each way to give the distributions a valid range.
  const double inset = thickness;
  std::uniform_real_distribution<double> xs(area.x + inset, area.x + area.w - inset);
  std::uniform_real_distribution<double> ys(area.y + inset, area.y + area.h - inset);
  for (int i = 0; i < count; ++i) {
    double x = xs(random);
    double y = ys(random);
    for (int piece = 0; piece < 3; ++piece) {
      const double nx = xs(random);
      const double ny = ys(random);
      pen_line(x, y, nx, ny, thickness);
      x = nx;
      y = ny;
    }
  }
  stroke_areas_.push_back(area);
}

}  // namespace mireudam::test
