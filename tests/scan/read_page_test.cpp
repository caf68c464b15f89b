/*
 * Checks how a page picture becomes a read page: which quarter turn is upright, which words and
 * fields it gets, and what is painted over in its masked copy. A scripted engine stands in for
 * text recognition and answers by picture and turn, counting its reads. The fixture's read_at
 * passes the page's default bands, the mask terms of five students, a hinted turn and, if given, a
 * known turn that is tried alone first. Tests that need a new set of answers point the shared
 * services at an engine of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "deid/mask_terms.h"
#include "deid/picture_masking.h"
#include "ocr/picture_paint.h"
#include "scan/service/read_page.h"
#include "support/scripted_ocr_engine.h"

namespace mireudam::scan {
namespace {

using mireudam::test::engine_reading;
using mireudam::test::ScriptedAnswer;
using mireudam::test::ScriptedOcrEngine;

// A pale page with no ink, every pixel a little different so that each turn is its own picture.
ocr::RgbPicture pale_page(std::uint32_t width, std::uint32_t height, unsigned seed = 1) {
  // A fixed seed gives the same pixels in every run.
  std::mt19937 random(seed);
  ocr::RgbPicture picture{width, height, {}};
  picture.pixels.resize(std::size_t{width} * height * 3);
  // Values run from 250 to 255, close to white, so the noise doesn't count as ink.
  for (std::uint8_t& value : picture.pixels) value = static_cast<std::uint8_t>(250 + random() % 6);
  return picture;
}

// The same with blots of ink that no reading explains.
ocr::RgbPicture inked_page(std::uint32_t width, std::uint32_t height) {
  // The other seed keeps this picture distinct from a plain pale page even outside the blots.
  ocr::RgbPicture picture = pale_page(width, height, 2);
  ocr::paint_boxes_black(picture, {{10, 10, 30, 12}, {60, 40, 30, 12}, {20, 80, 30, 12},
                                   {70, 100, 30, 12}});
  return picture;
}

// One line of words, each 30 × 12 pixels, left to right.
std::vector<ocr::OcrWord> line_of(const std::vector<std::string>& texts, float y = 10) {
  std::vector<ocr::OcrWord> words;
  float x = 5;
  for (const std::string& text : texts) {
    words.push_back({text, x, y, 30, 12});
    // Words start at x 5, 41, 77 and so on, 6 pixels apart; the name box test relies on the 41.
    x += 36;
  }
  return words;
}

// The empty second member marks the answer as a reading; failing() puts its error text there.
ScriptedAnswer reading_of(const std::vector<std::string>& texts) {
  return {engine_reading({line_of(texts)}), std::nullopt, false, {}};
}

ScriptedAnswer failing(std::string text) { return {{}, std::move(text), false, {}}; }

// A reading whose score is `syllables` (one good character each, nothing odd).
ScriptedAnswer scoring(std::size_t syllables) {
  std::string text;
  // One syllable is several bytes in UTF-8, so it is appended as a string. The word stays 30
  // pixels wide however long the text becomes.
  for (std::size_t i = 0; i < syllables; ++i) text += "가";
  return reading_of({text});
}

// Ids run from s1 to s5 and numbers from 1 to 5. The first two names differ only in their last
// syllable.
deid::ClassMaskTerms five_students() {
  deid::ClassMaskTerms table;
  const char* names[] = {"김민준", "김민지", "이서연", "박지호", "최수아"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    deid::StudentTerm term;
    term.id = "s" + std::to_string(i + 1);
    term.name = names[i];
    term.number = i + 1;
    table.students.push_back(term);
  }
  return table;
}

class ReadPageTest : public ::testing::Test {
 protected:
  // The services keep only a pointer, so a test may swap the engine, as long as its own engine
  // outlives the reads.
  ReadPageTest() { services_.engine = &engine_; }

  Result<ReadPage> read_at(const ocr::RgbPicture& picture, std::uint8_t hint,
                        std::optional<std::uint8_t> known = std::nullopt) {
    return read_page_picture(services_, picture, default_page_bands(picture.width, picture.height),
                             terms_, hint, known);
  }

  ScriptedOcrEngine engine_;
  ScanServices services_;
  deid::PictureMaskTerms terms_ = deid::picture_mask_terms(five_students()).value();
};

TEST(PageBandsTest, BandsFollowThePageShapeOrTheParts) {
  EXPECT_EQ(default_page_bands(1000, 1200), (std::vector<Band>{{0, 1200}}));
  // At 1.2 times the width the page is still one band, and one row more splits it. The two bands
  // mirror each other, as 1201 - 637 = 564, and overlap by 73 rows so that a line at the cut can
  // lie whole in one of them.
  EXPECT_EQ(default_page_bands(1000, 1201), (std::vector<Band>{{0, 637}, {564, 1201}}));
  EXPECT_EQ(clamp_page_bands({{0, 500}, {400, 2000}}, 1000),
            (std::vector<Band>{{0, 500}, {400, 1000}}));
  // A band that starts at the bottom edge or below it has no rows left and is dropped.
  EXPECT_TRUE(clamp_page_bands({{1000, 1200}, {1500, 1600}}, 1000).empty());
}

TEST(PageBandsTest, WordsOfATurnComeFromItsFirstReadingLineByLine) {
  std::vector<ocr::TurnReading> readings(2);
  readings[0].turn = 1;
  readings[0].reading.lines = {{line_of({"가", "나"})}, {line_of({"다"})}};
  // A second reading of the same turn, whose word must not be added to those of the first.
  readings[1].turn = 1;
  readings[1].reading.lines = {{line_of({"라"})}};
  std::vector<std::string> texts;
  for (const ocr::OcrWord& word : words_of_turn(readings, 1)) texts.push_back(word.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"가", "나", "다"}));
  EXPECT_TRUE(words_of_turn(readings, 0).empty());
}

TEST_F(ReadPageTest, FormLabelsTurnThePageUpright) {
  const ocr::RgbPicture page = pale_page(120, 90);
  engine_.answer_turn(page, 1, reading_of({"이름", "번호"}));
  // Turn 0 has far more text but no form label, so the two labels of turn 1 outweigh the score.
  engine_.answer_turn(page, 0, scoring(30));
  auto read = read_at(page, 0);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->entry.turns, 1);
  EXPECT_EQ(read->entry.layout, 1);
  // At 120 × 90 the page is a single band, so the four turns cost one read each.
  EXPECT_EQ(engine_.reads(), 4);
  // One quarter turn swaps the sides: 120 × 90 becomes 90 × 120.
  EXPECT_EQ(read->entry.width, 90U);
  EXPECT_EQ(read->entry.height, 120U);
  ASSERT_EQ(read->entry.words.size(), 2U);
  EXPECT_EQ(read->entry.words[0].text, "이름");
  EXPECT_EQ(read->upright.width, 90U);
}

TEST_F(ReadPageTest, AKnownTurnIsReadOnceWhenThatReadingSuffices) {
  const ocr::RgbPicture page = pale_page(120, 90);
  engine_.answer_turn(page, 1, scoring(5));
  // Hint and known turn are both 1, and the pale page has no ink left to explain, so one read is
  // enough.
  auto read = read_at(page, 1, 1);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(engine_.reads(), 1);
  EXPECT_EQ(read->entry.turns, 1);
  EXPECT_EQ(read->entry.unreadable, 0);

  // The hint may name a turn that was not read: the page then has no words.
  ScriptedOcrEngine other;
  services_.engine = &other;
  other.answer_turn(page, 1, scoring(5));
  // Only turn 1 is read and it has no labels, so the page keeps the hinted turn 3, for which there
  // are no words.
  auto hinted = read_at(page, 3, 1);
  ASSERT_TRUE(hinted) << hinted.error();
  EXPECT_EQ(hinted->entry.turns, 3);
  EXPECT_TRUE(hinted->entry.words.empty());
}

TEST_F(ReadPageTest, ASingleReadingThatLeavesInkUnexplainedIsReadAgainInFourTurns) {
  const ocr::RgbPicture page = inked_page(120, 140);
  auto read = read_at(page, 1, 1);
  ASSERT_TRUE(read) << read.error();
  // One read for the known turn, then all four turns, with turn 1 read a second time: 1 + 4.
  EXPECT_EQ(engine_.reads(), 5);
  EXPECT_EQ(read->entry.unreadable, 1);
}

TEST_F(ReadPageTest, WithoutLabelsThePageKeepsItsTurnUnlessTurnZeroReadsClearlyBetter) {
  const ocr::RgbPicture page = pale_page(120, 90);
  engine_.answer_turn(page, 0, scoring(10));
  // Turn 1 scores 30 more than turn 0 and still loses: without labels a better score can move the
  // page to turn 0 but not away from it.
  engine_.answer_turn(page, 1, scoring(40));
  auto unhinted = read_at(page, 0);
  ASSERT_TRUE(unhinted) << unhinted.error();
  EXPECT_EQ(unhinted->entry.turns, 0);
  EXPECT_EQ(unhinted->entry.layout, 0);

  struct Case {
    std::size_t turn_zero;
    std::uint8_t expected;
  };
  const Case kCases[] = {{30, 1}, {31, 0}};  // against 10 in turn 1: 20 above keeps the hint
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.turn_zero);
    // A new engine for each case keeps the answers of the previous one out. The pointer is set
    // again before each read, so it isn't used after its engine is gone.
    ScriptedOcrEngine engine;
    services_.engine = &engine;
    engine.answer_turn(page, 0, scoring(c.turn_zero));
    engine.answer_turn(page, 1, scoring(10));
    auto read = read_at(page, 1);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->entry.turns, c.expected);
  }
}

TEST_F(ReadPageTest, FailedTurnsFailThePageOnlyWhenNoneWasRead) {
  const ocr::RgbPicture page = inked_page(120, 140);
  for (std::uint8_t turn = 0; turn < 4; ++turn) {
    engine_.answer_turn(page, turn, failing("실패 " + std::to_string(turn)));
  }
  auto none = read_at(page, 0);
  ASSERT_FALSE(none);
  // All four turns failed with different texts, and the page reports that of turn 0.
  EXPECT_EQ(none.error(), "실패 0");

  // Turns 1 and 2 fail and the whole-page judgement refuses the readings left: the page is kept,
  // unreadable.
  ScriptedOcrEngine engine;
  services_.engine = &engine;
  engine.answer_turn(page, 1, failing("실패 1"));
  engine.answer_turn(page, 2, failing("실패 2"));
  // Turns 0 and 3 have no scripted answer, and no words explain the blots, so the page comes back
  // as a result instead of an error.
  auto unreadable = read_at(page, 0);
  ASSERT_TRUE(unreadable) << unreadable.error();
  EXPECT_EQ(unreadable->entry.unreadable, 1);
}

TEST_F(ReadPageTest, NamesArePaintedOnTheMaskedPictureAndMovedUpright) {
  const ocr::RgbPicture page = pale_page(200, 100);
  // The labels settle turn 0; the name between them is the only word that matches a student.
  engine_.answer_turn(page, 0, reading_of({"이름", "김민준", "번호"}));
  auto read = read_at(page, 0);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->entry.name_boxes.size(), 1U);
  EXPECT_EQ(read->entry.name_box_count, 1U);
  const ocr::Box box = read->entry.name_boxes[0].box;
  // The word stood at (41, 10, 30, 12) and is widened by max(0.2 × 12, 2) = 2.4 on every side.
  EXPECT_NEAR(box.x, 41 - 2.4, 1.5);
  EXPECT_NEAR(box.w, 30 + 4.8, 3);
  // The page has no ink of its own, so black runs can only come from the painting, and they may
  // appear in the masked copy alone.
  EXPECT_FALSE(ocr::find_black_runs(read->masked_upright).empty());
  EXPECT_TRUE(ocr::find_black_runs(read->upright).empty());
}

TEST_F(ReadPageTest, TheFormReadingGivesTheFieldsAClassTableAndEdgeWriting) {
  const ocr::RgbPicture page = pale_page(120, 90);
  engine_.answer_turn(page, 0, reading_of({"가나다"}));
  services_.form.field_scan = [](const std::vector<ocr::OcrWord>& words, const ocr::RgbPicture&,
                                 float width, float height) {
    PageFieldScan scan;
    scan.width = width;
    scan.height = height;
    // True only if the words of the chosen turn reached the form reading.
    scan.has_student_label = !words.empty();
    scan.fields = {{"이름 row", {1, 1, 5, 5}, 0, 0}};
    return scan;
  };
  services_.form.edge_writing = [](const ocr::RgbPicture&) {
    return std::vector<ocr::Box>{{100, 2, 10, 10}};
  };
  auto read = read_at(page, 0);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->entry.reading.has_student_label);
  // The field from the scan comes first and the edge writing is added behind it.
  ASSERT_EQ(read->entry.reading.fields.size(), 2U);
  EXPECT_EQ(read->entry.reading.fields[1].label, "top blob (edge)");
  EXPECT_EQ(read->entry.reading.width, 120.0F);

  // The two hooks set above stay in place, so this read differs only in finding table rows.
  services_.form.table_rows = [](const PageFieldScan&, const std::vector<ocr::OcrWord>&) {
    return std::vector<NameCell>{{"김민준", {1, 20, 30, 10}}, {"이서연", {1, 32, 30, 10}}};
  };
  auto table = read_at(page, 0);
  ASSERT_TRUE(table) << table.error();
  // The scan hook still reports a student label; finding a class table clears it.
  EXPECT_FALSE(table->entry.reading.has_student_label);
  EXPECT_EQ(table->entry.table_rows.size(), 2U);
  // Only the class-table cells and the edge writing are hidden.
  ASSERT_EQ(table->entry.reading.fields.size(), 3U);
  // Two cells and one edge box make three; the scan's own "이름 row" field is gone.
  EXPECT_EQ(table->entry.reading.fields[0].label, "class table name cell");
}

}  // namespace
}  // namespace mireudam::scan
