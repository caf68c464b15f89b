// The name search over OCR readings: whether each part of a page was read well enough (ink
// against what the words explain), which words are names or numbers, one box per group of hits,
// boxes merged across orientations on the page, and painting in each reading's own geometry.
#include "ocr/name_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "deid/picture_masking.h"
#include "ocr/page_ink.h"
#include "ocr/quarter_turns.h"

namespace mireudam::ocr {
namespace {

using domain::PagePart;

// Draws small synthetic pages, pairs them with hand-written TurnReading values and passes both to
// find_names_in_ocr, so no recognition engine runs here. White pictures carry no ink. Filled
// blocks add a known amount, and the word boxes decide how much of it a reading explains. The full
// search is checked through its boxes, its painted copy and its error or unreadable flag. The
// later tests call the joining, hit text, turning and painting steps directly, with coordinates
// worked out by hand. The mask terms are shared and built once.
RgbPicture white(std::uint32_t width, std::uint32_t height) {
  return RgbPicture{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 255)};
}

// Writes the block straight into the pixel buffer without clipping, so x + w and y + h must stay
// within the picture. Value 0 is what black_at accepts; another value such as 90 gives gray ink
// that black_at does not take for paint.
void fill(RgbPicture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
          std::uint8_t value = 0) {
  for (std::uint32_t j = y; j < y + h; ++j) {
    for (std::uint32_t i = x; i < x + w; ++i) {
      for (int c = 0; c < 3; ++c) picture.pixels[(j * picture.width + i) * 3 + c] = value;
    }
  }
}

// Truncates the coordinates to a pixel, so 8.5 tests column 8. There is no bounds check: the point
// must lie inside the picture and must not be negative.
bool black_at(const RgbPicture& picture, float x, float y) {
  const auto i = static_cast<std::uint32_t>(x);
  const auto j = static_cast<std::uint32_t>(y);
  const std::uint8_t* p = picture.pixels.data() + (j * picture.width + i) * 3;
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// The ink profile has one entry per row; summing it gives the ink of the whole page.
std::uint64_t total(const std::vector<std::uint64_t>& rows) {
  std::uint64_t sum = 0;
  for (auto row : rows) sum += row;
  return sum;
}

// Built on the first call and then shared by reference, so a test must not depend on changing it.
// The result of picture_mask_terms is dereferenced unchecked, so the terms listed here have to be
// ones it accepts.
const deid::PictureMaskTerms& terms() {
  static const deid::PictureMaskTerms built = [] {
    deid::ClassMaskTerms terms;
    terms.students = {{{"s1", "김철수", {}}, 1}, {{"s2", "이영희", {}}, 2}};
    terms.teacher_names = {"정지성"};
    terms.student_codes = {"20307"};
    return *deid::picture_mask_terms(terms);
  }();
  return built;
}

// The turn tells the search in which orientation the word boxes were measured. Each inner vector
// becomes one line, and since lines is a by-value copy its words can be moved out.
TurnReading reading_of(std::uint8_t turn, std::vector<std::vector<OcrWord>> lines) {
  TurnReading reading;
  reading.turn = turn;
  for (auto& words : lines) reading.reading.lines.push_back(OcrLine{std::move(words)});
  return reading;
}

// Works on a copy, so the same word can still be used as a counted one elsewhere.
OcrWord uncounted(OcrWord word) {
  word.counted = false;
  return word;
}

TEST(PageInkTest, DarkPixelsCountButRuledRunsDoNot) {
  RgbPicture page = white(120, 60);
  fill(page, 20, 20, 5, 5);  // a dot: the 3 × 3 smoothing makes it 7 × 7 dark pixels
  EXPECT_EQ(total(row_ink_profile(page)), 49u);
  fill(page, 0, 40, 120, 1);  // a ruled line: its own pixels are marked, its fringe is not
  const auto rows = row_ink_profile(page);
  // Only the line's own row is checked for zero, because the smoothed fringe in the neighbouring
  // rows still counts as ink. The dot's dark rows, 19 to 25, are far from row 40.
  EXPECT_EQ(rows[40], 0u);
  EXPECT_EQ(total(row_ink_profile(white(0, 0))), 0u);
  // A picture with no rows gives an empty profile even though its width is 5: the profile's size
  // follows the height.
  EXPECT_EQ(row_ink_profile(white(5, 0)).size(), 0u);
}

// Pins the rule from both sides. A 5 × 5 block smooths to 7 × 7 = 49 and passes whatever was read,
// while 6 × 5 smooths to 8 × 7 = 56 and needs a reading that explains it. A word explains 0.4 ×
// its syllables × its height squared.
TEST(NameBoxesTest, APartIsReadWhenItsInkIsSmallOrAReadingExplainsIt) {
  RgbPicture little = white(200, 100);
  fill(little, 50, 40, 5, 5);  // ink 49
  RgbPicture inked = white(200, 100);
  fill(inked, 50, 40, 6, 5);  // ink 56
  const OcrWord jamo{"ㄱㄴㄷ", 50, 40, 6, 5};
  // Six syllables of height 5 would explain 0.4 × 6 × 25 = 60, more than the 56 of ink, so this
  // case can fail only because the word is not counted.
  const OcrWord junk = uncounted({"가나다라마바", 50, 40, 6, 5});
  const OcrWord syllables{"가나다라", 50, 40, 6, 8};  // 0.4 × 4 × 64 = 102 of 56
  const OcrWord small{"가나", 50, 40, 6, 4};           // 0.4 × 2 × 16 = 12.8 of 56
  struct Case {
    const char* name;
    const RgbPicture* page;
    std::vector<OcrWord> words;
    bool read;
  };
  // The last case would explain just 0.4 × 8 × 1 = 3.2 of 56, yet it is read: eight syllables are
  // enough on their own.
  const Case kCases[] = {
      {"ink 49, loose jamo", &little, {jamo}, true},
      {"ink 49, nothing read", &little, {}, true},
      {"ink 56, loose jamo", &inked, {jamo}, false},
      {"ink 56, nothing read", &inked, {}, false},
      {"ink 56, only uncounted words", &inked, {junk}, false},
      {"ink 56, syllables that explain it", &inked, {syllables}, true},
      {"ink 56, too few syllables for it", &inked, {small}, false},
      {"ink 56, eight syllables skip the coverage", &inked, {{"가나다라마바사아", 50, 40, 6, 1}}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<TurnReading> readings = {reading_of(0, {c.words})};
    // One part over the full height, so the verdict on the part is the verdict on the page.
    const std::vector<PagePart> parts = {{0, c.page->height}};
    auto sending =
        find_names_in_ocr(*c.page, readings, std::nullopt, parts, terms(), NameSearchMode::kSending);
    EXPECT_EQ(bool(sending), c.read);
    if (!sending) {
      // This flag tells a page with unexplained ink apart from a recognition failure, which leaves
      // it false.
      EXPECT_TRUE(sending.error().unreadable_page);
    }
    auto analysis = find_names_in_ocr(*c.page, readings, std::nullopt, parts, terms(),
                                      NameSearchMode::kAnalysis);
    // Analysis has to succeed in every case; it reports the same verdict as a flag, where sending
    // returns an error.
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->unreadable, !c.read);
  }
}

// The name's word explains 0.4 × 3 × 64 = 76.8 of the 56 ink in the bottom part, so that part
// counts as read. The top part has 56 of ink and no words, and that alone is enough to refuse
// sending.
TEST(NameBoxesTest, SendingStopsAtTheFirstUnreadPartAndAnalysisGoesOn) {
  RgbPicture page = white(200, 200);
  fill(page, 50, 20, 6, 5);    // top part: unread
  fill(page, 50, 150, 6, 5);   // bottom part: a name read
  const std::vector<TurnReading> readings = {
      reading_of(0, {{{"김철수", 50, 150, 30, 8}}})};
  const std::vector<PagePart> parts = {{0, 100}, {100, 200}};
  auto sending =
      find_names_in_ocr(page, readings, std::nullopt, parts, terms(), NameSearchMode::kSending);
  ASSERT_FALSE(sending);
  EXPECT_TRUE(sending.error().unreadable_page);
  auto analysis =
      find_names_in_ocr(page, readings, std::nullopt, parts, terms(), NameSearchMode::kAnalysis);
  ASSERT_TRUE(analysis);
  EXPECT_TRUE(analysis->unreadable);
  ASSERT_EQ(analysis->boxes.size(), 1u);  // the name is still found and painted
  EXPECT_EQ(analysis->boxes[0].texts, std::vector<std::string>{"김철수"});
  ASSERT_TRUE(analysis->painted);
  // The drawn ink covers only columns 50 to 55, so black at column 60 can come only from painting
  // the name's box, which runs from 50 to 80.
  EXPECT_TRUE(black_at(*analysis->painted, 60, 154));
}

// The counted flag affects the verdict on the part but not the name search. Counted, this word
// would explain 76.8 of the 56 ink and the page would be readable; uncounted, the page is
// unreadable while the name is still boxed and painted.
TEST(NameBoxesTest, UncountedWordsAreStillSearchedForNames) {
  RgbPicture page = white(200, 100);
  fill(page, 50, 40, 6, 5);
  const std::vector<TurnReading> readings = {
      reading_of(0, {{uncounted({"김철수", 50, 40, 30, 8})}})};
  auto found = find_names_in_ocr(page, readings, std::nullopt, {{0, 100}}, terms(),
                                 NameSearchMode::kAnalysis);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->unreadable);
  ASSERT_EQ(found->boxes.size(), 1u);
  ASSERT_TRUE(found->painted);
}

// A failure text can arrive together with readings from other turns. With 49 of ink the tiny words
// are good enough and the failure is dropped. On the large block the same words explain only 3.2,
// so the failure is returned with its own text and without the unreadable flag.
TEST(NameBoxesTest, ARecognitionFailureStandsOnlyWhenTheBestReadingLooksWrong) {
  const std::string failure = "글자 인식이 중간에 멈췄습니다";
  RgbPicture little = white(200, 100);
  fill(little, 50, 40, 5, 5);
  RgbPicture inked = white(200, 100);
  fill(inked, 20, 20, 150, 40, 90);  // a large gray block, far more ink than tiny words explain
  const std::vector<TurnReading> tiny = {reading_of(0, {{{"가나다라마바사아", 30, 30, 6, 1}}})};
  auto kept = find_names_in_ocr(little, tiny, failure, {{0, 100}}, terms(),
                                NameSearchMode::kSending);
  EXPECT_TRUE(kept);
  auto failed = find_names_in_ocr(inked, tiny, failure, {{0, 100}}, terms(),
                                  NameSearchMode::kSending);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().unreadable_page);
  EXPECT_EQ(failed.error().text, failure);
  // With neither a reading nor a failure text the search still refuses the page, and the error
  // text is empty.
  auto none = find_names_in_ocr(inked, {}, std::nullopt, {{0, 100}}, terms(),
                                NameSearchMode::kSending);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "");
}

