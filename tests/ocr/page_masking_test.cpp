// A page prepared with masking terms: read in four turns through the engine seam, the names
// painted before the parts are cut, the boxes given back, and a page that could not be read or
// masked refused before anything is encoded. Also the decoder's size guard for gray pictures.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "deid/picture_masking.h"
#include "ocr/page_sending.h"
#include "ocr/picture_codec.h"
#include "support/scripted_ocr_engine.h"
#include "util/base64.h"

namespace mireudam::ocr {
namespace {

using domain::PagePart;
using test::engine_reading;
using test::ScriptedAnswer;
using test::ScriptedOcrEngine;

// Takes whole pages through prepare_page_for_sending with a scripted engine in place of real
// recognition. A drawn page is encoded to JPEG and Base64 as the input, and the engine's answers
// are tied to the pixels that input decodes to. The tests then look at what would leave the
// program: the parts are decoded again and probed for black, and refusals are checked by code,
// message, retry flag and detail. The number of engine reads shows whether recognition ran at all.
// The last test builds a gray JPEG by hand and calls the decoder alone.
RgbPicture white(std::uint32_t width, std::uint32_t height) {
  return RgbPicture{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 255)};
}

// No clipping: the block must lie inside the picture.
void fill(RgbPicture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  for (std::uint32_t j = y; j < y + h; ++j) {
    for (std::uint32_t i = x; i < x + w; ++i) {
      for (int c = 0; c < 3; ++c) picture.pixels[(j * picture.width + i) * 3 + c] = 0;
    }
  }
}

// Built once and shared by the tests. Only student names are set, so a page can be hit only
// through these terms or through what the search finds without a list.
const deid::PictureMaskTerms& terms() {
  static const deid::PictureMaskTerms built = [] {
    deid::ClassMaskTerms terms;
    terms.students = {{{"s1", "김철수", {}}, 1}, {{"s2", "이영희", {}}, 2}};
    return *deid::picture_mask_terms(terms);
  }();
  return built;
}

// A page of "words" drawn as blocks; what the engine reads on it is scripted per turn. The JPEG
// round trip changes the pixels, so the answers are registered for the decoded page.
struct ScriptedPage {
  // What the call under test receives.
  std::string base64;
  // The pixels the engine is handed for turn 0, and so the key for its scripted answers.
  RgbPicture decoded;
};

// Decoding the same bytes twice gives the same pixels, so the picture decoded here matches the one
// decoded inside the call. Registering the drawn picture would not match, because JPEG is lossy.
ScriptedPage scripted_page(const RgbPicture& drawn) {
  ScriptedPage page;
  const std::string jpeg = *encode_jpeg(drawn);
  page.base64 = util::base64_encode(jpeg);
  page.decoded = *decode_picture(jpeg);
  return page;
}

ScriptedAnswer says(std::vector<std::vector<OcrWord>> lines) {
  ScriptedAnswer answer;
  answer.reading = engine_reading(lines);
  return answer;
}

// The weights add up to 256, so the shift by 8 keeps the full range: white stays 255 and black 0.
int gray_at(const RgbPicture& picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = picture.pixels.data() + (y * picture.width + x) * 3;
  return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
}

// Painting has to come before cutting, because the word boxes are in coordinates of the whole page
// and the parts have their own. Here the top part starts at row 0, so its coordinates equal the
// page's and can be probed directly.
TEST(PageMaskingTest, NamesArePaintedBeforeThePartsAreCut) {
  RgbPicture drawn = white(400, 300);
  fill(drawn, 40, 40, 120, 24);   // "이름 김철수"
  fill(drawn, 40, 200, 200, 24);  // "수학 과제를 합니다"
  const ScriptedPage page = scripted_page(drawn);
  ScriptedOcrEngine engine;
  // Only the upright page gets an answer, yet all four turns are read, as the count of 4 below
  // confirms.
  engine.answer(page.decoded, says({{{"이름", 40, 40, 50, 24}, {"김철수", 100, 40, 60, 24}},
                                    {{"수학", 40, 200, 50, 24}, {"과제를", 100, 200, 70, 24},
                                     {"합니다", 180, 200, 60, 24}}}));
  auto prepared = prepare_page_for_sending(engine, page.base64, {{0, 150}, {150, 300}}, &terms());
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(engine.reads(), 4);
  ASSERT_TRUE(prepared->boxes);
  ASSERT_EQ(prepared->boxes->size(), 1u);
  EXPECT_EQ((*prepared->boxes)[0].texts, std::vector<std::string>{"김철수"});
  ASSERT_EQ(prepared->parts.size(), 2u);
  const RgbPicture top = *decode_picture(*util::base64_decode(prepared->parts[0]));
  // The name's box is 100 to 160 by 40 to 64. Row 38 lies above the drawn block, so black there
  // comes from the painted margin. The limit is 40 and not 0 because the part went through JPEG
  // again.
  for (std::uint32_t y = 38; y < 66; y += 4) {
    for (std::uint32_t x = 98; x < 162; x += 4) EXPECT_LE(gray_at(top, x, y), 40) << x << "," << y;
  }
  EXPECT_GE(gray_at(top, 300, 100), 200);  // the paper stays paper
  // The reported rows use the box itself without the painted margin: top 40, height 24.
  const auto rows = masked_rows(*prepared->boxes, 300);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].top, 40u);
  EXPECT_EQ(rows[0].height, 24u);
  EXPECT_EQ(rows[0].texts, std::vector<std::string>{"김철수"});
}

