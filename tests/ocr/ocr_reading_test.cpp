// Reading a picture through the engine seam: the Korean language chosen by its tag, the size
// limit checked before the engine is called, four turns read at once and given back in turn
// order with the first failure, and the counts that judge a reading.
#include "ocr/ocr_reading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ocr/quarter_turns.h"
#include "support/scripted_ocr_engine.h"

namespace mireudam::ocr {
namespace {

using std::chrono::milliseconds;
using test::engine_reading;
using test::ScriptedAnswer;
using test::ScriptedOcrEngine;

// Runs the reading functions against a scripted engine whose answers, delays, failures and
// exceptions are set per picture or per turn. Each test fills in the script first, then calls
// ocr_recognize or ocr_four_turns and checks the result, often with the engine's own count of
// reads to prove whether it was called. The last tests need no engine and check the character
// counts and the pixel turns. Pictures get the byte pattern i × 37 mod 256, which gives the 18
// bytes of a 3 × 2 picture different values, so a misplaced pixel shows up.
RgbPicture numbered(std::uint32_t width, std::uint32_t height) {
  RgbPicture picture{width, height, {}};
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<std::uint8_t>(i * 37 % 256);
  }
  return picture;
}

// One line with one word is enough to tell the turns apart by text. The delay lets a test decide
// which turn finishes first.
ScriptedAnswer says(const std::string& text, milliseconds delay = milliseconds(0)) {
  ScriptedAnswer answer;
  answer.reading = engine_reading({{OcrWord{text, 1, 1, 10, 10}}});
  answer.delay = delay;
  return answer;
}

ScriptedAnswer failing(const std::string& text) {
  ScriptedAnswer answer;
  answer.failure = text;
  return answer;
}

// Gives an empty string when there is no line or no word, so a bad reading fails a comparison and
// does not index an empty vector.
std::string first_text(const OcrReading& reading) {
  return reading.lines.empty() || reading.lines[0].words.empty() ? std::string()
                                                                 : reading.lines[0].words[0].text;
}

// The first matching tag in the engine's own order wins, so ko-KR is used although ko follows it.
// The match is case-sensitive, and kor does not pass as ko.
TEST(OcrReadingTest, KoreanIsChosenByItsTagByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    bool available;
    const char* used;
  };
  const Case kCases[] = {
      {"first ko tag", {"en-US", "ko-KR", "ko"}, true, "ko-KR"},
      {"plain ko", {"en", "ko"}, true, "ko"},
      {"upper case", {"KO"}, false, ""},
      {"upper case with region", {"KO-KR"}, false, ""},
      {"file stem", {"kor"}, false, ""},
      {"none", {}, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedOcrEngine engine;
    engine.tags = c.tags;
    // The outer result tells whether the languages could be listed and the inner bool whether
    // Korean is among them. Finding none is a plain false, not an error.
    auto available = ocr_engine_available(engine);
    ASSERT_TRUE(available);
    EXPECT_EQ(*available, c.available);
    auto read = ocr_recognize(engine, numbered(3, 2));
    if (c.available) {
      ASSERT_TRUE(read) << read.error();
      ASSERT_EQ(engine.read_tags().size(), 1u);
      EXPECT_EQ(engine.read_tags()[0], c.used);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), "이 PC에서 한국어 글자 인식을 찾지 못했습니다");
      // Without a Korean tag the engine must not be asked to read at all.
      EXPECT_EQ(engine.reads(), 0);
    }
  }
  // A failure to list the languages is passed on word for word, so its cause stays visible.
  ScriptedOcrEngine broken;
  broken.languages_failure = "libtesseract.so.5: cannot open shared object file";
  auto available = ocr_engine_available(broken);
  ASSERT_FALSE(available);
  EXPECT_EQ(available.error(), "libtesseract.so.5: cannot open shared object file");
}

