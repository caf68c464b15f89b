// The two fuzzy name predicates of the scan session, over the name 가나다 and a few others.
#include "scan/fields/name_match.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "scan/fields/hangul_key.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

deid::StudentTerm student(const std::string& id, const std::string& name) {
  deid::StudentTerm term;
  term.id = id;
  term.name = name;
  return term;
}

TEST(NameMatchTest, MisreadNamesMatchAsTheTableSays) {
  struct Case {
    const char* name;
    const char* text;
    bool word, page;
  };
  const Case kCases[] = {
      {"가나다", "가나", true, true},       // the last syllable missing
      {"가나다", "가마바", true, true},     // distance 2
      {"가나다", "가마버", false, true},    // distance 3, the same first syllable
      {"가나다", "카마바", false, false},   // distance 3, another first syllable
      {"가나다", "가나다라", false, false}, // longer than the name
      {"가나다", "가 나다", false, false},  // four characters with its space
      {"가 나다", "가나다", true, true},    // the name's space is dropped
      {"가나다", "가", false, true},        // one character: only the page predicate asks more
      {"남궁가나다", "남궁가", false, true},  // a long name, a text close to its beginning
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.text);
    const std::size_t characters = text::to_code_points(c.text).size();
    const std::u32string jamo = hangul_jamo(c.text);
    EXPECT_EQ(match_word_fuzzy(student("s1", c.name), characters, jamo), c.word);
    EXPECT_EQ(match_page_word_fuzzy(student("s1", c.name), characters, {}, jamo, c.text), c.page);
  }
  const std::set<std::string> claimed = {"s1"};
  EXPECT_FALSE(match_page_word_fuzzy(student("s1", "가나다"), 3, claimed, hangul_jamo("가나다"),
                                     "가나다"));
  EXPECT_TRUE(match_page_word_fuzzy(student("s2", "가나다"), 3, claimed, hangul_jamo("가나다"),
                                    "가나다"));
}

}  // namespace
}  // namespace mireudam::scan
