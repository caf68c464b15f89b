// The fixed data of the trial seed: the two tables, the sentence pools and the names, against
// the rules they must meet.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/draft_lint.h"
#include "domain/settings_workers.h"
#include "lint/neis_length.h"
#include "storage/record_store.h"
#include "support/command_harness.h"
#include "text/hangul.h"
#include "text/utf8.h"
#include "trial/seed_people.h"
#include "trial/seed_sentences.h"
#include "trial/trial_start.h"

namespace mireudam::trial {
namespace {

// Holds the fixed seed text to the rules that a change of wording could break: length, ending,
// marker count, name form, and no given name inside any text. pools() pairs each sentence array
// with a label and a byte range, and two tests walk that list by index beside a second list in the
// same order. all_names() joins both name tables and given_name() cuts off the family name, so
// that the name test can search the texts for what is left. The last test opens a store through
// the command harness and lints each sentence as a draft.
struct Pool {
  const char* name;
  std::vector<std::string_view> lines;
  // Both bounds are inclusive and count the bytes that lint::neis_length reports.
  std::uint64_t min_bytes;
  std::uint64_t max_bytes;
};

template <std::size_t N>
std::vector<std::string_view> lines_of(const std::array<std::string_view, N>& pool) {
  return {pool.begin(), pool.end()};
}

std::vector<Pool> pools() {
  // The order is part of the contract: the sizes and sections lists in the tests are read at the
  // same index, so a pool added or moved here needs the same change there.
  return {{"B", lines_of(kBehaviourLines), 92, 140}, {"A", lines_of(kAutonomyLines), 97, 132},
          {"C", lines_of(kCareerLines), 110, 125},   {"S", lines_of(kSubjectLines), 117, 149},
          {"K", lines_of(kClubLines), 114, 142},     {"X", lines_of(kOtherClubLines), 102, 132}};
}

std::u32string code_points(std::string_view text) { return text::to_code_points(text); }

std::string given_name(std::string_view full) {
  const std::u32string points = code_points(full);
  // Four code points are read as a two-syllable family name such as 남궁 plus two more; a name of
  // any other length loses just its first syllable.
  const std::size_t family = points.size() == 4 ? 2 : 1;
  std::string given;
  for (std::size_t i = family; i < points.size(); ++i) text::append_utf8(given, points[i]);
  return given;
}

std::vector<std::string> all_names() {
  std::vector<std::string> names(kHomeroomNames.begin(), kHomeroomNames.end());
  for (const OtherStudent& row : kOtherStudents) names.emplace_back(row.name);
  return names;
}

TEST(SeedDataTest, TheRoleAndCareerTablesHaveTwentyRows) {
  EXPECT_EQ(class_role(1), "반장");
  EXPECT_EQ(career(1), "데이터 분석가");
  EXPECT_EQ(class_role(20), "학급 문고");
  EXPECT_EQ(career(20), "게임 기획자");
  EXPECT_EQ(class_role(7), "급식 도우미");
  EXPECT_EQ(career(15), "물리 치료사");
  // Rows count from 1, so 0 and 21 lie just outside either end and must give no value.
  for (std::size_t row : {std::size_t{0}, std::size_t{21}}) {
    EXPECT_FALSE(class_role(row));
    EXPECT_FALSE(career(row));
  }
}

TEST(SeedDataTest, EveryPoolSentenceIsARecordSentenceOfItsLength) {
  const std::vector<Pool> all = pools();
  const std::vector<std::size_t> sizes{12, 12, 6, 8, 8, 6};
  for (std::size_t p = 0; p < all.size(); ++p) {
    EXPECT_EQ(all[p].lines.size(), sizes[p]) << all[p].name;
    for (std::size_t i = 0; i < all[p].lines.size(); ++i) {
      const std::string_view line = all[p].lines[i];
      SCOPED_TRACE(std::string(all[p].name) + std::to_string(i) + " " + std::string(line));
      const std::uint64_t bytes = lint::neis_length(line).bytes;
      EXPECT_GE(bytes, all[p].min_bytes);
      EXPECT_LE(bytes, all[p].max_bytes);
      const std::u32string points = code_points(line);
      // Stops here on a shorter line, because the index size() - 2 below would wrap around.
      ASSERT_GE(points.size(), 2u);
      EXPECT_EQ(points.back(), U'.');
      const char32_t last = points[points.size() - 2];
      ASSERT_TRUE(text::is_hangul_syllable(last));
      // Hangul syllables run from U+AC00 in groups of 28, one per final consonant, so the
      // remainder names the final. For 함 (U+D568) the offset is 10600, and 10600 % 28 is 16, which
      // is ㅁ.
      const unsigned final_consonant = (last - 0xAC00) % 28;
      EXPECT_TRUE(final_consonant == 16 || final_consonant == 10);  // ㅁ or ㄻ
      std::size_t markers = 0;
      for (std::size_t at = line.find(kCareerMarker); at != std::string_view::npos;
           at = line.find(kCareerMarker, at + 1)) {
        ++markers;
      }
      // Career sentences must hold the marker exactly once and the other pools not at all,
      // although the lint test sends all pools through career_line.
      EXPECT_EQ(markers, std::string_view(all[p].name) == "C" ? 1u : 0u);
    }
  }
  EXPECT_EQ(kBehaviourLines[0],
            "학급 일에 먼저 손을 들어 맡고, 맡은 일은 끝까지 마무리하는 책임감이 돋보임.");
  EXPECT_EQ(kCareerLines[0],
            "진로 탐색 주간에 '{f}'의 하루를 조사하고 필요한 역량을 세 가지로 정리해 발표함.");
  EXPECT_EQ(kClubLines[4],
            "주사위를 600번 던진 결과를 표로 정리해 큰 수의 법칙과 비교하는 확률 실험을 설계함.");
  const std::string nine = join_lines({kBehaviourLines[0], kBehaviourLines[1], kBehaviourLines[2],
                                       kBehaviourLines[3], kBehaviourLines[4], kBehaviourLines[5],
                                       kBehaviourLines[6], kBehaviourLines[7], kBehaviourLines[8]});
  // The per-sentence floor does not ensure this, since 9 × 92 is only 828, so the joined text is
  // measured itself.
  EXPECT_GT(lint::neis_length(nine).bytes, 900u);
}

TEST(SeedDataTest, TheNamesFollowTheirFormAndHideInNoText) {
  for (std::size_t i = 1; i < kHomeroomNames.size(); ++i) {
    EXPECT_LT(kHomeroomNames[i - 1], kHomeroomNames[i]);  // UTF-8 order is code-point order
  }
  for (std::size_t i = 0; i < kHomeroomNames.size(); ++i) {
    EXPECT_EQ(code_points(kHomeroomNames[i]).size(), i == 3 ? 4u : 3u) << kHomeroomNames[i];
  }
  EXPECT_TRUE(kHomeroomNames[3].starts_with("남궁"));
  EXPECT_EQ(kOtherStudents[4].name, kHomeroomNames[1]);
  const std::vector<std::string> names = all_names();
  // One full name is shared on purpose, by the pair compared above. The set is therefore one
  // smaller than the list, and a second duplicate anywhere fails.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size() - 1);
  const std::u32string family_names = code_points(
      "김이박최정강조윤장임한오서신권황안송류전홍고문양손배백허유남심노하곽성차주우구민진나지엄채원"
      "천방공현함변염여추도소석선설마길연위표명기반라왕금옥육인맹제모탁국어은편용예경봉사부가");
  std::set<std::string> given;
  for (const std::string& name : names) {
    // Looks up the first syllable alone, so 남궁 passes through 남.
    EXPECT_NE(family_names.find(code_points(name)[0]), std::u32string::npos) << name;
    given.insert(given_name(name));
  }
  EXPECT_EQ(given.size(), 30u);

  std::vector<std::string> texts;
  for (const Pool& pool : pools()) texts.insert(texts.end(), pool.lines.begin(), pool.lines.end());
  texts.insert(texts.end(), kClassRoles.begin(), kClassRoles.end());
  texts.insert(texts.end(), kCareers.begin(), kCareers.end());
  for (const SeedClass& seed_class : seed_classes()) {
    texts.emplace_back(seed_class.name);
    texts.insert(texts.end(), seed_class.activity_names.begin(), seed_class.activity_names.end());
  }
  texts.emplace_back(class_duty_line(""));
  texts.emplace_back("친구의 이야기를 끝까지 듣고");
  texts.emplace_back(kTrialTeacherName);
  texts.emplace_back(kTrialSchoolName);
  texts.emplace_back(kTrialMarkerText);
  texts.emplace_back(kSeedMarkerText);
  for (const std::string& text : texts) {
    for (const std::string& name : given) {
      // This is a plain substring search, so a given name also counts when it appears by chance
      // inside a longer word or across two.
      EXPECT_EQ(text.find(name), std::string::npos) << name << " in " << text;
    }
  }
}

TEST(SeedDataTest, NoPoolSentenceMarksAnErrorWithTheTrialsSettings) {
  testing::CommandHarness harness;
  storage::Settings settings = harness.store().settings_snapshot();
  settings.profile = {std::string(kTrialTeacherName), std::string(kTrialSchoolName),
                      kTrialSchoolYear, kTrialSemester};
  // The lint worker is handed the store, not these settings, so the profile has to be saved before
  // the loop.
  ASSERT_TRUE(domain::save_settings(harness.store(), settings));
  const std::vector<std::pair<std::string, std::string>> sections{
      {"B", "behavior"},       {"A", "autonomy"}, {"C", "career"},
      {"S", "subject_detail"}, {"K", "club"},     {"X", "club"}};
  const std::vector<Pool> all = pools();
  for (std::size_t p = 0; p < all.size(); ++p) {
    for (std::string_view line : all[p].lines) {
      const std::string text = career_line(line, "데이터 분석가");
      const lint::LintResult result =
          domain::draft_lint_worker(harness.store(), text, sections[p].second, std::nullopt);
      // Counts errors alone; issues of a lower grade do not fail a sentence.
      EXPECT_EQ(result.errors, 0u)
          << text << " " << (result.issues.empty() ? "" : result.issues[0].rule_id);
    }
  }
}

}  // namespace
}  // namespace mireudam::trial