// Two syllables are few, but the page is blank, so there is no ink to explain and the part counts
// as read. With no hit there is no painted copy at all, and callers must check painted before
// using it.
TEST(NameBoxesTest, APageWithoutNamesGivesNoBoxesAndNoPicture) {
  const RgbPicture page = white(200, 100);
  const std::vector<TurnReading> readings = {reading_of(0, {{{"수학", 10, 10, 20, 10}}})};
  auto found =
      find_names_in_ocr(page, readings, std::nullopt, {{0, 100}}, terms(), NameSearchMode::kSending);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->boxes.empty());
  EXPECT_FALSE(found->painted);
  EXPECT_FALSE(found->unreadable);
}

// A hit found in the joined line is mapped back to the words it touches, and one box spans from
// the first to the last of them. Words beside the hit, such as a label or the particle between two
// names, stay outside.
TEST(NameBoxesTest, HitsOfALineGroupIntoBoxesOverTheirWords) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    // Both word numbers are inclusive, so {2, 2} is a box over a single word.
    std::vector<std::pair<std::size_t, std::size_t>> boxes;  // first and last word of each box
  };
  const Case kCases[] = {
      {"a number split in code words", {"연락처", "010", "-", "2345", "-", "6789"}, {{1, 5}}},
      {"a student code split in two", {"학번", "203", "07"}, {{1, 2}}},
      {"two names apart", {"김철수", "와", "이영희"}, {{0, 0}, {2, 2}}},
      {"a name split over two words", {"이름", "김철", "수"}, {{1, 2}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<OcrWord> words;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      // Word i covers x from 10 + 40i to 40 + 40i. The ten pixels between words show whether a box
      // really bridges the gap.
      words.push_back({c.words[i], 10.0f + 40.0f * i, 10, 30, 10});
    }
    const RgbPicture page = white(400, 40);
    auto found = find_names_in_ocr(page, {reading_of(0, {words})}, std::nullopt, {{0, 40}},
                                   terms(), NameSearchMode::kAnalysis);
    ASSERT_TRUE(found);
    // Must stop the test on a mismatch, because the loop below indexes the found boxes by the
    // expected count.
    ASSERT_EQ(found->boxes.size(), c.boxes.size());
    for (std::size_t b = 0; b < c.boxes.size(); ++b) {
      const float left = 10.0f + 40.0f * c.boxes[b].first;
      // For the split phone number, words 1 to 5, left is 50 and right is 10 + 200 + 30 = 240, so
      // the box is 190 wide.
      const float right = 10.0f + 40.0f * c.boxes[b].second + 30;
      EXPECT_FLOAT_EQ(found->boxes[b].x, left);
      EXPECT_FLOAT_EQ(found->boxes[b].w, right - left);
    }
  }
}

