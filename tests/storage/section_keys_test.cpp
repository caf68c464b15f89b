/*
 * Pins down how section keys are found, made from words, reduced to one key and matched to a
 * budget group. Words and subjects become keys, a note's own keys or its domain give its key list,
 * and one primary key is picked from that. Budget matching works apart from notes, on a SectionDef
 * and a subject name. The cases are tables with the expected answer beside each input, and the
 * tests share no state.
 */
#include "storage/section_keys.h"

#include <gtest/gtest.h>

namespace mireudam::storage {
namespace {

TEST(SectionKeysTest, SpecsAreLookedUpByTheExactKey) {
  ASSERT_EQ(section_specs().size(), 5u);
  EXPECT_EQ(section_spec("behavior")->byte_limit, 900u);
  EXPECT_EQ(section_spec("behavior")->label, "행동특성 및 종합의견");
  EXPECT_EQ(section_spec("subject_detail")->byte_limit, 1500u);
  EXPECT_EQ(section_spec("subject_detail")->full_label, "과목별 세부능력 및 특기사항");
  EXPECT_EQ(section_spec("autonomy")->label, "자율·자치활동");
  // Lookup neither trims nor folds case, and a key made for one subject has no spec of its own, so
  // each of these gives an empty result.
  for (const char* other : {"Behavior", " behavior", "subject:수학", ""}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(section_spec(other));
  }
}

TEST(SectionKeysTest, WordsBecomeKeys) {
  struct Case {
    const char* word;
    std::optional<std::string_view> subject;
    std::vector<std::string> keys;
  };
  // Spaces around both word and subject are trimmed, so " 수학 " gives "subject:수학". The subject
  // word needs a subject: none at all, or one made only of spaces (U+3000 is the wide ideographic
  // space), gives an empty list and not a bare "subject:".
  const Case kCases[] = {
      {"  진로 ", std::nullopt, {"career"}},
      {"자율·자치", std::nullopt, {"autonomy"}},
      {"행특", std::nullopt, {"behavior"}},
      {"동아리", std::nullopt, {"club"}},
      {"교과", " 수학 ", {"subject:수학"}},
      {"subject", "과학", {"subject:과학"}},
      {"교과", std::nullopt, {}},
      {"교과", " \u3000", {}},
      {"subject_detail", "수학", {}},
      {"Career", std::nullopt, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(section_key_from_word(c.word, c.subject), c.keys);
  }
}

TEST(SectionKeysTest, PrimaryKeyFollowsTheFixedOrder) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> section_keys;
    const char* domain;
    const char* expected;
  };
  // Career wins although club comes first in the list. A list that is present but empty is final:
  // the domain "진로" is not consulted and the answer is "behavior". Only an absent list falls back
  // to the domain.
  const Case kCases[] = {
      {"club and career", std::vector<std::string>{"club", "career"}, "행동", "career"},
      {"no keys", std::vector<std::string>{}, "진로", "behavior"},
      {"subject key only", std::vector<std::string>{"subject:C1"}, "", "behavior"},
      {"derived from the domain", std::nullopt, "동아리", "club"},
      {"unknown domain", std::nullopt, "기타", "behavior"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Note note;
    note.domain = c.domain;
    note.fields.section_keys = c.section_keys;
    EXPECT_EQ(primary_section_key(note), c.expected);
  }
  // With no key list, the subject key is built from the class id.
  Note subject_note;
  subject_note.domain = "교과";
  subject_note.class_id = "C1";
  EXPECT_EQ(note_section_keys(subject_note), std::vector<std::string>{"subject:C1"});
}

TEST(SectionKeysTest, BudgetGroupMatchesSubjectsWithoutSpacesOrSemesterMark) {
  SectionDef section;
  section.key = "subject_detail";
  // One member is spelled with a space, and the pattern names {subject} twice, so both the
  // comparison and the repeated replacement are exercised.
  section.budget_group =
      BudgetGroupDef{"common-{subject}-{subject}", {"공통국어", "공통 수학", "통합과학"}, ""};
  struct Case {
    const char* subject;
    std::optional<std::string> expected;
  };
  // One trailing mark, 1, 2 or the single characters U+2160 and U+2161, is dropped before
  // comparing. "공통수학12" would lose only the 2 and stay "공통수학1", which is no member; the two
  // letters "II" are not a mark.
  const Case kCases[] = {
      {"공통수학", "common-공통수학-공통수학"},
      {"공통수학1", "common-공통수학-공통수학"},
      {"공통수학 2", "common-공통수학-공통수학"},
      {"공통수학\u2160", "common-공통수학-공통수학"},
      {"통합과학\u2161", "common-통합과학-통합과학"},
      {"통합과학II", std::nullopt},
      {"공통수학12", std::nullopt},  // one mark only
      {"1", std::nullopt},
      {"한국사", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(budget_subject_match(section, std::string_view(c.subject)), c.expected);
  }
  // No subject, or a section without a budget group, gives no match.
  EXPECT_FALSE(budget_subject_match(section, std::nullopt));
  SectionDef no_group;
  no_group.key = "behavior";
  EXPECT_FALSE(budget_subject_match(no_group, "공통수학"));
}

}  // namespace
}  // namespace mireudam::storage