// The limit applies to either side and is inclusive: with a maximum of 4, both 4 × 2 and 2 × 4 are
// read, while 5 × 2 and 2 × 5 are refused with their size in the message.
TEST(OcrReadingTest, ASideEqualToTheMaximumIsReadAndOneMoreIsRefusedUnread) {
  ScriptedOcrEngine engine;
  engine.max_side = 4;
  EXPECT_TRUE(ocr_recognize(engine, numbered(4, 2)));
  EXPECT_TRUE(ocr_recognize(engine, numbered(2, 4)));
  EXPECT_EQ(engine.reads(), 2);
  for (const RgbPicture& picture : {numbered(5, 2), numbered(2, 5)}) {
    auto read = ocr_recognize(engine, picture);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "그림이 너무 큽니다(" + std::to_string(picture.width) + "×" +
                                std::to_string(picture.height) + ", 글자 인식은 4px까지)");
    // The four-turn call reports the same refusal as its first error and gives no readings.
    FourTurns turns = ocr_four_turns(engine, picture);
    EXPECT_TRUE(turns.readings.empty());
    EXPECT_EQ(turns.first_error, read.error());
  }
  // Still the two reads from the accepted pictures: none of the refused calls reached the engine.
  EXPECT_EQ(engine.reads(), 2);
}

// The delays fall from 120 ms to none, so later turns finish earlier and results collected by
// arrival would come back reversed. The first error likewise means the lowest failing turn: when 1
// and 2 fail, it is the text of turn 1.
TEST(OcrReadingTest, FourTurnsComeBackInTurnOrderWithTheFirstFailure) {
  const RgbPicture page = numbered(3, 2);
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;  // turn 0 to 3
    std::vector<std::uint8_t> turns_read;
    std::optional<std::string> first_error;
  };
  const Case kCases[] = {
      {"turn 3 answers first",
       {says("영", milliseconds(120)), says("일", milliseconds(80)), says("이", milliseconds(40)),
        says("삼")},
       {0, 1, 2, 3},
       std::nullopt},
      {"turns 1 and 2 fail",
       {says("영"), failing("하나 실패"), failing("둘 실패"), says("삼")},
       {0, 3},
       "하나 실패"},
      {"all four fail",
       {failing("영 실패"), failing("하나 실패"), failing("둘 실패"), failing("셋 실패")},
       {},
       "영 실패"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedOcrEngine engine;
    // Each answer is scripted for the page as it looks after that many quarter turns.
    for (std::uint8_t turn = 0; turn < 4; ++turn) engine.answer_turn(page, turn, c.answers[turn]);
    const RgbPicture before = page;
    FourTurns turns = ocr_four_turns(engine, page);
    // The turns must be made on copies; the caller's page keeps its pixels.
    EXPECT_EQ(page.pixels, before.pixels);
    std::vector<std::uint8_t> read;
    for (const TurnReading& turn : turns.readings) read.push_back(turn.turn);
    EXPECT_EQ(read, c.turns_read);
    EXPECT_EQ(turns.first_error, c.first_error);
    const char* kTexts[] = {"영", "일", "이", "삼"};
    for (const TurnReading& turn : turns.readings) {
      // Texts are compared only in the case without failures; the failing cases check just which
      // turns came back.
      if (c.first_error) continue;
      EXPECT_EQ(first_text(turn.reading), kTexts[turn.turn]);
    }
  }
}

// An exception is turned into a failure of its own turn with a fixed text, and the other three
// readings survive. They are packed without a gap, so index 2 holds turn 3.
TEST(OcrReadingTest, AThrowingTurnStopsOnlyThatTurn) {
  const RgbPicture page = numbered(3, 2);
  ScriptedOcrEngine engine;
  ScriptedAnswer crash;
  crash.throws = true;
  engine.answer_turn(page, 0, says("영"));
  engine.answer_turn(page, 1, says("일"));
  engine.answer_turn(page, 2, crash);
  engine.answer_turn(page, 3, says("삼"));
  FourTurns turns = ocr_four_turns(engine, page);
  ASSERT_EQ(turns.readings.size(), 3u);
  EXPECT_EQ(turns.readings[2].turn, 3);
  EXPECT_EQ(turns.first_error, "글자 인식이 중간에 멈췄습니다");
}