TEST(NameBoxesTest, ANameReadInTwoTurnsIsOneBoxPaintedInBothGeometries) {
  const RgbPicture page = white(100, 60);
  // Upright at (10, 10); in turn 2 the reading saw it two pixels to the right on the page.
  const TurnReading upright = reading_of(0, {{{"김철수", 10, 10, 30, 10}}});
  // Turn 2 maps x to 100 - 58 - 30 = 12 and y to 60 - 40 - 10 = 10. The same name therefore lands
  // two pixels right of the upright box, close enough to be merged with it.
  const TurnReading upside_down = reading_of(2, {{{"김철수", 58, 40, 30, 10}}});
  auto found = find_names_in_ocr(page, {upright, upside_down}, std::nullopt, {{0, 60}}, terms(),
                                 NameSearchMode::kSending);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->boxes.size(), 1u);
  EXPECT_EQ(found->boxes[0].texts, std::vector<std::string>{"김철수"});
  EXPECT_FLOAT_EQ(found->boxes[0].x, 10);
  ASSERT_TRUE(found->painted);
  // With a margin of 2 the upright box paints columns 8 to 42 and the turned one 10 to 44. Column
  // 8 and column 43 are each covered by just one reading, which proves that merging boxes does not
  // drop either painting.
  EXPECT_TRUE(black_at(*found->painted, 8.5f, 15));   // inside the upright margin only
  EXPECT_TRUE(black_at(*found->painted, 43.5f, 15));  // inside the turned reading's margin only
  EXPECT_FALSE(black_at(*found->painted, 46.5f, 15));
}

