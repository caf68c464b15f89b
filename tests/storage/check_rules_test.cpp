/*
 * Pins the rule set built into the program to exact values, checks that a year without its own
 * rules gets the nearest year's, and feeds the parser altered JSON to see what it accepts and
 * refuses. The expected values are typed in by hand, so an edit to the built-in JSON has to be
 * matched here. Nearly all parser inputs start from the real built-in text with a small change,
 * which ties a refusal to that change.
 */
#include "storage/check_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "storage/builtin_catalogs.h"
#include "storage/catalog_years.h"
#include "storage/embedded_tree.h"

namespace mireudam::storage {
namespace {

const CheckRules& builtin_2026() {
  // Copied once on first use and kept until exit, so the references handed out stay valid; at()
  // throws if 2026 is absent.
  static const CheckRules rules = builtin_check_rules().at(2026);
  return rules;
}

TEST(CheckRulesTest, BuiltInRulesReadWithEveryValue) {
  const CheckRules& r = builtin_2026();
  EXPECT_EQ(r.schema_version, 1u);
  EXPECT_EQ(r.school_year, 2026u);
  EXPECT_TRUE(r.note.has_value());
  EXPECT_EQ(r.thresholds, (CheckThresholds{8, 0.6, 60, 2}));
  const AiTellRules& ai = r.ai_tell;
  EXPECT_EQ(ai.warn_at, 40u);
  EXPECT_EQ(ai.weights, (AiTellWeights{20, 20, 15, 15, 20, 10}));
  // 20 + 20 + 15 + 15 + 20 + 10 = 100: a weight can change only if another makes up for it.
  EXPECT_EQ(ai.weights.adjective + ai.weights.cliche + ai.weights.competency +
                ai.weights.speculation + ai.weights.vague + ai.weights.uniform,
            100u);
  EXPECT_EQ(ai.adjectives_per_500, 3.0);
  EXPECT_EQ(ai.adjective_min_chars, 500u);
  EXPECT_EQ(ai.cliches_max, 2u);
  EXPECT_EQ(ai.vague_share, 0.5);
  EXPECT_EQ(ai.uniform_cv, 0.12);
  EXPECT_EQ(ai.uniform_min_sentences, 4u);
  EXPECT_EQ(r.report, (ReportRules{8, 3, 30, 15, 10, 0.8, 5, 0.15}));

  struct List {
    const char* name;
    const std::vector<std::string>& items;
    std::size_t size;
    const char* first;
    const char* last;
  };
  const List kLists[] = {
      {"suffixes", r.suffixes, 93, "하였으며", "던"},
      {"generic", r.generic, 334, "학생", "억지로"},
      {"latinAllow", r.latin_allow, 13, "ai", "app"},
      {"dateWords", r.date_words, 14, "학기초", "아침"},
      {"adjectives", ai.adjectives, 12, "탁월", "깊이있는"},
      {"cliches", ai.cliches, 5, "통해 [^\\n]*(함양|기름|기르|길러|길렀|키움|키우|키워|키웠)",
       "뿐만 아니라"},
      {"competency", ai.competency, 4, "역량", "능력이 (매우 )?(뛰어남|우수함|탁월함)"},
      {"speculation", ai.speculation, 4, "기대(됨|되|가 됨|가 큼|를 모음)", "(성장|발전)할 것"},
      {"labels", r.trait_label_only.labels, 40, "배려", "겸손"},
      {"endings", r.trait_label_only.endings, 4, "보임", "나타남"},
  };
  for (const auto& list : kLists) {
    SCOPED_TRACE(list.name);
    // Has to stop the test on a mismatch, because front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(list.items.size(), list.size);
    EXPECT_EQ(list.items.front(), list.first);
    EXPECT_EQ(list.items.back(), list.last);
  }
  // A set drops repeats, so 334 here, equal to the list's size, proves that no entry occurs twice.
  EXPECT_EQ(std::set<std::string>(r.generic.begin(), r.generic.end()).size(), 334u);
  // The spaced spelling sits just before the unspaced one that ends the list; both have to stay.
  EXPECT_EQ(ai.adjectives[10], "깊이 있는");
}

TEST(CheckRulesTest, TheFallbackIsTheBuiltInRulesOfTheNearestYear) {
  // One year before 2026, the year itself and one well after it all lead to the 2026 rules.
  for (SchoolYear year : {2025u, 2026u, 2030u}) {
    SCOPED_TRACE(year);
    EXPECT_EQ(*builtin_check_rules_for_year(year), builtin_2026());
  }
  EXPECT_EQ(builtin_check_rules_for_year(2026), builtin_check_rules_for_year(2027));  // shared
}

// The built-in file with one change made to its parsed value.
std::string builtin_with(const std::function<void(nlohmann::json&)>& change) {
  // Parsed afresh on every call, so one case's change can't leak into the next.
  nlohmann::json value = nlohmann::json::parse(embedded_file("checks-2026.json")->contents());
  change(value);
  return value.dump();
}

TEST(CheckRulesTest, ReadingTakesNumbersAndRefusesWhatDoesNotFit) {
  const auto whole = parse_check_rules(builtin_with([](nlohmann::json& v) {
    // A whole number is accepted for a fractional field and read as 1.0. The other edits show that
    // note may be absent, an unknown key is ignored and an empty list is valid.
    v["thresholds"]["similar"] = 1;
    v.erase("note");
    v["report"]["extra"] = {{"any", "thing"}};
    v["generic"] = nlohmann::json::array();
  }));
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->thresholds.similar, 1.0);
  EXPECT_FALSE(whole->note);
  EXPECT_TRUE(whole->generic.empty());

  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Count fields refuse even 2.0, and 4294967296 is 2^32, one more than a u32 holds. The repeated
  // key is written as raw text because a parsed JSON object can't hold the same key twice.
  const Case kCases[] = {
      {"lowIndividuality with a fraction",
       builtin_with([](auto& v) { v["thresholds"]["lowIndividuality"] = 60.5; }),
       "invalid type: floating point `60.5`, expected u32"},
      {"keywordsNeeded with a fraction",
       builtin_with([](auto& v) { v["thresholds"]["keywordsNeeded"] = 2.0; }),
       "invalid type: floating point `2.0`, expected u64"},
      {"negative keywordsNeeded",
       builtin_with([](auto& v) { v["thresholds"]["keywordsNeeded"] = -1; }),
       "invalid value: integer `-1`"},
      {"negative duplicateMinChars",
       builtin_with([](auto& v) { v["thresholds"]["duplicateMinChars"] = -1; }),
       "invalid value: integer `-1`"},
      {"schoolYear too large", builtin_with([](auto& v) { v["schoolYear"] = 4294967296ULL; }),
       "expected u32"},
      {"report without bottom", builtin_with([](auto& v) { v["report"].erase("bottom"); }),
       "missing field `bottom`"},
      {"weights without uniform",
       builtin_with([](auto& v) { v["aiTell"]["weights"].erase("uniform"); }),
       "missing field `uniform`"},
      {"no traitLabelOnly", builtin_with([](auto& v) { v.erase("traitLabelOnly"); }),
       "missing field `traitLabelOnly`"},
      {"generic null", builtin_with([](auto& v) { v["generic"] = nullptr; }),
       "invalid type: null, expected a sequence"},
      {"similar as text", builtin_with([](auto& v) { v["thresholds"]["similar"] = "0.6"; }),
       "expected f64"},
      {"key given twice", R"({"schemaVersion":1,"schemaVersion":1})",
       "duplicate field `schemaVersion`"},
      {"text after the object", builtin_with([](auto&) {}) + "\n}", "trailing characters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_check_rules(c.text);
    ASSERT_FALSE(read);
    // Matches a part of the message, so wording around it may differ.
    EXPECT_NE(read.error().message.find(c.message), std::string::npos) << read.error().text();
    EXPECT_TRUE(read.error().has_position());
  }
}

}  // namespace
}  // namespace mireudam::storage
