/*
 * Builds the name-hiding table that fits a compaction's target and uses it in both directions. The
 * table is built first and travels in one MemoryMasking: preparing a line or rule may change it,
 * since aliases the teacher typed are recorded there, while restoring takes it as const. Every
 * request text therefore has to be prepared before the answer is read. The readers turn the AI's
 * JSON into a bounded summary and rule list, and can collect the names of other students on the
 * way.
 */
#include "chat/memory/internal/memory_masking.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "chat/memory/internal/memory_texts.h"
#include "deid/alias_labels.h"
#include "deid/arg_text.h"
#include "deid/class_masking.h"
#include "deid/request_masking.h"
#include "domain/mask_context.h"
#include "text/utf8.h"

namespace mireudam::chat {
namespace {

constexpr std::size_t kMaxSummaryChars = 1200;
constexpr std::size_t kMaxAnsweredRules = 12;

ai::AiError record_missing(std::string_view what) {
  return ai::plain_ai_error(
      ai::AiErrorCode::kUnknown,
      std::string(what) + "을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
}

// The typed alias mentions of `text` rewritten so they read as no label, and kept as typed.
std::string canonical_text(deid::AliasTable& table, std::string_view text) {
  deid::CanonicalAliases canonical = deid::canonicalize_aliases(text);
  table.add_typed_aliases(canonical.labels);
  return std::move(canonical.text);
}

// Trimmed, restored and trimmed again.
std::string restored_trimmed(const MemoryMasking& masking, std::string_view text,
                             std::vector<std::string>* other_students) {
  // Trimming before the restore does not settle the edges of the restored text, hence the second
  // trim.
  const std::string restored =
      restore_memory_text(masking, text::trim_white_space(text), other_students);
  return std::string(text::trim_white_space(restored));
}

}  // namespace

Result<MemoryMasking, ai::AiError> memory_masking_table(const storage::RecordStoreRead& records,
                                                        const storage::ChatTarget& target) {
  MemoryMasking masking;
  switch (target.kind) {
    case storage::ChatTargetKind::kRoom: {
      std::optional<storage::Class> the_class;
      if (target.class_id) the_class = records.get_class(*target.class_id);
      // A target without a class id and an id whose class is gone end in the same failure.
      if (!the_class) return fail(record_missing("반"));
      deid::ClassMaskTerms terms = domain::class_masking_table(records, *the_class);
      // The name forms have to be read here, because the next step moves the terms into the table.
      masking.name_terms = deid::class_name_terms(terms);
      masking.aliases.emplace(deid::build_alias_table(std::move(terms)));
      masking.masks_request = true;
      break;
    }
    case storage::ChatTargetKind::kStudent: {
      const std::optional<storage::Student> student = records.get_student(target.student_id);
      if (!student) return fail(record_missing("학생"));
      deid::StudentMaskTerms terms = domain::build_student_mask_context(records, *student);
      masking.name_terms = deid::student_name_terms(terms);
      // The ids are copied out first: the terms are moved in the same call that takes the order.
      std::vector<std::string> order = terms.classmate_ids;
      masking.aliases.emplace(deid::work_mode_alias_table(std::move(terms), std::move(order)));
      masking.masks_request = true;
      masking.has_own_student = true;
      break;
    }
    case storage::ChatTargetKind::kGeneral: {
      deid::ClassMaskTerms terms = domain::students_masking_table(records);
      // Has to be set before the name forms and the table are derived from these terms.
      terms.mask_others_given_names = true;
      masking.name_terms = deid::class_name_terms(terms);
      masking.aliases.emplace(deid::build_alias_table(std::move(terms)));
      masking.masks_request = true;
      masking.masks_each_line = true;
      break;
    }
  }
  return masking;
}

std::string prepare_memory_line(MemoryMasking& masking, const std::string& text, bool marked) {
  if (masking.masks_each_line) {
    auto masked = masking.aliases->mask_text_with_aliases(text);
    // A hidden line leaves masked_line as it was, since none of its text reaches the summary.
    if (!masked) return std::string(kHiddenLine);
    if (marked) masking.masked_line = true;
    return std::move(masked->text);
  }
  // Room and student lines leave here with their names still readable; they rely on the later
  // masking of the whole request.
  return canonical_text(*masking.aliases, text);
}

std::string prepare_memory_rule(MemoryMasking& masking, const std::string& rule) {
  // Also guards the dereference below: the table builder sets masks_request together with the
  // table.
  if (!masking.masks_request) return rule;
  return canonical_text(*masking.aliases, rule);
}

std::string restore_memory_text(const MemoryMasking& masking, std::string_view text,
                                std::vector<std::string>* other_students) {
  if (!masking.aliases) return std::string(text);
  deid::UnmaskResult restored = masking.aliases->unmask_chat_text(text);
  if (other_students != nullptr && masking.has_own_student) {
    // Names keep the order in which they were first seen. Passing one vector to both the summary
    // and the rules reader lists a name found in both once.
    for (std::string& name : restored.other_students) {
      if (std::find(other_students->begin(), other_students->end(), name) ==
          other_students->end()) {
        other_students->push_back(std::move(name));
      }
    }
  }
  return std::move(restored.text);
}

std::string read_memory_summary(const nlohmann::json& answer, const MemoryMasking& masking,
                                std::vector<std::string>* other_students) {
  // An unusable answer gives an empty summary here, whereas the rules reader falls back to the
  // current rules.
  if (!answer.is_object()) return std::string();
  const auto found = answer.find("summary");
  const std::string text = deid::arg_as_text(found == answer.end() ? nullptr : &*found);
  const std::string restored = restored_trimmed(masking, text, other_students);
  // Cut after restoring, so the limit counts the real names and not the labels that stood for
  // them.
  return std::string(text::truncate_chars(restored, kMaxSummaryChars));
}

std::vector<std::string> read_memory_rules(const nlohmann::json& answer,
                                           const MemoryMasking& masking,
                                           const std::vector<std::string>& current,
                                           std::vector<std::string>* other_students) {
  if (!answer.is_object()) return current;
  const auto found = answer.find("rules");
  // An empty array passes this check and clears the rules; a missing or mistyped one keeps them.
  if (found == answer.end() || !found->is_array()) return current;
  std::vector<std::string> rules;
  for (const nlohmann::json& item : *found) {
    // Counts kept rules, not array entries: with 3 blank entries ahead of 14 good ones, the first
    // 12 good ones are kept.
    if (rules.size() == kMaxAnsweredRules) break;
    std::string rule =
        clean_answered_rule(restored_trimmed(masking, deid::arg_as_text(&item), other_students));
    if (!rule.empty()) rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace mireudam::chat