// The spans are byte offsets, end exclusive, that lead from a hit back to its words. With glue on,
// the space is left out only between two code words, so 010 and - join while 가 keeps a space on
// both sides.
TEST(NameBoxesTest, JoinedWordsKeepEachWordsSpan) {
  const JoinedWords spaced = join_ocr_words({"010", "-", "가", ""}, false);
  EXPECT_EQ(spaced.text, "010 - 가 ");
  const JoinedWords glued = join_ocr_words({"010", "-", "가", "12"}, true);
  EXPECT_EQ(glued.text, "010- 가 12");
  ASSERT_EQ(glued.spans.size(), 4u);
  EXPECT_EQ(glued.spans[1], (std::pair<std::size_t, std::size_t>{3, 4}));
  // An empty word still gets its separator and a span of zero length, so the spans stay aligned
  // with the word list.
  EXPECT_EQ(spaced.spans[3].first, spaced.spans[3].second);
  // Letters, digits and marks pass in ASCII or full width, and so does a long dash. One space,
  // comma, accented letter or middle dot disqualifies the whole word, as does being empty.
  for (const char* code : {"010", "A-1", "１２", "(３)", "a@b.c", "50%", "－", "—"}) {
    EXPECT_TRUE(is_code_word(code)) << code;
  }
  for (const char* other : {"", "김", "1 2", "1,2", "é", "1·2"}) {
    EXPECT_FALSE(is_code_word(other)) << other;
  }
}

// The text kept for a hit is the span's bytes; a span that leaves the text or cuts a character
// keeps no text (its words are boxed all the same).
TEST(NameBoxesTest, AHitKeepsItsTextOnlyOnCharacterBoundaries) {
  const std::string line = "이름 김철수 010";  // 김 starts at byte 7, 수 ends at byte 16
  struct Case {
    std::size_t start, end;
    const char* text;
  };
  // The empty results cover empty spans at both ends, a start inside 김 (8), an end inside 수 (15),
  // a reversed span, and spans that run past the 20 bytes of the line.
  const Case kCases[] = {
      {7, 16, "김철수"}, {17, 20, "010"}, {0, 0, ""},  {20, 20, ""}, {8, 16, ""},
      {7, 15, ""},      {16, 7, ""},     {17, 21, ""}, {21, 22, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ocr_hit_text(line, c.start, c.end), c.text) << c.start << ", " << c.end;
  }
}

