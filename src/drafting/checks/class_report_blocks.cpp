/*
 * Holds the helper blocks around the class report: JSON forms for its trait orders, past reuse and
 * thresholds, and the phrase and term lists drawn from classmates' texts. The functions share no
 * state and only read their arguments; the phrase list leans on the rules' generic words and
 * suffixes to decide which rare phrases to keep.
 */
#include "drafting/checks/internal/class_report_blocks.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "drafting/checks/internal/korean_words.h"
#include "text/text_compare.h"
#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

// Lifts a student's own phrase above the others' by weight: one met 3 times weighs 1003, more than
// another's met 1002 times.
constexpr std::uint64_t kOwnPhraseBonus = 1000;

// Holds large values at the 32-bit maximum; a bare cast would turn 4294967296 into 0.
std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::string_view past_reuse_kind_name(PastReuseKind kind) {
  switch (kind) {
    case PastReuseKind::kOtherYear:
      return "other_year";
    case PastReuseKind::kOtherSection:
      return "other_section";
    case PastReuseKind::kSameName:
      return "same_name";
  }
  return "";
}

// Each word must be generic as written or once its suffix is stripped; a single other word settles
// it as false.
bool only_stop_words(const std::string& phrase, const storage::CheckRules& rules) {
  const std::vector<std::string>& generic = rules.generic;
  auto is_generic = [&generic](std::string_view word) {
    return std::find(generic.begin(), generic.end(), word) != generic.end();
  };
  // Without generic words nothing can count as a stop word, and this also keeps a phrase that
  // splits into no words from passing the loop.
  if (generic.empty()) return false;
  for (const std::string& word : text::split_words(phrase)) {
    if (!is_generic(word) && !is_generic(strip_suffix(word, rules.suffixes))) return false;
  }
  return true;
}

}  // namespace

nlohmann::ordered_json trait_orders_json(const std::vector<TraitOrderRow>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const TraitOrderRow& row : rows) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["order"] = row.order;
    item["students"] = row.students;
    item["studentIds"] = row.student_ids;
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json past_reuse_json(const std::vector<PastReuseRow>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const PastReuseRow& row : rows) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["studentId"] = row.student_id;
    item["no"] = row.no;
    item["kind"] = past_reuse_kind_name(row.kind);
    item["sectionKey"] = row.section_key;
    item["schoolYear"] = row.school_year;
    item["score"] = round_two_decimals(row.score);
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json thresholds_json(const storage::CheckRules& rules) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["similar"] = rules.thresholds.similar;
  out["pastReuse"] = rules.report.past_reuse;
  out["meanTarget"] = rules.report.mean_target;
  out["lowIndividuality"] = rules.thresholds.low_individuality;
  out["aiTellWarn"] = rules.ai_tell.warn_at;
  // The rule is wider than the JSON field, so a huge minimum is shown capped.
  out["phraseMinChars"] = saturate(rules.report.phrase_min_chars);
  out["phraseMinStudents"] = saturate(rules.report.phrase_min_students);
  return out;
}

std::vector<PhraseEntry> class_phrase_entries(
    const std::unordered_map<std::string, PhraseTally>& tally, const storage::CheckRules& rules) {
  std::vector<PhraseEntry> entries;
  // The map's walk order is unspecified, so each entry carries its `order` from the tally for
  // callers that need a stable sequence.
  for (const auto& [phrase, entry] : tally) {
    // A phrase that is not the student's own and was met once is dropped, unless it consists of
    // stop words.
    if (entry.own || entry.count >= 2) {
      entries.push_back({phrase, entry.count + (entry.own ? kOwnPhraseBonus : 0), entry.order});
    } else if (only_stop_words(phrase, rules)) {
      entries.push_back({phrase, entry.count, entry.order});
    }
  }
  return entries;
}

std::vector<std::string> multi_char_terms(const std::vector<PeerText>& classmates,
                                          const std::vector<std::string>* extra) {
  std::vector<std::string> terms;
  for (const PeerText& peer : classmates) {
    for (const std::string& token : peer.tokens) {
      // Counts characters, not bytes: one Hangul syllable takes three bytes in UTF-8 but is left
      // out as a single character. Repeated terms are kept.
      if (text::count_chars(token) >= 2) terms.push_back(token);
    }
  }
  // `extra` may be null, which adds nothing.
  if (extra) {
    for (const std::string& text : *extra) {
      if (text::count_chars(text) >= 2) terms.push_back(text);
    }
  }
  return terms;
}

}  // namespace mireudam::ai::checks
