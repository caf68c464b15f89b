#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"
#include "scan/service/page_pictures.h"

namespace mireudam::scan {
namespace {

std::string pale_jpeg(std::uint32_t width, std::uint32_t height) {
  const ocr::RgbPicture picture{width, height,
                                std::vector<std::uint8_t>(std::size_t{width} * height * 3, 240)};
  return ocr::encode_jpeg(picture).value();
}

TEST(PageMarksTest, WithoutMarksTheSameBytesComeBack) {
  for (const std::string& bytes : {pale_jpeg(40, 30), std::string("not a picture")}) {
    auto painted = paint_page_marks(bytes, {});
    ASSERT_TRUE(painted) << painted.error();
    EXPECT_EQ(*painted, bytes);
  }
}

TEST(PageMarksTest, MarksArePaintedOnThePicturesOwnPixels) {
  auto painted = paint_page_marks(pale_jpeg(1000, 800), {{0.5F, 0.5F, 0.5F, 0.5F}, {0, 0, 0.01F, 0.01F}});
  ASSERT_TRUE(painted) << painted.error();
  const ocr::RgbPicture picture = ocr::decode_picture(*painted).value();
  ASSERT_EQ(picture.width, 1000U);
  ASSERT_EQ(picture.height, 800U);
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    return picture.pixels[(std::size_t{y} * picture.width + x) * 3];
  };
  struct Probe {
    std::uint32_t x, y;
    bool black;
  };
  const Probe kProbes[] = {{500, 400, true}, {999, 799, true}, {750, 600, true}, {2, 2, true},
                           {9, 7, true},     {495, 600, false}, {750, 395, false},
                           {498, 398, false}, {20, 20, false}};
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    if (p.black) {
      EXPECT_LE(at(p.x, p.y), 16);
    } else {
      EXPECT_GE(at(p.x, p.y), 200);
    }
  }
}

TEST(PageMarksTest, APictureThatDoesNotDecodeGivesTheDecodersSentence) {
  auto painted = paint_page_marks("not a picture", {{0, 0, 1, 1}});
  ASSERT_FALSE(painted);
  EXPECT_EQ(painted.error().rfind("그림을 열지 못했습니다: ", 0), 0U) << painted.error();
}

}  // namespace
}  // namespace mireudam::scan
