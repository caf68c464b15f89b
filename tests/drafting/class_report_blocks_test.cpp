/*
 * Feeds hand-built input to single steps of the class report: the filter for phrase tallies, the
 * list of longer terms and the functions that write its JSON blocks. No whole report is computed,
 * so each expected value follows from the rows beside it. The blocks are mostly compared as
 * compact text, which pins key order and number format along with the values.
 */
#include "drafting/checks/internal/class_report_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/json_write.h"
#include "storage/catalog_years.h"

namespace mireudam::ai::checks {
namespace {

// The static pointer loads the rules once and keeps them alive, so the returned reference stays
// valid for the whole run.
const storage::CheckRules& builtin() {
  static const auto rules = storage::builtin_check_rules_for_year(2026);
  return *rules;
}

// An unordered map gives its entries in no fixed order. Sorting by the order field, which differs
// for each phrase in these tests, makes the result comparable.
std::vector<PhraseEntry> sorted_entries(const std::unordered_map<std::string, PhraseTally>& tally,
                                        const storage::CheckRules& rules) {
  auto entries = class_phrase_entries(tally, rules);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.order < b.order; });
  return entries;
}

TEST(ClassReportBlocksTest, PhraseEntries) {
  // A set flag adds 1000 to the count, so {true, 3} becomes 1003. An entry stays if it has the
  // flag or a count of 2. A count of 1 without the flag passes only when no word falls outside the
  // stop words, which also holds for "…" as it has no words; a count of 0 without the flag drops
  // out.
  const std::unordered_map<std::string, PhraseTally> tally = {
      {"로봇 대회 준비", {true, 0, 1}},
      {"로봇 대회 발표", {true, 3, 2}},
      {"로봇 대회 설명", {false, 2, 3}},
      {"학급 활동에 참여", {false, 1, 4}},  // stop words, one after its suffix is removed
      {"학급 로봇에 참여", {false, 1, 5}},  // one word is not a stop word
      {"…", {false, 1, 6}},                 // no words at all
      {"로봇 대회", {false, 0, 7}},
  };
  EXPECT_EQ(sorted_entries(tally, builtin()), (std::vector<PhraseEntry>{{"로봇 대회 준비", 1000, 1},
                                                                        {"로봇 대회 발표", 1003, 2},
                                                                        {"로봇 대회 설명", 2, 3},
                                                                        {"학급 활동에 참여", 1, 4},
                                                                        {"…", 1, 6}}));
  // With an empty stop word list nothing passes by its words, not even "…". That leaves the three
  // entries that pass by flag or count.
  storage::CheckRules no_stop_words = builtin();
  no_stop_words.generic.clear();
  EXPECT_EQ(sorted_entries(tally, no_stop_words).size(), 3u);
}

// Length is counted in characters, not bytes: "가" takes three bytes in UTF-8 but is one character
// and drops out. Terms come classmate by classmate, then from the extra list, and a term in both
// appears again. A null extra list just adds nothing.
TEST(ClassReportBlocksTest, MultiCharTermsKeepOrderAndRepeats) {
  std::vector<PeerText> classmates(3);
  classmates[0].tokens = {"로봇", "a", "가", "로봇"};
  classmates[1].tokens = {"1", "b"};
  classmates[2].tokens = {"ppt"};
  const std::vector<std::string> extra = {"x", "발표회", "로봇"};
  EXPECT_EQ(multi_char_terms(classmates, &extra),
            (std::vector<std::string>{"로봇", "로봇", "ppt", "발표회", "로봇"}));
  EXPECT_EQ(multi_char_terms(classmates, nullptr),
            (std::vector<std::string>{"로봇", "로봇", "ppt"}));
}

TEST(ClassReportBlocksTest, BlocksInTheirKeyOrder) {
  EXPECT_EQ(json::to_compact_text(thresholds_json(builtin())),
            R"({"similar":0.6,"pastReuse":0.8,"meanTarget":0.15,"lowIndividuality":60,)"
            R"("aiTellWarn":40,"phraseMinChars":8,"phraseMinStudents":3})");
  storage::CheckRules big = builtin();
  big.report.phrase_min_chars = std::numeric_limits<std::uint64_t>::max();
  // The 64-bit maximum is written as 4294967295, the largest 32-bit value.
  EXPECT_EQ(thresholds_json(big)["phraseMinChars"], 4294967295u);

  // The two arrays run in parallel: number 3 belongs to s3 and number 12 to s12.
  EXPECT_EQ(json::to_compact_text(trait_orders_json({{"배려>책임", {3, 12}, {"s3", "s12"}}})),
            R"([{"order":"배려>책임","students":[3,12],"studentIds":["s3","s12"]}])");
  // Scores are rounded to two decimals, so 0.8051 becomes 0.81, and a whole score keeps its
  // fraction as 1.0.
  EXPECT_EQ(json::to_compact_text(
                past_reuse_json({{"s1", 1, PastReuseKind::kOtherSection, "career", 2026, 0.8051},
                                 {"s2", 2, PastReuseKind::kSameName, "behavior", 2025, 1}})),
            R"([{"studentId":"s1","no":1,"kind":"other_section","sectionKey":"career",)"
            R"("schoolYear":2026,"score":0.81},{"studentId":"s2","no":2,"kind":"same_name",)"
            R"("sectionKey":"behavior","schoolYear":2025,"score":1.0}])");
  EXPECT_EQ(json::to_compact_text(past_reuse_json({})), "[]");
}

}  // namespace
}  // namespace mireudam::ai::checks
