// Form pages drawn for the page-measure tests: a paper of a given gray level, ruling lines of a
// given thickness and slant, filled blocks standing for printed words (returned as the OCR words
// a reading would give), and seeded pen strokes standing for handwriting. Every mark is drawn in
// full-size pixels at exact positions, so a test can name the half-size rows and columns it
// expects. One thread per page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ocr/ocr_types.h"
#include "ocr/picture_codec.h"

namespace mireudam::test {

class SyntheticPage {
 public:
  SyntheticPage(std::uint32_t width, std::uint32_t height, std::uint8_t paper = 255);
  // Drawing over a picture of its own (a rendered page).
  explicit SyntheticPage(ocr::RgbPicture picture) : picture_(std::move(picture)) {}

  // A horizontal rule from x to x + length, `thickness` rows from y down, its right end `slant`
  // pixels lower than its left end (negative: higher).
  void horizontal_rule(int x, int y, int length, int thickness = 2, int slant = 0);
  // A vertical rule from y to y + length, `thickness` columns from x, its bottom end `slant`
  // pixels right of its top end.
  void vertical_rule(int x, int y, int length, int thickness = 2, int slant = 0);
  // The four sides of a box, each `thickness` wide, inside the box.
  void frame(const ocr::Box& box, int thickness = 2);
  // A filled rectangle of `level` (clipped to the page).
  void fill(int x, int y, int w, int h, std::uint8_t level = 0);
  // A printed word: a filled block inset one pixel from `box`, and its OCR word.
  const ocr::OcrWord& word(const std::string& text, const ocr::Box& box);
  // Dotted ink over a rectangle (a bar 2 pixels wide every 4 pixels), which no line search takes
  // for a rule.
  void dotted(int x, int y, int w, int h);
  // `count` pen strokes of `thickness` pixels, random but fixed by `seed`, inside `area`.
  void strokes(const ocr::Box& area, std::uint32_t seed, int count = 4, int thickness = 3);

  const ocr::RgbPicture& picture() const { return picture_; }
  const std::vector<ocr::OcrWord>& words() const { return words_; }
  const std::vector<ocr::Box>& rules() const { return rules_; }
  const std::vector<ocr::Box>& stroke_areas() const { return stroke_areas_; }

 private:
  void dot(int x, int y, std::uint8_t level);
  void pen_line(double x0, double y0, double x1, double y1, int thickness);

  ocr::RgbPicture picture_;
  std::vector<ocr::OcrWord> words_;
  std::vector<ocr::Box> rules_;
  std::vector<ocr::Box> stroke_areas_;
};

}  // namespace mireudam::test
