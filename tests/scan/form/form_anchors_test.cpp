/*
 * Checks how form_anchors picks the words that mark a form out of the top texts of a scan's pages.
 * Sessions are built in memory from short page descriptions, so no picture or engine is involved.
 * The tests fix which pages count, the share of them a word must stand on, the order of the result
 * and its limit of twelve words. The two helpers session_pages and leading_page_words are checked
 * on the same kind of session.
 */
#include "scan/form/form_anchors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mireudam::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Header is false unless given, so a page listed with words alone counts as one without a student
// label.
struct DrawnPage {
  std::vector<std::string> top;
  bool header = false;
};

// Pages are numbered from 1 in list order, and the map key and the entry's own number are kept
// equal.
ScanSession session_of(const std::vector<DrawnPage>& pages) {
  ScanSession session;
  std::uint32_t number = 1;
  for (const DrawnPage& page : pages) {
    ScanPageEntry entry;
    entry.page = number;
    entry.reading.top_texts = page.top;
    entry.reading.has_student_label = page.header;
    session.pages.emplace(number++, std::move(entry));
  }
  return session;
}

// `pages` header pages, the word "공통" on the first `holding` of them, "전부" on all.
ScanSession header_pages(std::size_t pages, std::size_t holding) {
  std::vector<DrawnPage> drawn;
  for (std::size_t i = 0; i < pages; ++i) {
    DrawnPage page{{"전부"}, true};
    if (i < holding) page.top.push_back("공통");
    drawn.push_back(page);
  }
  return session_of(drawn);
}

bool keeps(const std::vector<std::string>& anchors, const std::string& word) {
  return std::find(anchors.begin(), anchors.end(), word) != anchors.end();
}

TEST(FormAnchorsTest, SixtyPercentOfTheChosenPagesInFloats) {
  struct Case {
    std::size_t pages;
    std::size_t holding;
    bool kept;
  };
  // The limits follow single precision, where 0.6F lies slightly above 0.6. For 5 and 10 pages the
  // product rounds to exactly 3 and 6, so that many are enough; for 25 it rounds to just over 15,
  // so 15 fall short and 16 are needed. Exact arithmetic would keep 15 of 25 and break this table.
  const Case kCases[] = {{5, 3, true},   {5, 2, false},  {10, 6, true},  {10, 5, false},
                         {25, 15, false}, {25, 16, true}, {45, 27, false}, {45, 28, true},
                         {50, 30, false}, {50, 31, true}, {100, 60, false}, {100, 61, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, word on " + std::to_string(c.holding));
    const std::vector<std::string> anchors = form_anchors(header_pages(c.pages, c.holding));
    EXPECT_EQ(keeps(anchors, "공통"), c.kept);
    // This word stands on every page, so its loss would point to the gathering of words and not to
    // the limit.
    EXPECT_TRUE(keeps(anchors, "전부"));
  }
}

TEST(FormAnchorsTest, WithoutHeaderPagesTheFirstThreeCount) {
  // The fourth page would tip "하나" over 60 % of four pages; only pages 1 to 3 count.
  const ScanSession session = session_of({{{"둘", "하나"}}, {{"둘", "셋"}}, {{"셋"}}, {{"하나"}}});
  // With three pages a word needs 1.8, which 둘 and 셋 reach with two pages each and 하나 misses with
  // one.
  EXPECT_THAT(form_anchors(session), ElementsAre("둘", "셋"));
}

TEST(FormAnchorsTest, OnePageGivesItsWordsByTextAtMostTwelve) {
  std::vector<std::string> words;
  // Fourteen letters from n down to a, so the result has to be sorted before the cut, which then
  // drops m and n.
  for (char letter = 'n'; letter >= 'a'; --letter) words.push_back(std::string(1, letter));
  const std::vector<std::string> anchors = form_anchors(session_of({{words, true}}));
  EXPECT_THAT(anchors, ElementsAre("a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"));
}

TEST(FormAnchorsTest, EqualCountsByBytesThePrefixFirst) {
  const ScanSession session = session_of({{{"이름", "번호", "반번호", "반", "학년"}, true},
                                          {{"이름", "번호", "반번호", "반"}, true}});
  // 학년 stands on one page of two (1 < 1.2).
  EXPECT_THAT(form_anchors(session), ElementsAre("반", "반번호", "번호", "이름"));
}

TEST(FormAnchorsTest, TheMostWidespreadSurviveTheCutThenTheSmallerTexts) {
  // Twenty words on 10, 9, 8 and 7 of ten header pages, five each; the n-words listed backwards.
  std::vector<DrawnPage> pages(10, DrawnPage{{}, true});
  const std::vector<std::pair<std::string, std::size_t>> words = {
      {"k01", 10}, {"k02", 10}, {"k03", 10}, {"k04", 10}, {"k05", 10}, {"m01", 9},  {"m02", 9},
      {"m03", 9},  {"m04", 9},  {"m05", 9},  {"n05", 8},  {"n04", 8},  {"n03", 8},  {"n02", 8},
      {"n01", 8},  {"p01", 7},  {"p02", 7},  {"p03", 7},  {"p04", 7},  {"p05", 7}};
  // The limit for ten pages is 6, so all twenty words pass it and only the cut to twelve decides.
  // The k and m words take ten places, and the two left go to n01 and n02 by text, although they
  // were listed last among their equals.
  for (const auto& [word, count] : words) {
    for (std::size_t i = 0; i < count; ++i) pages[i].top.push_back(word);
  }
  EXPECT_THAT(form_anchors(session_of(pages)),
              ElementsAre("k01", "k02", "k03", "k04", "k05", "m01", "m02", "m03", "m04", "m05",
                          "n01", "n02"));
}

TEST(FormAnchorsTest, AnEmptySessionGivesNothing) {
  const ScanSession session;
  EXPECT_THAT(session_pages(session), IsEmpty());
  EXPECT_THAT(leading_page_words(session), IsEmpty());
  EXPECT_THAT(form_anchors(session), IsEmpty());
}

TEST(FormAnchorsTest, LeadingWordsPageAfterPageRepeatsKept) {
  ScanSession session = session_of({{{"학년", "반"}}, {{"반", "번호"}}, {{"과목"}}, {{"넷째"}}});
  // Only the first three pages give words, so 넷째 is left out, while 반 appears twice because it
  // stands on two pages.
  EXPECT_THAT(leading_page_words(session), ElementsAre("학년", "반", "반", "번호", "과목"));
  session.pages.erase(3);
  session.pages.erase(4);
  EXPECT_THAT(leading_page_words(session), ElementsAre("학년", "반", "반", "번호"));
}

TEST(FormAnchorsTest, PagesInPageNumberOrder) {
  ScanSession session;
  // Added out of order on purpose: the result must follow the page numbers and not the order of
  // insertion.
  for (std::uint32_t number : {7u, 2u, 5u}) {
    ScanPageEntry entry;
    entry.page = number;
    session.pages.emplace(number, entry);
  }
  std::vector<std::uint32_t> numbers;
  for (const ScanPageEntry& entry : session_pages(session)) numbers.push_back(entry.page);
  EXPECT_THAT(numbers, ElementsAre(2u, 5u, 7u));
}

}  // namespace
}  // namespace mireudam::scan
