/*
 * Checks the steps that turn a handwriting crop into the recogniser's input: resampling, clearing
 * ruled lines and cutting to the ink, fitting onto a 640 × 64 canvas and turning the canvas into
 * floats. Resampling, whole crops and the tensor are compared byte for byte with a committed text
 * file, whose lines hold a kind, plain numbers and hex pixels. Other tests draw small pictures for
 * which the ink box, the background level or the column count can be worked out by hand. The
 * helpers at the top read the reference lines and build the pictures.
 */
#include "scan/handocr/crop_preparation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mireudam::scan::handocr {
namespace {

using ocr::GrayPicture;

// Takes two digits for each byte. An odd digit at the end would be dropped silently, and a pair
// that does not start with a hex digit makes std::stoi throw, so damaged reference lines mostly
// show up as a thrown test or a differing size.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = std::uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return out;
}

// The lines of the committed reference whose first word is `kind`, split at spaces.
std::vector<std::vector<std::string>> reference(const std::string& kind) {
  // A file that cannot be opened just gives no rows. That is why each caller asserts the exact
  // number of rows first: otherwise its loop would run zero times and the test would pass.
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/handocr/crop_reference.txt");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string word; words >> word;) row.push_back(word);
    if (!row.empty() && row[0] == kind) rows.push_back(row);
  }
  return rows;
}

GrayPicture picture(const std::string& width, const std::string& height, const std::string& hex) {
  return {std::uint32_t(std::stoul(width)), std::uint32_t(std::stoul(height)), from_hex(hex)};
}

GrayPicture filled(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height, level)};
}

TEST(CropPreparationTest, ResamplingEqualsTheReference) {
  const auto rows = reference("resample");
  ASSERT_EQ(rows.size(), 12u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row[1] + " " + row[2] + "x" + row[3] + " to " + row[4] + "x" + row[5]);
    // A row holds the kind, the filter, the source width and height, the target width and height,
    // the source pixels and the expected pixels. Any filter word other than "box" is taken as
    // bicubic.
    const ResampleFilter filter = row[1] == "box" ? ResampleFilter::box : ResampleFilter::bicubic;
    const GrayPicture got = resample_gray(picture(row[2], row[3], row[6]),
                                          std::uint32_t(std::stoul(row[4])),
                                          std::uint32_t(std::stoul(row[5])), filter);
    EXPECT_EQ(got.width, std::stoul(row[4]));
    EXPECT_EQ(got.height, std::stoul(row[5]));
    EXPECT_EQ(got.pixels, from_hex(row[7]));
  }
}

TEST(CropPreparationTest, CropsEqualTheReference) {
  const auto rows = reference("crop");
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row[1]);
    const GrayPicture crop = picture(row[2], row[3], row[4]);
    const PreparedCrop prepared = prepare_handwriting_crop(crop);
    // After the name, size and pixels come the ink flag, the four box edges and the canvas. The
    // canvas is always word 10, so a row without ink still needs four words in the places of the
    // edges.
    EXPECT_EQ(prepared.ink, row[5] == "1");
    if (prepared.ink) {
      EXPECT_EQ(prepared.ink_box.x0, std::stoul(row[6]));
      EXPECT_EQ(prepared.ink_box.y0, std::stoul(row[7]));
      EXPECT_EQ(prepared.ink_box.x1, std::stoul(row[8]));
      EXPECT_EQ(prepared.ink_box.y1, std::stoul(row[9]));
    } else {
      // A crop without ink passes through unchanged, and it is still fitted to the canvas below
      // like the others.
      EXPECT_EQ(prepared.picture.pixels, crop.pixels);
    }
    const GrayPicture canvas = fit_handwriting_canvas(prepared.picture);
    ASSERT_EQ(canvas.width, 640u);
    ASSERT_EQ(canvas.height, 64u);
    EXPECT_EQ(canvas.pixels, from_hex(row[10]));
  }
}

TEST(CropPreparationTest, RulesAreClearedAndDoNotWidenTheInkBox) {
  // A rule across the top rows and one down a column below it, around a block of handwriting at
  // rows 30 to 40 and columns 40 to 70.
  GrayPicture crop = filled(120, 60, 230);
  for (std::uint32_t x = 0; x < 120; ++x) {
    for (std::uint32_t y = 5; y < 8; ++y) crop.pixels[y * 120 + x] = 20;
  }
  // (Where the two rules cross, the rows are cleared first: a column rule through the top rule
  // would leave its stub above it as ink.)
  for (std::uint32_t y = 10; y < 60; ++y) crop.pixels[y * 120 + 100] = 20;
  // The block is 31 columns by 11 rows, far short of the crop's 120 × 60, so it is not taken for a
  // rule as the two long lines are.
  for (std::uint32_t y = 30; y <= 40; ++y) {
    for (std::uint32_t x = 40; x <= 70; ++x) crop.pixels[y * 120 + x] = 40;
  }
  const PreparedCrop prepared = prepare_handwriting_crop(crop);
  ASSERT_TRUE(prepared.ink);
  // K = round(10 × 0.15) = 2 (1.5 to even), L = 4.
  EXPECT_EQ(prepared.ink_box.x0, 36u);
  // The box is the block widened by L = 4 on each side, with exclusive far edges: columns 40 - 4 =
  // 36 to 70 + 1 + 4 = 75, rows 30 - 4 = 26 to 40 + 1 + 4 = 45. If the rule at column 100 still
  // counted as ink, x1 would be over 100.
  EXPECT_EQ(prepared.ink_box.y0, 26u);
  EXPECT_EQ(prepared.ink_box.x1, 75u);
  EXPECT_EQ(prepared.ink_box.y1, 45u);
  EXPECT_EQ(prepared.picture.width, 39u);
  EXPECT_EQ(prepared.picture.height, 19u);
  // The block's first pixel now lies at column 4, row 4 of the cut picture and keeps its level of
  // 40: cutting moves the pixels but does not change the handwriting.
  EXPECT_EQ(prepared.picture.pixels[(30 - 26) * 39 + (40 - 36)], 40);
}

