// The pictures of a page on their way out without a name search: the parts checked against the
// picture, each cut and scaled to at most 1,600 pixels on its longer side, and encoded as a
// baseline JPEG of quality 88 with 4:4:4 sampling that decodes back to the size sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "util/base64.h"

namespace mireudam::ocr {
namespace {

using domain::PagePart;

// Sends generated pages through the overload of prepare_page_for_sending that takes no engine, and
// examines the Base64 parts it returns. A page is made from a byte pattern, encoded and passed as
// text with its list of parts. The results are decoded to check their size, or split into JPEG
// segments to check how they were encoded. Refused input has to give one fixed error whatever the
// reason, and the codec's own limits are tested directly at the end.
RgbPicture picture(std::uint32_t width, std::uint32_t height) {
  RgbPicture made{width, height, {}};
  made.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < made.pixels.size(); ++i) {
    made.pixels[i] = static_cast<std::uint8_t>((i * 7 / 3) % 251);
  }
  return made;
}

// On an encoding failure the expectation is recorded and an empty string is used, so the error
// result is never dereferenced.
std::string page_text(std::uint32_t width, std::uint32_t height) {
  auto jpeg = encode_jpeg(picture(width, height));
  EXPECT_TRUE(jpeg) << jpeg.error();
  return util::base64_encode(jpeg ? *jpeg : std::string());
}

// Reverses the sending step. A failure is recorded and gives an empty picture, which then fails
// the size comparison in the caller.
RgbPicture decoded(const std::string& base64) {
  auto bytes = util::base64_decode(base64);
  EXPECT_TRUE(bytes);
  auto back = decode_picture(bytes ? *bytes : std::string());
  EXPECT_TRUE(back) << back.error();
  return back ? *back : RgbPicture{};
}

// The segments of a JPEG file up to the scan: marker and payload.
std::vector<std::pair<std::uint8_t, std::string>> segments(const std::string& jpeg) {
  std::vector<std::pair<std::uint8_t, std::string>> out;
  // Skips the two-byte start marker, which has no length field.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    // The length is big-endian and includes its own two bytes but not the marker. A length of 16
    // therefore means 14 bytes of payload and a step of 18 to the next segment.
    const std::size_t length = (static_cast<std::uint8_t>(jpeg[at + 2]) << 8) |
                               static_cast<std::uint8_t>(jpeg[at + 3]);
    out.emplace_back(marker, jpeg.substr(at + 4, length - 2));
    // Entropy-coded data without a length follows the scan header, so the walk cannot go on past
    // it.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return out;
}

// Only shrinking happens, and the limit applies to each part after cutting. 2000 × 500 is scaled
// by 0.8 to 1600 × 400, while 4000 × 1 would give a height of 0.4 and is held at 1. The 2,400-row
// page is sent unscaled because each part has just 1,272 rows.
TEST(PageSendingTest, PartsAreCutAndScaledToAtMost1600Pixels) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::vector<PagePart> parts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;
  } const kCases[] = {
      {"a whole photo", 1200, 900, {{0, 900}}, {{1200, 900}}},
      {"wide", 2000, 500, {{0, 500}}, {{1600, 400}}},
      {"at its own size", 800, 1000, {{0, 1000}}, {{800, 1000}}},
      {"a side never rounds to 0", 4000, 1, {{0, 1}}, {{1600, 1}}},
      {"a tall page in two overlapping parts", 900, 2400, {{0, 1272}, {1128, 2400}},
       {{900, 1272}, {900, 1272}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto prepared = prepare_page_for_sending(page_text(c.width, c.height), c.parts);
    ASSERT_TRUE(prepared) << prepared.error().message;
    // No search was made, so the boxes are absent, not an empty list.
    EXPECT_FALSE(prepared->boxes);
    ASSERT_EQ(prepared->parts.size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      const RgbPicture part = decoded(prepared->parts[i]);
      EXPECT_EQ(std::make_pair(part.width, part.height), c.sent[i]) << i;
    }
  }
}

TEST(PageSendingTest, PicturesAndPartsThatDoNotFitAreRefused) {
  const std::string page = page_text(300, 1000);
  std::vector<PagePart> nine;
  // These parts overlap by ten rows, start at 0 and end at 1000, so their number, nine against a
  // limit of eight, is the only thing wrong with them.
  for (std::uint32_t i = 0; i < 9; ++i) nine.push_back({i * 100, i == 8 ? 1000 : (i + 1) * 100 + 10});
  struct Case {
    const char* name;
    std::string image;
    std::vector<PagePart> parts;
  } const kCases[] = {
      {"nine parts", page, nine},
      {"no part", page, {}},
      {"first top not 0", page, {{10, 1000}}},
      {"last bottom short of the height", page, {{0, 999}}},
      {"a part past the height", page, {{0, 500}, {400, 1001}}},
      {"an empty part", page, {{0, 500}, {500, 500}, {500, 1000}}},
      {"a gap", page, {{0, 500}, {501, 1000}}},
      {"PNG bytes", util::base64_encode(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), {{0, 1}}},
      {"not base64", "/9j/ 4AAQ", {{0, 1000}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto refused = prepare_page_for_sending(c.image, c.parts);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ai::AiErrorCode::kUnknown);
    EXPECT_EQ(refused.error().message,
              "보낼 그림이 올바르지 않습니다(쪽 그림 JPEG 한 장, 조각 8개까지, 24MB까지).");
    EXPECT_FALSE(refused.error().retryable);
    EXPECT_FALSE(refused.error().detail);
  }
  EXPECT_TRUE(prepare_page_for_sending(page, {{0, 600}, {600, 1000}}));  // touching
  // Two parts may even start at the same row; what matters is that no row is left uncovered
  // between them.
  EXPECT_TRUE(prepare_page_for_sending(page, {{0, 600}, {0, 700}, {500, 1000}}));  // overlapping
}

// Reads the settings from the bytes themselves, since a decoder would accept other qualities and
// samplings just as well.
TEST(PageSendingTest, TheJpegIsBaselineQuality88WithFullColourSampling) {
  auto prepared = prepare_page_for_sending(page_text(640, 480), {{0, 480}});
  ASSERT_TRUE(prepared);
  const std::string jpeg = *util::base64_decode(prepared->parts[0]);
  ASSERT_GE(jpeg.size(), 13u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  std::vector<std::uint8_t> markers;
  std::vector<std::string> tables;
  std::string frame;
  for (const auto& [marker, payload] : segments(jpeg)) {
    markers.push_back(marker);
    if (marker == 0xDB) tables.push_back(payload);
    if (marker == 0xC0) frame = payload;
    if (marker == 0xE0) {
      EXPECT_EQ(payload.substr(0, 5), std::string("JFIF\0", 5));
      EXPECT_EQ(payload[5], 1);
      EXPECT_EQ(payload[6], 2);  // version 1.02
      EXPECT_EQ(payload[7], 0);  // aspect ratio only
    }
  }
  // The order is fixed: the JFIF header, two quantization tables, the baseline frame, four Huffman
  // tables, the scan. A progressive file would have 0xC2 in place of 0xC0.
  EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  ASSERT_EQ(tables.size(), 2u);
  // The first row in natural order, read from the zig-zag positions it lands on.
  const int row[] = {0, 1, 5, 6, 14, 15, 27, 28};
  std::vector<int> luminance, chrominance;
  for (const int z : row) {
    // The first payload byte holds the table's precision and number, so the entries start at
    // offset 1.
    luminance.push_back(static_cast<std::uint8_t>(tables[0][1 + z]));
    chrominance.push_back(static_cast<std::uint8_t>(tables[1][1 + z]));
  }
  // Quality 88 scales the standard table by 200 - 2 × 88 = 24 percent, rounded: the first entry,
  // 16, becomes (16 × 24 + 50) / 100 = 4.
  EXPECT_EQ(luminance, (std::vector<int>{4, 3, 2, 4, 6, 10, 12, 15}));
  EXPECT_EQ(chrominance, (std::vector<int>{4, 4, 6, 11, 24, 24, 24, 24}));
  // Six bytes of precision, height, width and component count, then three for each component:
  // number, sampling, table.
  ASSERT_EQ(frame.size(), 6u + 3 * 3);
  for (int component = 0; component < 3; ++component) {
    // 0x11 is a sampling of 1 × 1. With the same value for all three components, colour keeps full
    // resolution, which is 4:4:4.
    EXPECT_EQ(static_cast<std::uint8_t>(frame[6 + component * 3 + 1]), 0x11) << component;
  }
  const RgbPicture back = decoded(prepared->parts[0]);
  EXPECT_EQ(std::make_pair(back.width, back.height), std::make_pair(640u, 480u));
}

TEST(PictureCodecTest, SidesOutsideTheEncodersRangeFail) {
  for (const auto& [width, height] : {std::pair<std::uint32_t, std::uint32_t>{0, 5}, {65536, 1}}) {
    // The buffer matches the stated size, so the refusal is due to the side alone: 0, or 65536,
    // which does not fit the 16-bit size field of a JPEG.
    RgbPicture empty{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    auto refused = encode_jpeg(empty);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("보낼 그림을 만들지 못했습니다: "));
  }
  // The smallest picture with any pixels still has to encode.
  EXPECT_TRUE(encode_jpeg(picture(1, 1)));
  auto not_jpeg = decode_picture("\x89PNG\r\n");
  ASSERT_FALSE(not_jpeg);
  EXPECT_TRUE(not_jpeg.error().starts_with("그림을 열지 못했습니다: "));
}

}  // namespace
}  // namespace mireudam::ocr
