#include "drafting/checks/internal/korean_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/catalog_years.h"

namespace mireudam::ai::checks {
namespace {

TEST(KoreanWordsTest, StripParticles) {
  struct Case {
    const char* word;
    bool is_last;
    std::optional<std::string> stem;
  };
  const Case kCases[] = {
      {"학생회에서", false, "학생회"},
      {"대회에서는", false, "대회"},  // outer 는 after inner 에서
      {"친구와의", false, "친구"},
      {"책과의", false, "책"},
      {"친구들과", false, "친구들"},
      {"수업은", false, "수업"},
      {"하면서도", false, "하면서"},  // 서 is no exception before 도
      {"해도", false, std::nullopt},
      {"하지도", false, std::nullopt},
      {"없이", false, std::nullopt},
      {"목적으로", false, std::nullopt},
      {"발표는", false, std::nullopt},  // 는 alone is no plain particle
      {"발표는", true, "발표는"},
      {"참여함", true, std::nullopt},
      {"만듦", true, std::nullopt},  // final ㄻ
      {"참여했다", true, std::nullopt},
      {"좋아요", true, std::nullopt},
      {"그대로", true, std::nullopt},
      {"계획대로", false, std::nullopt},
      {"은", false, std::nullopt},  // the word must be longer than the particle
      {"은", true, "은"},
      {"사과", false, std::nullopt},  // 과 disagrees with 사 and is skipped
      {"사과", true, "사과"},
      {"학교를", false, "학교"},
      {"책를", false, std::nullopt},  // 를 needs a stem without a final consonant
      {"서울로", false, "서울"},      // final ㄹ takes 로
      {"집로", false, std::nullopt},
      {"깡깡이", false, std::nullopt},  // a doubled syllable before 이
      {"학생이", false, "학생"},
      {"AI로", false, std::nullopt},  // agreement needs a syllable
      {"", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.word) + (c.is_last ? " (last)" : ""));
    const auto stem = strip_particles(c.word, c.is_last);
    EXPECT_EQ(stem ? std::optional<std::string>(*stem) : std::nullopt, c.stem);
  }
}

TEST(KoreanWordsTest, AgreementAndExceptionsOfOneParticle) {
  EXPECT_FALSE(particle_agrees("", "의"));
  EXPECT_FALSE(particle_exception("", "도"));
  EXPECT_TRUE(particle_agrees("a가", "에서"));
  EXPECT_TRUE(particle_exception("공부하", "을"));  // 하 before any particle
  EXPECT_TRUE(particle_exception("적", "으로"));
  EXPECT_FALSE(particle_exception("적", "에"));
}

TEST(KoreanWordsTest, StripSuffixKeepsTheShortestStem) {
  const auto rules = storage::builtin_check_rules_for_year(2026);
  struct Case {
    const char* word;
    std::vector<std::string> suffixes;
    const char* stem;
  };
  const Case kCases[] = {
      {"발표하였음", rules->suffixes, "발표"},
      {"친구들과", rules->suffixes, "친구"},  // 들과 leaves less than 과
      {"함", rules->suffixes, "함"},          // a suffix must be shorter than the word
      {"하였음", {"하였음", "음"}, "하였"},
      {"가나다", {"나다", "다"}, "가"},
      {"ab", {"b", "ab"}, "a"},
      {"가나다라", {"다라", "xy", "라"}, "가나"},
      {"", rules->suffixes, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(strip_suffix(c.word, c.suffixes), c.stem);
  }
  EXPECT_EQ(strip_suffix("가a", {"가a", "a"}), "가");
}

TEST(KoreanWordsTest, StripNominalEndingLeavesTwoCharacters) {
  struct Case {
    const char* stem;
    const char* word;
  };
  const Case kCases[] = {
      {"발표하였음", "발표"}, {"정리함", "정리"}, {"참여했음", "참여"}, {"했음", "했음"},
      {"하기", "하기"},       {"함", "함"},       {"노래하기", "노래"}, {"발표", "발표"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(strip_nominal_ending(c.stem), c.word);
  }
}

}  // namespace
}  // namespace mireudam::ai::checks
