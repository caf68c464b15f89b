/*
 * Checks the list of letter labels, how assign_alias hands them out, and how label mentions in
 * text are found and rewritten. The state passed to assign_alias carries the next index, the
 * reserved labels and the labels already given, so the order of calls decides who gets which
 * label.
 */
#include "deid/alias_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace mireudam::deid {
namespace {

using Strings = std::vector<std::string>;

TEST(AliasLabelsTest, ListsSixHundredSixtyOneLabelsWithoutTheCodes) {
  const Strings& labels = alias_labels();
  // One or two letters give 26 + 676 = 702 combinations, so 41 of them are left out of the list.
  ASSERT_EQ(labels.size(), 661u);
  EXPECT_EQ(alias_label(0), "학생A");
  EXPECT_EQ(alias_label(25), "학생Z");
  EXPECT_EQ(alias_label(26), "학생AA");
  EXPECT_EQ(alias_label(660), "학생ZZ");
  EXPECT_EQ(alias_label(661), "학생ZZ");
  EXPECT_EQ(alias_label(100000), "학생ZZ");
  const auto ah = std::find(labels.begin(), labels.end(), "학생AH");
  ASSERT_NE(ah, labels.end());
  EXPECT_EQ(*(ah + 1), "학생AJ");
  for (const char* code : {"학생AI", "학생OK", "학생US", "학생XR"}) {
    EXPECT_EQ(std::count(labels.begin(), labels.end(), code), 0) << code;
  }
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), 661u);
}

TEST(AssignAliasTest, GivesLabelsInOrderSkippingReservedOnesAndClampsAtTheEnd) {
  ReplacementState state;
  state.next_label_index = 1;
  state.reserved_labels = {"학생B", "학생ZZ"};
  // Index 1 is the reserved 학생B, so person 7 gets index 2. Person 3 then gets index 3, which
  // leaves the next index at 4.
  EXPECT_EQ(assign_alias(state, 7), "학생C");
  EXPECT_EQ(assign_alias(state, 7), "학생C");  // a person keeps their label
  EXPECT_EQ(assign_alias(state, 3), "학생D");
  EXPECT_EQ(state.next_label_index, 4u);

  // Past the list everyone gets the last label, reserved or not.
  state.next_label_index = 660;
  EXPECT_EQ(assign_alias(state, 10), "학생ZZ");  // index 660 reserved, 661 taken all the same
  EXPECT_EQ(assign_alias(state, 11), "학생ZZ");
}

TEST(NextAliasMentionTest, NamesTheLabelsOfMentions) {
  // Spaces are dropped, full-width letters become ASCII, and at most two letters are taken, so
  // 학생ABC counts as 학생AB.
  EXPECT_EQ(next_alias_mention("학생B와 학생 C, 학생ＤＥ, 학생ABC"),
            (Strings{"학생B", "학생C", "학생DE", "학생AB"}));
  EXPECT_EQ(next_alias_mention("학생들과 학생07"), Strings{});
}

TEST(CanonicalizeAliasesTest, RewritesMentionsIntoNonLabels) {
  struct Case {
    std::string input;
    std::string text;
    Strings labels;
  };
  // Letter labels are listed before number labels, whatever their order in the text.
  const Case kCases[] = {
      {"학생 B와 학생Ｃ", "학생(B)와 학생(Ｃ)", {"학생B", "학생C"}},
      {"학생AI가", "학생AI가", {}},
      {"학생20명", "학생20명", {}},
      {"학생Ab", "학생Ab", {}},
      {"학생07-2는", "학생(07-2)는", {"학생07-2"}},
      {"학생07과 학생B", "학생(07)과 학생(B)", {"학생B", "학생07"}},
      {"학생Bｘ", "학생Bｘ", {}},
      {"학생12%", "학생12%", {}},
      {"학생\u00A0B", "학생(B)", {"학생B"}},  // normalised first
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    const CanonicalAliases result = canonicalize_aliases(c.input);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.labels, c.labels);
    // The parentheses keep a rewritten mention from being read as a label, so a second pass
    // changes nothing.
    const CanonicalAliases again = canonicalize_aliases(result.text);
    EXPECT_EQ(again.text, result.text);
    EXPECT_TRUE(again.labels.empty());
  }
}

}  // namespace
}  // namespace mireudam::deid