// One NaN or infinite coordinate rejects the whole reading, since such a box could be neither
// placed on the page nor painted.
TEST(OcrReadingTest, ABoxThatIsNotFiniteIsAFailure) {
  ScriptedOcrEngine engine;
  const RgbPicture page = numbered(3, 2);
  for (const float bad : {NAN, INFINITY}) {
    ScriptedAnswer answer;
    answer.reading = engine_reading({{OcrWord{"가나", 0, bad, 4, 4}}});
    engine.answer(page, answer);
    auto read = ocr_recognize(engine, page);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Tesseract 글자 인식이 글자 자리를 알려 주지 않았습니다");
  }
  // Lines without words contain no box to check, so they are not a failure.
  ScriptedAnswer empty_line;
  empty_line.reading.lines.resize(2);
  engine.answer(page, empty_line);
  auto read = ocr_recognize(engine, page);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->lines.size(), 2u);  // lines without words are kept
}

// The expected pair is main, then other. Syllables, digits and full-width letters are main; loose
// jamo, accented letters, Hanja and circled numbers are other. Hyphen and middle dot count as
// neither, and uncounted words are skipped entirely.
TEST(OcrReadingTest, CountsMainAndOtherCharactersOfCountedWords) {
  struct Case {
    const char* name;
    std::vector<OcrWord> words;
    HangulCount count;
  };
  OcrWord uncounted{"가나다라", 0, 0, 1, 1};
  uncounted.counted = false;
  const Case kCases[] = {
      {"syllables and digits", {{"가나다"}, {"12"}}, {5, 0}},
      {"loose jamo", {{"ㄱㄴㄷ"}}, {0, 3}},
      {"full-width", {{"Ａ１"}}, {2, 0}},
      {"full-width marks between the letters", {{"［＿｀"}}, {3, 0}},
      {"accented letter", {{"é"}}, {0, 1}},
      {"Hanja and a circled number", {{"漢①"}}, {0, 2}},
      {"hyphen and middle dot", {{"-"}, {"·"}}, {0, 0}},
      {"an uncounted word", {{"가"}, uncounted}, {1, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The extra line without words must not change the counts.
    EXPECT_EQ(count_ocr_hangul({OcrLine{c.words}, OcrLine{}}), c.count);
  }
  OcrReading reading;
  reading.lines = {OcrLine{{{"가나다"}, {"ㄱ"}}}};
  // The score is main minus twice other: 3 - 2 × 1 = 1 here, and 0 - 2 × 3 = -6 for three loose
  // jamo. Garbled readings therefore fall below zero.
  EXPECT_EQ(reading_score(reading), 1);
  reading.lines = {OcrLine{{{"ㄱㄴㄷ"}}}};
  EXPECT_EQ(reading_score(reading), -6);
}

TEST(QuarterTurnsTest, TurnsMoveEveryPixelAsTheTableSays) {
  const RgbPicture page = numbered(3, 2);
  // One turn followed by three is a full circle. Turn counts are taken modulo 4, so 5 acts as 1
  // and 4 as none.
  EXPECT_EQ(rotate_quarter_turns(rotate_quarter_turns(page, 1), 3).pixels, page.pixels);
  EXPECT_EQ(rotate_quarter_turns(page, 5).pixels, rotate_quarter_turns(page, 1).pixels);
  EXPECT_EQ(rotate_quarter_turns(page, 4).pixels, page.pixels);
  for (std::uint8_t k = 1; k < 4; ++k) {
    const RgbPicture turned = rotate_quarter_turns(page, k);
    // Odd turns swap the sides, so the 3 × 2 page becomes 2 wide; a half turn keeps 3.
    EXPECT_EQ(turned.width, k == 2 ? 3u : 2u);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 3; ++x) {
        // Turn 1 is clockwise: page pixel (0, 0) goes to (1, 0), the top right corner. Turn 3
        // sends it to (0, 2), the bottom left.
        std::uint32_t tx = k == 1 ? 2 - 1 - y : k == 2 ? 3 - 1 - x : y;
        std::uint32_t ty = k == 1 ? x : k == 2 ? 2 - 1 - y : 3 - 1 - x;
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(turned.pixels[(ty * turned.width + tx) * 3 + c], page.pixels[(y * 3 + x) * 3 + c]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace mireudam::ocr
