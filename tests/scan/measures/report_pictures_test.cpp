/*
 * Takes made-up pictures through the whole way round: flat gray pixels are encoded to a base64
 * JPEG, the text is decoded again, and the size and levels of the result are compared. The scaling
 * table also holds inputs that must give no text at all. The tests share no state beyond the two
 * helpers.
 */
#include "scan/measures/report_pictures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "util/base64.h"

namespace mireudam::scan {
namespace {

// The width is widened first, so the byte count is not computed in 32 bits. A 0 by 0 picture gets
// an empty pixel list.
ocr::RgbPicture gray_rgb(std::uint32_t width, std::uint32_t height, std::uint8_t level = 200) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3, level)};
}

// The size of the JPEG a text decodes to.
std::optional<std::pair<std::uint32_t, std::uint32_t>> decoded_size(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::optional<std::string> bytes = util::base64_decode(*text);
  if (!bytes) return std::nullopt;
  auto picture = ocr::decode_picture(*bytes);
  if (!picture) return std::nullopt;
  return std::pair{picture->width, picture->height};
}

TEST(ReportPicturesTest, ScaledToTheLongestSide) {
  struct Case {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t side;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;
  };
  // The short side follows the scale: 3 * 1100 / 2000 = 1.65 rounds to 2, while 1 * 100 / 4000 =
  // 0.025 would round to 0 and is held at 1.
  const Case kCases[] = {
      {"smaller than the side keeps its size", 100, 50, 360, std::pair{100u, 50u}},
      {"wide and low, rounded", 2000, 3, 1100, std::pair{1100u, 2u}},
      {"tall", 300, 1200, 600, std::pair{150u, 600u}},
      {"a side never below 1", 4000, 1, 100, std::pair{100u, 1u}},
      {"wider than the encoder's limit", 70000, 1, 100000, std::nullopt},
      {"empty", 0, 0, 360, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> text = scaled_jpeg_base64(gray_rgb(c.width, c.height), c.side);
    // Checked apart from the size, because decoded_size also gives nothing for a text that cannot
    // be decoded.
    EXPECT_EQ(text.has_value(), c.expected.has_value());
    EXPECT_EQ(decoded_size(text), c.expected);
  }
}

TEST(ReportPicturesTest, GrayCropKeepsItsLevelsAtThreeHundredSixty) {
  ocr::GrayPicture crop{720, 90, std::vector<std::uint8_t>(720 * 90, 60)};
  const std::optional<std::string> text = gray_crop_jpeg(crop);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find_first_of("\r\n:,"), std::string::npos) << "plain base64, no prefix";
  auto picture = ocr::decode_picture(*util::base64_decode(*text));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 360u);
  EXPECT_EQ(picture->height, 45u);
  // Row 22, column 180, three bytes per pixel: the centre of the 360 by 45 result. JPEG is lossy,
  // hence the tolerance of 2 on the level.
  const std::uint8_t* middle = &picture->pixels[(22 * 360 + 180) * 3];
  EXPECT_NEAR(middle[0], 60, 2);
  EXPECT_EQ(middle[0], middle[1]);
  EXPECT_EQ(middle[1], middle[2]);
}

}  // namespace
}  // namespace mireudam::scan
