// Words grouped into text lines, labels found in runs of up to three words with strong hits told
// from weak ones, and the orientation chosen by the labels a reading holds.
#include "scan/fields/label_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scan/fields/text_lines.h"

namespace mireudam::scan {
namespace {

using ocr::OcrWord;

std::vector<std::string> texts(const TextLine& line) {
  std::vector<std::string> out;
  for (const OcrWord& word : line.words) out.push_back(word.text);
  return out;
}

TEST(TextLinesTest, WordsGroupByRunningCentreAndRefuseOverlaps) {
  EXPECT_TRUE(group_words_into_lines({}).empty());
  // Overlapping by more than half the narrower word: two lines.
  auto lines = group_words_into_lines({{"가", 0, 0, 20, 10}, {"나", 8, 0, 20, 10}});
  EXPECT_EQ(lines.size(), 2u);
  // A centre off by more than half the larger height starts a line.
  lines = group_words_into_lines({{"가", 0, 0, 20, 10}, {"나", 30, 4.5f, 20, 10}});
  EXPECT_EQ(lines.size(), 1u);
  lines = group_words_into_lines({{"가", 0, 0, 20, 10}, {"나", 30, 5.5f, 20, 10}});
  EXPECT_EQ(lines.size(), 2u);
  // The third word is compared with the running mean (centre 7), not the first word (5).
  lines = group_words_into_lines(
      {{"가", 0, 0, 20, 10}, {"나", 30, 4, 20, 10}, {"다", 60, 6.5f, 20, 10}});
  ASSERT_EQ(lines.size(), 1u);
  // Words of a line come out by x.
  lines = group_words_into_lines({{"셋", 90, 0, 20, 10}, {"하나", 0, 1, 20, 10}, {"둘", 40, 0, 20, 10}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(texts(lines[0]), (std::vector<std::string>{"하나", "둘", "셋"}));
  // Boxes that are not finite: every word in exactly one line, no crash.
  lines = group_words_into_lines({{"가", NAN, NAN, NAN, NAN},
                                  {"나", 0, INFINITY, 10, 10},
                                  {"다", 0, 0, 10, 10},
                                  {"라", NAN, 0, 10, NAN}});
  std::size_t words = 0;
  for (const TextLine& line : lines) words += line.words.size();
  EXPECT_EQ(words, 4u);
}

TEST(TextLinesTest, BoxesInARectangleAreStrictlyInside) {
  const std::vector<OcrWord> words = {{"안", 10, 10, 10, 10}, {"가장자리", 0, 0, 10, 10}};
  const auto inside = boxes_in_rect(words, {5, 5, 30, 30});
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].get().text, "안");
  EXPECT_EQ(boxes_in_rect({{"변", 0, 0, 10, 10}}, {5, 5, 30, 30}).size(), 0u);  // centre on the edge
}

struct Expected {
  std::string label;
  std::uint64_t first, count;
};

std::vector<Expected> summary(const std::vector<LabelHit>& hits) {
  std::vector<Expected> out;
  for (const LabelHit& hit : hits) out.push_back({std::string(hit.label), hit.first, hit.count});
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.label == b.label && a.first == b.first && a.count == b.count;
}

// Words of one line, each 20 wide and 20 high, `gap` apart.
TextLine line_of(const std::vector<std::string>& texts, float gap = 10) {
  TextLine line;
  float x = 0;
  for (const std::string& text : texts) {
    line.words.push_back({text, x, 0, 20, 20});
    x += 20 + gap;
  }
  return line;
}

TEST(LabelLayoutTest, LabelHitsFromRunsOfWords) {
  struct Case {
    const char* name;
    TextLine line;
    std::vector<Expected> hits, strong;
  };
  const Case kCases[] = {
      {"split syllables close together", line_of({"이", "름"}, 44), {{"이름", 0, 2}}, {{"이름", 0, 2}}},
      {"split syllables too far apart", line_of({"이", "름"}, 45), {}, {}},
      {"the bare one-word hit is covered", line_of({"번", "호"}), {{"번호", 0, 2}}, {{"번호", 0, 2}}},
      {"a colon makes it not bare", line_of({"번", ":"}), {{"번", 0, 2}}, {{"번", 0, 2}}},
      {"two syllables do not join", line_of({"학생", "이름"}), {{"이름", 1, 1}}, {{"이름", 1, 1}}},
      {"weak hits alone give nothing", line_of({"반", "성멍"}), {}, {}},
      {"four syllables: only the last two", line_of({"출", "석", "번", "호"}), {{"번호", 2, 2}},
       {{"번호", 2, 2}}},
      {"학년반 with its parts", line_of({"학", "년", "반:"}), {{"학년반", 0, 3}},
       {{"학년", 0, 2}, {"학년반", 0, 3}, {"반", 2, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const LabelScan scan = find_label_words({TextLine{}, c.line});
    EXPECT_EQ(summary(scan.hits), c.hits);
    EXPECT_EQ(summary(scan.strong), c.strong);
    for (const LabelHit& hit : scan.hits) {
      EXPECT_EQ(hit.line, 1u);
      EXPECT_FALSE(hit.presenter_line);
      EXPECT_FALSE(hit.in_ruled_row);
    }
  }
  const LabelScan joined = find_label_words({line_of({"이", "름"}, 44)});
  ASSERT_EQ(joined.hits.size(), 1u);
  EXPECT_EQ(joined.hits[0].text, "이름");
  EXPECT_FLOAT_EQ(joined.hits[0].w, 84);
  EXPECT_EQ(joined.hits[0].kind, LabelKind::Name);
  EXPECT_TRUE(find_label_words({}).hits.empty());
}

TEST(LabelLayoutTest, OrientationsAreChosenByStrongLabels) {
  const std::vector<OcrWord> labels = {{"이름", 0, 0, 40, 20}, {"번호", 100, 0, 40, 20}};
  const std::vector<OcrWord> one = {{"이름", 0, 0, 40, 20}};
  const std::vector<OcrWord> weak = {{"연락처", 0, 0, 60, 20}, {"이룸", 0, 40, 40, 20},
                                     {"번", 0, 80, 20, 20}};
  EXPECT_EQ(count_label_hits(labels), 2u);
  EXPECT_EQ(count_label_hits(weak), 0u);
  EXPECT_EQ(count_label_hits({}), 0u);
  EXPECT_EQ(count_label_hits({{"\u1112\u1161\u11A8\u1107\u1165\u11AB", 0, 0, 40, 20}}), 1u);  // NFC
  EXPECT_EQ(score_label_layout({}), std::nullopt);
  EXPECT_EQ(score_label_layout({{weak, 0, 10}, {{}, 1, 20}}), std::nullopt);
  EXPECT_EQ(score_label_layout({{one, 0, 50}, {labels, 3, 10}}), 3);         // more labels
  EXPECT_EQ(score_label_layout({{labels, 2, 10}, {labels, 1, 40}}), 1);     // higher score
  EXPECT_EQ(score_label_layout({{labels, 3, 10}, {labels, 1, 10}}), 1);     // smaller turn
}

}  // namespace
}  // namespace mireudam::scan
