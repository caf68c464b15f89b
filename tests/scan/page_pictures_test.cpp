#include "scan/service/page_pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ocr/picture_codec.h"

namespace mireudam::scan {
namespace {

constexpr std::string_view kDefault =
    "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요.";

TEST(PagePicturesTest, ErrorTextIsTheFailuresOwnElseTheFixedSentence) {
  struct Case {
    const char* name;
    std::optional<std::string_view> failure;
    std::string_view expected;
  };
  const Case kCases[] = {
      {"no failure text", std::nullopt, kDefault},
      {"an empty failure text", std::string_view(), kDefault},
      {"the codec's text", "그림을 열지 못했습니다: bad", "그림을 열지 못했습니다: bad"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picture_error_text(c.failure), c.expected);
  }
}

TEST(PagePicturesTest, DecodesAPageJpegToItsPicture) {
  const ocr::RgbPicture picture{24, 16, std::vector<std::uint8_t>(24 * 16 * 3, 128)};
  auto jpeg = ocr::encode_jpeg(picture);
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto decoded = decode_page_picture(*jpeg);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 24u);
  EXPECT_EQ(decoded->height, 16u);
  EXPECT_EQ(decoded->pixels.size(), std::size_t{24} * 16 * 3);
}

TEST(PagePicturesTest, BytesThatAreNoJpegGiveTheDecodersSentence) {
  for (std::string_view bytes : {std::string_view(), std::string_view("not a picture")}) {
    auto decoded = decode_page_picture(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().rfind("그림을 열지 못했습니다: ", 0), 0u) << decoded.error();
  }
}

}  // namespace
}  // namespace mireudam::scan