TEST(CropPreparationTest, InkAndBackground) {
  // Strokes touching every edge of a 100 × 50 crop: the ink box is the whole crop, scaled to
  // 128 × 64 at the left of the canvas; the other columns take the background.
  GrayPicture whole = filled(100, 50, 230);
  // Columns 0, 9, 18 and so on to 99 get strokes in turn from the upper and the lower half, so
  // that together they reach all four edges while none is longer than 25 of the 50 rows.
  for (std::uint32_t x = 0; x < 100; x += 9) {
    // Strokes of half the height, or they would count as rules.
    const std::uint32_t top = x % 2 == 0 ? 0 : 25;
    for (std::uint32_t y = top; y < top + 25; ++y) whole.pixels[y * 100 + x] = 30;
  }
  whole.pixels[99] = whole.pixels[49 * 100 + 99] = 30;
  const PreparedCrop prepared = prepare_handwriting_crop(whole);
  ASSERT_TRUE(prepared.ink);
  EXPECT_EQ(prepared.picture.width, 100u);
  EXPECT_EQ(prepared.picture.height, 50u);
  const GrayPicture canvas = fit_handwriting_canvas(prepared.picture);
  // Works out the expected background separately: the crop at its canvas size of 128 × 64,
  // averaged into a single pixel by the box filter. The canvas uses that mean, but never a level
  // below 200.
  const GrayPicture mean = resample_gray(resample_gray(whole, 128, 64, ResampleFilter::bicubic), 1,
                                         1, ResampleFilter::box);
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 128; x < 640; ++x) {
      ASSERT_EQ(canvas.pixels[y * 640 + x], std::max<std::uint8_t>(mean.pixels[0], 200));
    }
  }

  // Nine ink pixels: unchanged, no ink; a side of 0 likewise.
  GrayPicture nine = filled(30, 30, 230);
  for (std::uint32_t x = 10; x < 19; ++x) nine.pixels[10 * 30 + x] = 0;
  EXPECT_FALSE(prepare_handwriting_crop(nine).ink);
  // The tenth dark pixel tips the balance: nine still count as specks, ten as ink.
  nine.pixels[11 * 30 + 10] = 0;
  EXPECT_TRUE(prepare_handwriting_crop(nine).ink);
  EXPECT_FALSE(prepare_handwriting_crop(GrayPicture{0, 5, {}}).ink);
  EXPECT_FALSE(prepare_handwriting_crop(GrayPicture{5, 0, {}}).ink);

  // Mean 150: background 200; mean 230: 230.
  EXPECT_EQ(fit_handwriting_canvas(filled(90, 40, 150)).pixels.back(), 200);
  // A 90 × 40 picture becomes 144 × 64, so the last pixel of the canvas lies well outside it and
  // shows the background alone.
  EXPECT_EQ(fit_handwriting_canvas(filled(90, 40, 230)).pixels.back(), 230);
}

TEST(CropPreparationTest, CanvasWidthRoundsHalvesToEvenAndSqueezes) {
  struct Case {
    std::uint32_t width, height, columns;
  };
  // The columns are width × 64 / height. 257 × 64 / 128 is 128.5 and goes down to the even 128,
  // while 129.5 goes up to 130; rounding halves up would give 129 in the first case. Anything over
  // 640 is squeezed to the full canvas.
  const Case kCases[] = {
      {257, 128, 128},   // 128.5
      {259, 128, 130},   // 129.5
      {1000, 20, 640},   // 3200, squeezed
      {1, 100, 1},       // 0.64, at least one column
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    // The picture is black and the background is never below 200, so counting the zeros in the top
    // row gives the number of columns the picture fills.
    const GrayPicture canvas = fit_handwriting_canvas(filled(c.width, c.height, 0));
    std::uint32_t dark = 0;
    for (std::uint32_t x = 0; x < 640; ++x) dark += canvas.pixels[x] == 0 ? 1 : 0;
    EXPECT_EQ(dark, c.columns);
  }
}

TEST(CropPreparationTest, TensorEqualsTheReference) {
  const auto rows = reference("tensor");
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<std::uint8_t> bytes = from_hex(rows[0][1]);
  // One float of four bytes for each of the 256 grey levels, so the reference is a table looked up
  // by pixel value.
  ASSERT_EQ(bytes.size(), 256u * 4);
  GrayPicture canvas = filled(640, 64, 0);
  // Since 7 is odd, the products modulo 256 run through all 256 levels before they repeat, so
  // every entry of the table is used.
  for (std::size_t i = 0; i < canvas.pixels.size(); ++i) canvas.pixels[i] = std::uint8_t(i * 7);
  const std::vector<float> tensor = handwriting_tensor(canvas);
  ASSERT_EQ(tensor.size(), 122880u);
  for (std::size_t i = 0; i < tensor.size(); ++i) {
    float expected;
    // The tensor is the 640 × 64 = 40960 pixels three times over, one plane after another, hence i
    // % 40960. The bytes are copied into a float because the buffer is not one of floats, and the
    // comparison is exact, with no tolerance.
    std::memcpy(&expected, &bytes[std::size_t(canvas.pixels[i % 40960]) * 4], 4);
    ASSERT_EQ(tensor[i], expected) << i;
  }
}

}  // namespace
}  // namespace mireudam::scan::handocr
