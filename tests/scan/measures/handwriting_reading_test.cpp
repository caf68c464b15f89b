/*
 * Checks how handwriting beside a printed label is located, measured and turned into log shares
 * per student. The first tests feed synthetic half-size pictures to handwriting_area and
 * ink_count, whose boxes and column limits are in page pixels, twice the picture's coordinates.
 * Later ones check number_texts, then handwriting_shares, then read_handwriting, which sends crops
 * to a model and combines its scores. ScriptedModel stands in for the recogniser, so call order
 * and failures can be checked exactly; the last test runs a tiny real model when ONNX Runtime is
 * at hand.
 */
#include "scan/measures/handwriting_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scan/handocr/model_loading.h"
#include "scan/owner/log_softmax.h"
#include "support/handocr_fixture.h"

namespace mireudam::scan {
namespace {

using ::testing::ElementsAre;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A half-size page of 500 × 200 (a page of 1000 × 400), white.
ocr::GrayPicture white_half(std::uint8_t level = 255) {
  return {500, 200, std::vector<std::uint8_t>(500 * 200, level)};
}

// Half-size pixels [col, col + cols) × [row, row + rows) set to `level`.
void fill(ocr::GrayPicture& half, int col, int row, int cols, int rows, std::uint8_t level = 0) {
  for (int r = row; r < row + rows; ++r) {
    // Pixels lie row by row, hence row × width + column. Nothing is clipped: a block must fit into
    // the 500 × 200 picture, or it writes to another row or outside the vector.
    for (int c = col; c < col + cols; ++c) half.pixels[std::size_t(r) * half.width + c] = level;
  }
}

ocr::OcrWord word(std::string text, ocr::Box box) {
  return {std::move(text), box.x, box.y, box.w, box.h};
}

const std::set<std::string> kRecurring = {"성명"};

// With the label at x 380 to 420 in a field from 100 to 700, a gap of 12 on either side leaves the
// parts 100 to 368 and 432 to 700, both 268 wide. The part with more ink wins, and a tie goes to
// the right one. A part narrower than a quarter of the field is dropped: beside the label at 500
// to 560 the right part runs from 572 to 700, which is 128 against the 150 needed.
TEST(HandwritingReadingTest, HandwrittenPartBesideTheLabel) {
  struct Case {
    std::string name;
    ocr::Box field;
    std::vector<ocr::OcrWord> words;
    std::vector<std::array<int, 4>> ink;  // half-size blocks
    std::uint8_t paper;
    std::optional<ocr::Box> expected;
  };
  const ocr::Box field{100, 100, 600, 100};
  // In the rounding case the left part runs from 100.5 to 620 − 12 = 608: its start becomes 101
  // and its width 507.5 becomes 508, each rounded by itself. The label at x 670 has its centre at
  // 700, exactly the field's right edge, and so does not count as inside.
  const Case kCases[] = {
      {"no recurring word inside", field, {word("이름", {620, 120, 60, 40})},
       {{60, 60, 50, 10}}, 255, std::nullopt},
      {"the label on the edge is not inside", field, {word("성명", {670, 120, 60, 40})},
       {{60, 60, 50, 10}}, 255, std::nullopt},
      {"label at the right, ink on the left: rounded half away from zero",
       {100.5f, 100, 600, 100}, {word("성명:", {620, 120, 60, 40})}, {{60, 60, 50, 10}}, 255,
       ocr::Box{101, 100, 508, 100}},
      {"a part under a quarter of the width though it holds ink", field,
       {word("성명", {500, 120, 60, 40})}, {{300, 60, 25, 10}}, 255, std::nullopt},
      {"an empty row range", {100, 0, 600, 12}, {word("성명", {620, 2, 60, 8})},
       {{0, 0, 500, 10}}, 255, std::nullopt},
      {"equal ink: the right part", field, {word("성명", {380, 120, 40, 40})},
       {{100, 60, 20, 10}, {250, 60, 20, 10}}, 255, ocr::Box{432, 100, 268, 100}},
      {"more ink on the left", field, {word("성명", {380, 120, 40, 40})},
       {{100, 60, 21, 10}, {250, 60, 20, 10}}, 255, ocr::Box{100, 100, 268, 100}},
      {"a background of 40: no ink", field, {word("성명", {380, 120, 40, 40})},
       {{100, 60, 21, 10}, {250, 60, 20, 10}}, 40, std::nullopt},
      {"no ink", field, {word("성명", {380, 120, 40, 40})}, {}, 255, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ocr::GrayPicture half = white_half(c.paper);
    for (const auto& block : c.ink) fill(half, block[0], block[1], block[2], block[3]);
    EXPECT_EQ(handwriting_area(c.field, c.words, kRecurring, half), c.expected);
  }
}

// The columns run from (left + 6) / 2 up to, but not including, (right − 6) / 2. A left of 196
// gives 101 and misses column 100; a right of 206 gives 100 and misses it too, while 207 gives
// 100.5 and takes it. The value must lie below background − 45: at 145 the limit is 100, which 100
// itself fails.
TEST(HandwritingReadingTest, InkCount) {
  // One dark half-size pixel at (100, 60): the page point (200, 120).
  ocr::GrayPicture half = white_half();
  fill(half, 100, 60, 1, 1, 100);
  struct Case {
    std::string name;
    float left;
    float right;
    // Rows are half-size picture rows, unlike `left` and `right`, which are page pixels: 50 to 70
    // holds the dark pixel's row 60.
    FieldRows rows;
    std::int32_t background;
    std::vector<ocr::OcrWord> words;
    std::uint64_t expected;
  };
  const Case kCases[] = {
      {"counted", 100, 400, {50, 70}, 230, {}, 1},
      {"not below background − 45", 100, 400, {50, 70}, 145, {}, 0},
      {"just below", 100, 400, {50, 70}, 146, {}, 1},
      {"inside a word", 100, 400, {50, 70}, 230, {word("가", {190, 110, 20, 20})}, 0},
      {"on a word's edge", 100, 400, {50, 70}, 230, {word("가", {200, 120, 20, 20})}, 0},
      {"beside a word", 100, 400, {50, 70}, 230, {word("가", {201, 120, 20, 20})}, 1},
      {"columns from (a + 6) / 2", 196, 400, {50, 70}, 230, {}, 0},
      {"columns to (b − 6) / 2", 100, 206, {50, 70}, 230, {}, 0},
      {"the last column taken", 100, 207, {50, 70}, 230, {}, 1},
      {"rows past the picture", 100, 400, {50, 100000}, 230, {}, 1},
      {"NaN", std::nanf(""), 400, {50, 70}, 230, {}, 0},
      {"a background under 45", 100, 400, {50, 70}, 40, {}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ink_count(half, c.left, c.right, c.rows, c.background, c.words), c.expected);
  }
}

domain::ScanRosterRow student(std::string name, std::uint32_t grade, std::uint32_t ban,
                              std::uint32_t no) {
  // The id is built before the name is moved away: a braced list is evaluated from left to right,
  // so these two entries must keep their order.
  return {"id-" + name, std::move(name), grade, ban, no};
}

// The texts come sorted by byte value and without repeats. For 1, 3, 7 the joined forms pad the
// ban, the number or both to two digits: 1037, 1307 and 10307; a plain 137 is not among them. With
// 2, 10, 15 padding changes nothing, so the eight forms shrink to four.
TEST(HandwritingReadingTest, NumberTexts) {
  struct Case {
    domain::ScanRosterRow student;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {student("가", 1, 3, 7), {"07", "1 3 7", "1-3-07", "1-3-7", "10307", "1037", "1307", "7"}},
      {student("나", 2, 10, 15), {"15", "2 10 15", "2-10-15", "21015"}},
      {student("다", 1, 12, 3), {"03", "1 12 3", "1-12-03", "1-12-3", "11203", "1123", "3"}},
      {student("라", 3, 123, 4), {"04", "3 123 4", "3-123-04", "3-123-4", "312304", "31234", "4"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.student.name);
    EXPECT_EQ(number_texts(c.student), c.expected);
  }
}

std::vector<double> softmax_of(const std::vector<double>& scores) {
  return owner::log_softmax_scores(scores);
}

TEST(HandwritingReadingTest, SharesCombineTheCrops) {
  struct Case {
    std::string name;
    std::vector<std::vector<double>> names;
    // The nesting differs from `names`, which has one list per crop: here each student has a list
    // with one score per text. An empty outer list gives shares that are present but empty, while
    // nullopt gives none.
    std::optional<std::vector<std::vector<double>>> numbers;
    std::optional<std::vector<double>> name_shares;
    std::optional<std::vector<double>> number_shares;
  };
  // The crops are combined before the softmax: {-5, -2} and {-1, -9} give {-1, -2}, which is then
  // softened once. Where one crop's list is shorter, the other's score stands alone, as −2 and −4
  // do. A student without texts gets −∞, which compares equal to itself where NaN would not.
  const Case kCases[] = {
      {"the larger per position", {{-5, -2}, {-1, -9}}, std::nullopt, softmax_of({-1, -2}),
       std::nullopt},
      {"a NaN never wins", {{kNaN, -3}, {-1, kNaN}}, std::nullopt, softmax_of({-1, -3}),
       std::nullopt},
      {"up to the shorter list", {{-5, -2, -4}, {-1}}, std::nullopt, softmax_of({-1, -2, -4}),
       std::nullopt},
      {"each student's best text, −∞ for none", {},
       std::vector<std::vector<double>>{{-3, -1, -7}, {}, {-2}}, std::nullopt,
       softmax_of({-1, -kInf, -2})},
      {"no students", {}, std::vector<std::vector<double>>{}, std::nullopt,
       std::vector<double>{}},
      {"nothing", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HandwritingReading reading = handwriting_shares(c.names, c.numbers);
    EXPECT_EQ(reading.names, c.name_shares);
    EXPECT_EQ(reading.numbers, c.number_shares);
  }
}

// A recogniser that answers from a table by the crop's width, records its calls and fails on
// the call numbered `fail_on` (from 0).
class ScriptedModel : public handocr::HandwritingModel {
 public:
  struct Call {
    std::uint32_t crop_width;
    std::vector<std::string> candidates;
  };
  std::map<std::uint32_t, std::vector<double>> answers;  // by crop width; else −index
  std::optional<std::size_t> fail_on;
  mutable std::vector<Call> calls;

  Result<std::vector<double>> recognize(const ocr::GrayPicture& crop,
                                        const std::vector<std::string>& candidates) const override {
    // Recorded before the failure check, so the failing call is in `calls` too; that is why the
    // size is compared with fail_on + 1.
    calls.push_back({crop.width, candidates});
    if (fail_on && calls.size() == *fail_on + 1) return fail("손글씨 인식이 멈췄습니다");
    if (auto found = answers.find(crop.width); found != answers.end()) return found->second;
    std::vector<double> scores;
    for (std::size_t i = 0; i < candidates.size(); ++i) scores.push_back(-double(i));
    return scores;
  }
};

handocr::PreparedCrop crop_of_width(std::uint32_t width) {
  // The width serves as the crop's identity, being the key of ScriptedModel's table, so crops
  // within one test need distinct widths.
  return {{width, 1, std::vector<std::uint8_t>(width, 0)}, true, {}};
}

TEST(HandwritingReadingTest, ReadsNameCropsThenTheNumberCrop) {
  const std::vector<domain::ScanRosterRow> students = {
      student("김하나", 1, 3, 7), student("이두리", 2, 10, 15), student("박세찬", 1, 12, 3)};
  CropHolder crops;
  crops.names = {crop_of_width(11), crop_of_width(12)};
  crops.number = crop_of_width(13);
  ScriptedModel model;
  model.answers[11] = {-5, -2, -8};
  model.answers[12] = {-1, -9, -8};

  auto reading = read_handwriting(model, crops, students);
  ASSERT_TRUE(reading) << reading.error();
  ASSERT_EQ(model.calls.size(), 3u);
  EXPECT_EQ(model.calls[0].crop_width, 11u);
  EXPECT_EQ(model.calls[1].crop_width, 12u);
  EXPECT_EQ(model.calls[2].crop_width, 13u);
  const std::vector<std::string> names = {"김하나", "이두리", "박세찬"};
  EXPECT_EQ(model.calls[0].candidates, names);
  EXPECT_EQ(model.calls[1].candidates, names);
  // The flat list must keep the students' order: the scores come back as one list, to be divided
  // again by each student's count of texts.
  std::vector<std::string> texts;
  for (const auto& s : students) {
    const std::vector<std::string> own = number_texts(s);
    texts.insert(texts.end(), own.begin(), own.end());
  }
  EXPECT_EQ(model.calls[2].candidates, texts);
  EXPECT_EQ(reading->names, softmax_of({-1, -2, -8}));
  // Scores −0, −1, … in list order: each student's best is its first text (8, 4 and 7 texts).
  EXPECT_EQ(reading->numbers, softmax_of({0, -8, -12}));
}

TEST(HandwritingReadingTest, AFailureIsPassedOnUnchanged) {
  const std::vector<domain::ScanRosterRow> students = {student("김하나", 1, 3, 7)};
  CropHolder crops;
  crops.names = {crop_of_width(11), crop_of_width(12)};
  crops.number = crop_of_width(13);
  ScriptedModel model;
  model.fail_on = 1;
  auto reading = read_handwriting(model, crops, students);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error(), "손글씨 인식이 멈췄습니다");
  EXPECT_EQ(model.calls.size(), 2u);

  // A fresh model for each failure, since fail_on is compared with the calls recorded so far.
  ScriptedModel number_fails;
  number_fails.fail_on = 2;
  EXPECT_EQ(read_handwriting(number_fails, crops, students).error(), "손글씨 인식이 멈췄습니다");

  ScriptedModel short_answer;
  // One score for the eight number texts of 1, 3, 7 cannot be shared out, so read_handwriting
  // reports an error of its own.
  short_answer.answers[13] = {-1};
  EXPECT_EQ(read_handwriting(short_answer, crops, students).error(),
            "손글씨 인식 모델의 출력이 예상과 다릅니다");
}

TEST(HandwritingReadingTest, NoCropsGiveNoShares) {
  ScriptedModel model;
  auto reading = read_handwriting(model, CropHolder{}, {student("김하나", 1, 3, 7)});
  ASSERT_TRUE(reading);
  EXPECT_EQ(*reading, HandwritingReading{});
  EXPECT_TRUE(model.calls.empty());
}

// The committed reference of the tiny models: the candidates, the "name" crop and its fp32 scores.
struct TinyReference {
  std::vector<std::string> candidates;
  ocr::GrayPicture crop;
  std::vector<double> scores;
};

TinyReference read_tiny_reference() {
  TinyReference reference;
  std::ifstream in(std::string(MIREUDAM_FIXTURES) + "/handocr/model_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "candidates") {
      // Skips the word and the space after it, then splits at '|', so a candidate may contain
      // spaces. The line must go on after the word, as substr throws when its start lies past the
      // end.
      std::istringstream rest(line.substr(kind.size() + 1));
      for (std::string text; std::getline(rest, text, '|');) reference.candidates.push_back(text);
    } else if (kind == "crop") {
      std::string name, hex;
      ocr::GrayPicture crop;
      words >> name >> crop.width >> crop.height >> hex;
      if (name != "name") continue;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        crop.pixels.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      reference.crop = crop;
    } else if (kind == "score") {
      std::string variant, crop;
      std::size_t index;
      double score;
      // `index` is read but not used to place the score: scores keep the order of the file, which
      // has to match that of the candidates.
      words >> variant >> crop >> index >> score;
      if (variant == "fp32" && crop == "name") reference.scores.push_back(score);
    }
  }
  return reference;
}

TEST(HandwritingReadingTest, TinyModelSharesAreTheReferenceScoresSoftened) {
  if (!testing::test_onnxruntime_library()) {
    // Where the library is required, its absence must fail the test; a skip would let the run pass
    // without trying the model.
    if (testing::onnxruntime_required()) FAIL() << "MIREUDAM_TEST_ONNXRUNTIME is not set";
    GTEST_SKIP() << "no ONNX Runtime library (MIREUDAM_TEST_ONNXRUNTIME)";
  }
  const TinyReference reference = read_tiny_reference();
  ASSERT_EQ(reference.candidates.size(), reference.scores.size());
  testing::HandocrFolder models;
  models.add_models();
  ASSERT_TRUE(models.link_runtime());
  models.write("use.txt", "fp32");
  auto model = handocr::HandocrLoader(handocr::HandocrPlaces{models.path(), std::nullopt}).load_model();
  ASSERT_TRUE(model) << model.error();

  std::vector<domain::ScanRosterRow> students;
  for (const std::string& name : reference.candidates) students.push_back(student(name, 1, 1, 1));
  CropHolder crops;
  crops.names.push_back({reference.crop, true, {}});
  auto reading = read_handwriting(**model, crops, students);
  ASSERT_TRUE(reading) << reading.error();
  ASSERT_TRUE(reading->names);
  EXPECT_FALSE(reading->numbers);
  const std::vector<double> expected = owner::log_softmax_scores(reference.scores);
  ASSERT_EQ(reading->names->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The tolerance grows with the value: for an expected −4 it is 1e-5 × 5 = 5e-5.
    EXPECT_NEAR((*reading->names)[i], expected[i], 1e-5 * (1 + std::fabs(expected[i]))) << i;
  }
}

}  // namespace
}  // namespace mireudam::scan