// The optional boxes carry two meanings: present but empty when the page was searched and nothing
// was found, absent when no terms were given. In both cases the encoded parts are identical, so a
// search without hits must leave the picture untouched.
TEST(PageMaskingTest, APageWithoutNamesIsSentAsWithoutTerms) {
  RgbPicture drawn = white(300, 200);
  fill(drawn, 40, 40, 120, 24);
  const ScriptedPage page = scripted_page(drawn);
  ScriptedOcrEngine engine;
  engine.answer(page.decoded, says({{{"수학", 40, 40, 50, 24}, {"과제를", 100, 40, 60, 24}}}));
  auto masked = prepare_page_for_sending(engine, page.base64, {{0, 200}}, &terms());
  ASSERT_TRUE(masked) << masked.error().message;
  ASSERT_TRUE(masked->boxes);
  EXPECT_TRUE(masked->boxes->empty());
  auto plain = prepare_page_for_sending(engine, page.base64, {{0, 200}}, nullptr);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->boxes);
  EXPECT_EQ(masked->parts, plain->parts);
  EXPECT_EQ(engine.reads(), 4);  // nothing is read without terms
}

// Two messages separate the causes. Unexplained ink asks for a better photo and is not retryable,
// while a failed recognition is retryable and carries the engine's text as detail. Malformed input
// has its own code and stops before the engine is used.
TEST(PageMaskingTest, PagesThatCannotBeReadOrMaskedAreRefused) {
  RgbPicture drawn = white(300, 200);
  // Letter-sized blocks: runs of 48 dark pixels or more would count as ruled lines, not ink.
  for (std::uint32_t x = 40; x < 160; x += 30) fill(drawn, x, 40, 20, 24);
  const ScriptedPage page = scripted_page(drawn);
  const std::string kUnreadable =
      "사진에서 글자를 읽지 못해 보내지 않았어요. 똑바로, 또렷하게 찍은 사진으로 다시 넣어 주세요.";
  const std::string kMasking =
      "이 쪽은 보내지 않았어요. 보내기 전에 PC 안에서 글자를 읽어 이름을 가려야 하는데, 그러지 "
      "못했습니다. 다시 해 보거나 사진을 다시 넣어 주세요.";
  {
    SCOPED_TRACE("ink read as nothing");
    // Nothing is scripted, so the engine reads without failing but returns no words.
    ScriptedOcrEngine engine;
    auto refused = prepare_page_for_sending(engine, page.base64, {{0, 200}}, &terms());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ai::AiErrorCode::kDeidFailed);
    EXPECT_EQ(refused.error().message, kUnreadable);
    EXPECT_FALSE(refused.error().retryable);
    EXPECT_FALSE(refused.error().detail);
  }
  {
    SCOPED_TRACE("every turn failed");
    ScriptedOcrEngine engine;
    ScriptedAnswer failing;
    failing.failure = "Tesseract 글자 인식이 실패했습니다 (0x80004005 글자를 읽지 못했습니다)";
    // All four turns have to fail here; a single good reading could let the page through.
    for (std::uint8_t turn = 0; turn < 4; ++turn) engine.answer_turn(page.decoded, turn, failing);
    auto refused = prepare_page_for_sending(engine, page.base64, {{0, 200}}, &terms());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kMasking);
    EXPECT_TRUE(refused.error().retryable);
    EXPECT_EQ(refused.error().detail, *failing.failure);
  }
  {
    SCOPED_TRACE("no Korean data");
    ScriptedOcrEngine engine;
    // The missing language is found before recognition, but it is reported to the user like any
    // other failure to mask, with the cause only in the detail.
    engine.tags = {"en"};
    auto refused = prepare_page_for_sending(engine, page.base64, {{0, 200}}, &terms());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kMasking);
    EXPECT_EQ(refused.error().detail, "이 PC에서 한국어 글자 인식을 찾지 못했습니다");
  }
  {
    SCOPED_TRACE("bad parts are refused before any reading");
    ScriptedOcrEngine engine;
    // No part at all, a part that ends at 100 of 200 rows, and two parts that leave row 100
    // uncovered.
    for (const std::vector<PagePart>& parts :
         std::vector<std::vector<PagePart>>{{}, {{0, 100}}, {{0, 100}, {101, 200}}}) {
      auto refused = prepare_page_for_sending(engine, page.base64, parts, &terms());
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().code, ai::AiErrorCode::kUnknown);
    }
    auto refused = prepare_page_for_sending(engine, "not base64!", {{0, 200}}, &terms());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ai::AiErrorCode::kUnknown);
    // Counts over all four refusals above, the invalid Base64 included.
    EXPECT_EQ(engine.reads(), 0);
  }
}

