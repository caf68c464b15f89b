// What the class report and the draft plan take from the draft checks: the report's
// `traitOrders`, `pastReuse` and `thresholds` blocks (a student row's `aiTell` is ai_tell_json),
// and the two filters the draft preparation runs over its phrase tally and classmates' words.
// Plain value types; pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drafting/checks/internal/draft_check.h"
#include "storage/check_rules.h"

namespace mireudam::ai::checks {

struct TraitOrderRow {
  std::string order;                    // a sequence of trait labels
  std::vector<std::uint32_t> students;  // student numbers sharing it
  std::vector<std::string> student_ids;
};

enum class PastReuseKind { kOtherYear, kOtherSection, kSameName };

struct PastReuseRow {
  std::string student_id;
  std::uint32_t no = 0;
  PastReuseKind kind = PastReuseKind::kOtherYear;
  std::string section_key;  // of the similar text
  std::uint32_t school_year = 0;
  double score = 0;  // rounded to two decimals when written
};

// [{order, students, studentIds}].
nlohmann::ordered_json trait_orders_json(const std::vector<TraitOrderRow>& rows);
// [{studentId, no, kind ("other_year", "other_section", "same_name"), sectionKey, schoolYear,
// score}].
nlohmann::ordered_json past_reuse_json(const std::vector<PastReuseRow>& rows);
// {similar, pastReuse, meanTarget, lowIndividuality, aiTellWarn, phraseMinChars,
// phraseMinStudents}; the catalog's 64-bit counts saturate at 4294967295.
nlohmann::ordered_json thresholds_json(const storage::CheckRules& rules);

// One phrase of the draft preparation's tally.
struct PhraseTally {
  bool own = false;         // in the student's own earlier text
  std::uint64_t count = 0;  // classmates' texts using it
  std::uint64_t order = 0;  // when it was first tallied
};

struct PhraseEntry {
  std::string phrase;
  std::uint64_t score = 0;
  std::uint64_t order = 0;

  bool operator==(const PhraseEntry&) const = default;
};

// The tally's entries worth avoiding, in the map's own order (the caller sorts): the student's own
// phrases (score count + 1000) and phrases of two or more classmates (score count), and phrases
// made only of stop words (a word or its suffix-stripped stem in `generic`; score count).
std::vector<PhraseEntry> class_phrase_entries(
    const std::unordered_map<std::string, PhraseTally>& tally, const storage::CheckRules& rules);

// Each classmate's tokens of two characters or more, classmate by classmate, then the extra texts
// of two characters or more; repeats kept.
std::vector<std::string> multi_char_terms(const std::vector<PeerText>& classmates,
                                          const std::vector<std::string>* extra);

}  // namespace mireudam::ai::checks
