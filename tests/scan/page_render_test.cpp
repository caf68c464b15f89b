#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"
#include "ocr/picture_paint.h"
#include "platform/file_system.h"
#include "scan/service/page_pictures.h"
#include "scan/session/page_files.h"
#include "scan/session/page_render.h"
#include "support/command_harness.h"

namespace mireudam::scan {
namespace {

struct Rect {
  std::uint32_t x0, y0, x1, y1;  // ends excluded
  bool holds(std::uint32_t x, std::uint32_t y) const {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
  }
};

// A pale page without a pure black pixel anywhere, as JPEG.
std::string pale_jpeg(std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(7);
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.resize(std::size_t{width} * height * 3);
  for (std::uint8_t& value : picture.pixels) value = static_cast<std::uint8_t>(235 + random() % 20);
  return ocr::encode_jpeg(picture).value();
}

class PageRenderTest : public ::testing::Test {
 protected:
  PageRenderTest() : folder_(ScanPageFolder::make(temp_.path()).value()) {}

  ScanPageEntry entry_of(const std::string& jpeg, const std::vector<ocr::BlackRun>& runs,
                         std::uint32_t width, std::uint32_t height) {
    ScanPageEntry entry;
    entry.file = folder_->write(platform::local_file_system(), jpeg, runs).value();
    entry.page = 1;
    entry.width = width;
    entry.height = height;
    return entry;
  }

  testing::TempDir temp_;
  std::unique_ptr<ScanPageFolder> folder_;
};

std::uint8_t at(const ocr::RgbPicture& picture, std::uint32_t x, std::uint32_t y, int channel = 0) {
  return picture.pixels[(std::size_t{y} * picture.width + x) * 3 + channel];
}

TEST_F(PageRenderTest, PureBlackIsExactlyWhatWasPaintedOutsideTheLabelledFields) {
  const std::string jpeg = pale_jpeg(200, 120);
  const ocr::RgbPicture original = ocr::decode_picture(jpeg).value();
  ASSERT_TRUE(ocr::find_black_runs(original).empty());

  ScanPageEntry entry = entry_of(jpeg,
                                 {{5, 10, 40},     // a name's run
                                  {500, 0, 50},    // on a row below the picture: skipped
                                  {7, 150, 999},   // cut at the width
                                  {9, 30, 30},     // empty
                                  {10, 60, 20}},   // inverted
                                 200, 120);
  entry.hidden_boxes = {{20.5F, 80.2F, 30, 10}};
  entry.teacher_marks = {{0.5F, 0.5F, 0.5F, 0.5F}};
  entry.stamps = {{"s7", "학생07", {120, 70, 70, 30}},  // over the teacher's area
                  {"s1", "학생01", {5, 100, 20, 8}}};   // too small for a label
  auto rendered = render_scan_page(entry);
  ASSERT_TRUE(rendered) << rendered.error();
  ASSERT_EQ(rendered->width, 200U);
  ASSERT_EQ(rendered->height, 120U);

  const std::vector<Rect> painted = {{10, 5, 40, 6},     {150, 7, 200, 8},   {20, 80, 51, 91},
                                     {100, 60, 200, 120}, {120, 70, 190, 100}, {5, 100, 25, 108}};
  const Rect field{122, 72, 187, 97};  // the labelled stamp's field: margin 2.4, truncated
  std::uint32_t dark_in_field = 0;
  for (std::uint32_t y = 0; y < 120; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      const std::uint8_t r = at(*rendered, x, y);
      if (field.holds(x, y)) {
        // White, or the glyphs' grey ink, equal in the three channels.
        ASSERT_EQ(at(*rendered, x, y, 1), r);
        ASSERT_EQ(at(*rendered, x, y, 2), r);
        if (r < 128) ++dark_in_field;
        continue;
      }
      bool expected_black = false;
      for (const Rect& rect : painted) expected_black = expected_black || rect.holds(x, y);
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      if (expected_black) {
        ASSERT_TRUE(r == 0 && at(*rendered, x, y, 1) == 0 && at(*rendered, x, y, 2) == 0);
      } else {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(at(*rendered, x, y, c), at(original, x, y, c));
      }
    }
  }
  EXPECT_GT(dark_in_field, 20U);
  // The field is white around the text: its corners are untouched by the glyphs.
  EXPECT_EQ(at(*rendered, 122, 72), 255);
  EXPECT_EQ(at(*rendered, 186, 96), 255);
}

TEST_F(PageRenderTest, TeachersAreasUseTheSizeRecordedInTheEntry) {
  // The entry says 400 × 240 for a picture of 200 × 120: the area lands where the entry's
  // numbers put it, here the lower right quarter of the picture.
  ScanPageEntry entry = entry_of(pale_jpeg(200, 120), {}, 400, 240);
  entry.teacher_marks = {{0.25F, 0.25F, 0.25F, 0.25F}};
  auto rendered = render_scan_page(entry);
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_EQ(at(*rendered, 100, 60), 0);
  EXPECT_EQ(at(*rendered, 199, 119), 0);
  EXPECT_NE(at(*rendered, 99, 80), 0);
  EXPECT_NE(at(*rendered, 150, 59), 0);
}

TEST_F(PageRenderTest, APageThatCannotBeOpenedGivesItsSentence) {
  ScanPageEntry broken = entry_of("not a picture", {}, 10, 10);
  auto rendered = render_scan_page(broken);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().rfind("그림을 열지 못했습니다: ", 0), 0U) << rendered.error();

  ScanPageEntry without_file;
  rendered = render_scan_page(without_file);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error(), kUnreadablePicture);
}

}  // namespace
}  // namespace mireudam::scan