std::string gray_jpeg(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 13);
  // The deleter frees the compressor on every way out.
  std::unique_ptr<void, int (*)(void*)> handle(tjInitCompress(), tjDestroy);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means tightly packed rows. The null output pointer makes TurboJPEG allocate the
  // buffer, so it has to be released with tjFree, after the bytes have been copied into the
  // string.
  EXPECT_EQ(tjCompress2(handle.get(), pixels.data(), static_cast<int>(width), 0,
                        static_cast<int>(height), TJPF_GRAY, &out, &size, TJSAMP_GRAY, 90, 0),
            0);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  tjFree(out);
  return bytes;
}

// A gray JPEG has one byte per pixel but is decoded to three equal ones, so the size check has to
// use the RGB size that will really be allocated.
TEST(PictureDecodingTest, AGrayPictureIsBoundedByItsRgbSize) {
  const std::string small = gray_jpeg(8, 4);
  auto decoded = decode_picture(small);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->pixels.size(), 8u * 4 * 3);
  for (std::size_t i = 0; i < decoded->pixels.size(); i += 3) {
    EXPECT_EQ(decoded->pixels[i], decoded->pixels[i + 1]);
    EXPECT_EQ(decoded->pixels[i], decoded->pixels[i + 2]);
  }
  // The frame header says 16,000 × 12,000: 192 MB gray, 576 MB as RGB.
  std::string patched = small;
  // Finds the baseline frame header. After the two marker bytes come two of length and one of
  // precision, so the height is at offsets 5 and 6 and the width at 7 and 8.
  const std::size_t frame = patched.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  // JPEG stores sizes high byte first: 12,000 is 0x2E 0xE0 and 16,000 is 0x3E 0x80.
  patched[frame + 5] = static_cast<char>(12000 >> 8);
  patched[frame + 6] = static_cast<char>(12000 & 0xFF);
  patched[frame + 7] = static_cast<char>(16000 >> 8);
  patched[frame + 8] = static_cast<char>(16000 & 0xFF);
  auto refused = decode_picture(patched);
  ASSERT_FALSE(refused);
  // The scan data still belongs to an 8 × 4 picture. The size message shows that the refusal comes
  // from the header's dimensions and not from damaged data.
  EXPECT_EQ(refused.error(), "그림을 열지 못했습니다: 그림이 너무 큽니다");
}

}  // namespace
}  // namespace mireudam::ocr
