// The class report's findings over one gathered class: sentences shared word for word, the most
// similar sentence of every two students, shared phrases, sentence openings and endings, shared
// trait orders, reuse of earlier texts, each student's local check and the least individual
// students. Every list has a fixed order ending in a key no two rows share, so the same input
// always gives the same report. Pure: reads nothing and writes nothing; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drafting/checks/internal/ai_tell.h"
#include "drafting/checks/internal/class_report_blocks.h"
#include "drafting/checks/internal/class_report_input.h"
#include "lint/lint_engine.h"
#include "storage/check_rules.h"
#include "text/text_compare.h"

namespace mireudam::ai::checks {

struct DuplicateRow {
  std::string sentence;  // as first met
  std::vector<std::uint32_t> students;
  std::vector<std::string> student_ids;
};

struct SimilarPair {
  std::uint32_t a = 0;  // the member with the lower position
  std::uint32_t b = 0;
  std::string a_id;
  std::string b_id;
  double score = 0;  // rounded to two decimals
  std::string sentence_a;
  std::string sentence_b;
};

struct PhraseRow {
  std::string phrase;  // as first met
  std::vector<std::uint32_t> students;
  std::vector<std::string> student_ids;
};

struct TokenRow {
  std::string token;  // as written
  std::uint32_t count = 0;  // sentences, not students
  std::vector<std::uint32_t> students;
  std::vector<std::string> student_ids;
};

struct StudentRow {
  std::string student_id;
  std::uint32_t no = 0;
  std::string name;
  std::uint32_t bytes = 0;
  std::uint32_t sentences = 0;
  std::uint32_t individuality = 0;
  double mean_similarity = 0;
  AiTell ai_tell;
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;  // the check's, plus the student's past-reuse rows
  std::vector<std::uint32_t> generic;
  std::vector<std::uint32_t> trait_label_only;
  bool bottom = false;
};

struct MissingRow {
  std::string student_id;
  std::uint32_t no = 0;
  std::string name;
};

struct ClassReport {
  std::string class_id;
  std::string section_key;
  std::uint32_t limit_bytes = 0;
  std::uint32_t members = 0;
  std::uint32_t written = 0;
  double mean_jaccard = 0;
  std::uint32_t mean_individuality = 0;
  std::vector<DuplicateRow> duplicates;
  std::vector<SimilarPair> similar;
  std::vector<PhraseRow> phrases;
  std::vector<TokenRow> openers;
  std::vector<TokenRow> closers;
  std::vector<TraitOrderRow> trait_orders;
  std::vector<StudentRow> students;
  std::vector<MissingRow> missing;
  std::vector<PastReuseRow> past_reuse;
  std::shared_ptr<const storage::CheckRules> rules;  // the thresholds written
};

// Counts keys while remembering the order in which they were first met; each entry keeps the
// value of its first addition and every position once.
class FirstSeenTally {
 public:
  struct Item {
    std::string key;
    std::string value;
    std::vector<std::size_t> who;  // positions, first met first
    std::uint32_t count = 0;
    std::size_t at = 0;  // rank of first appearance
  };

  void add(const std::string& key, std::size_t position, const std::string& value = {});
  const std::vector<Item>& items() const { return items_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Item> items_;
};

// A member with at least one sentence, its position being its index among such members.
struct WrittenStudent {
  const ReportMember* member = nullptr;
  std::vector<std::string> sentences;
  std::vector<std::vector<std::string>> words;  // of each sentence, as split_words gives them
  // Each sentence folded and as shingles, and the shingles of the whole text: made once and
  // read by the class-wide findings and by every classmate's check.
  std::shared_ptr<const PeerForms> forms;
};

// The `students` numbers and `studentIds` of the positions, in the order given.
void student_refs(const std::vector<WrittenStudent>& written, const std::vector<std::size_t>& who,
                  std::vector<std::uint32_t>& numbers, std::vector<std::string>& ids);

enum class EdgeWord { kFirst, kLast };

// The most common first (last) words of the written students' sentences, as written: by number
// of students, then sentences, then first appearance; at most `maxTokens`.
std::vector<TokenRow> count_edge_tokens(const std::vector<WrittenStudent>& written,
                                        const storage::ReportRules& rules, EdgeWord edge);

// The whole report; never fails. `rules` is required.
ClassReport compute_class_report(const ClassReportInput& input,
                                 std::shared_ptr<const storage::CheckRules> rules,
                                 std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules,
                                 const lint::LintContext& lint_context);

}  // namespace mireudam::ai::checks