TEST(NameBoxesTest, TurnedBoxesComeBackOntoThePage) {
  // Page 100 × 50; turn 1's picture is 50 × 100 and its top-left is the page's bottom-left.
  const Box turn1 = box_to_page({0, 0, 10, 10}, 0, 1, 100, 50);
  EXPECT_FLOAT_EQ(turn1.x, 0);
  EXPECT_FLOAT_EQ(turn1.y, 40);
  EXPECT_FLOAT_EQ(turn1.w, 10);
  EXPECT_FLOAT_EQ(turn1.h, 10);
  // A half turn keeps width and height and mirrors both axes: x = 100 - 0 - 10 = 90 and y = 50 - 0
  // - 5 = 45.
  const Box turn2 = box_to_page({0, 0, 10, 5}, 0, 2, 100, 50);
  EXPECT_FLOAT_EQ(turn2.x, 90);
  EXPECT_FLOAT_EQ(turn2.y, 45);
  // Turn 3 mirrors the other axis: page x = 100 - 0 - 5 = 95, using the box's height, and page y
  // is the turned x.
  const Box turn3 = box_to_page({0, 0, 10, 5}, 0, 3, 100, 50);
  EXPECT_FLOAT_EQ(turn3.x, 95);
  EXPECT_FLOAT_EQ(turn3.y, 0);
  const Box upright = box_to_page({3, 4, 5, 6}, 0, 0, 100, 50);
  EXPECT_EQ(upright, (Box{3, 4, 5, 6}));
  // The words of a part are chosen by their centre on the page.
  OcrReading reading;
  // In turn 1 the first word lands at page y 40 with its centre at 45, outside the part. The
  // second lands at 50 - 40 - 10 = 0 with its centre at 5, inside. The line left without words is
  // dropped from the result.
  reading.lines = {OcrLine{{{"위", 0, 0, 10, 10}}}, OcrLine{{{"아래", 40, 0, 10, 10}}}};
  const auto top = words_in_part(reading, 1, 100, 50, {0, 25});
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0][0].text, "아래");
}

// The box is centred on the picture's centre, (50, 50), so turning by 10 degrees leaves its middle
// in place, and the probe points can be written for the unturned box and then rotated the same
// way.
TEST(NameBoxesTest, PaintingCoversTheTurnedBoxWithItsMarginAndStaysInThePicture) {
  RgbPicture picture = white(100, 100);
  const Box box{40, 45, 20, 10};
  paint_ocr_boxes(picture, {box}, 10);
  const float a = 10 * 0.017453292f;
  const auto turned = [&](float x, float y) {
    return std::pair<float, float>{50 + std::cos(a) * (x - 50) - std::sin(a) * (y - 50),
                                   50 + std::sin(a) * (x - 50) + std::cos(a) * (y - 50)};
  };
  // Inside, and 1.5 pixels out from every side (within the margin of 2): black.
  for (const auto& [x, y] : {std::pair<float, float>{50, 50}, {38.5f, 50}, {61.5f, 50},
                             {50, 43.5f}, {50, 56.5f}}) {
    const auto [tx, ty] = turned(x, y);
    EXPECT_TRUE(black_at(picture, tx, ty)) << x << "," << y;
  }
  // 3.5 pixels out: white.
  for (const auto& [x, y] : {std::pair<float, float>{36.5f, 50}, {63.5f, 50}, {50, 41.5f},
                             {50, 58.5f}}) {
    const auto [tx, ty] = turned(x, y);
    EXPECT_FALSE(black_at(picture, tx, ty)) << x << "," << y;
  }
  RgbPicture edge = white(20, 20);
  // Painting has to clip to the picture: the box starts at -5 and ends at 35 on a 20-pixel
  // picture, and is turned by 30 degrees as well.
  paint_ocr_boxes(edge, {{-5, -5, 40, 40}}, 30);  // reaches past every border
  EXPECT_EQ(edge.pixels.size(), 20u * 20 * 3);
  EXPECT_TRUE(black_at(edge, 10, 10));
}

}  // namespace
}  // namespace mireudam::ocr
