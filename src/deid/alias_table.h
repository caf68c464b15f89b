// AliasTable: the aliases of one agent run or one memory compaction. Every person of the data
// folder gets one alias, fixed by the run's masking terms alone, so every text sent in the run
// names the same student the same way; the table gathers every replacement of the run, remembers
// which aliases the AI was actually shown, and restores only those (and the reserved ones) in
// what comes back. Never stored. One run owns it: the masking calls and the reserve/typed calls
// change it and need exclusive access; the const calls may run concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "deid/mask_error.h"
#include "deid/mask_terms.h"
#include "deid/replacement.h"
#include "deid/restore.h"
#include "util/result.h"

namespace mireudam::deid {

// The student form: a conversation's own student and the order in which the others get letters.
struct StudentAliasSource {
  StudentMaskTerms terms;
  // Student ids that get "학생B", "학생C", ... in this order (the classmates, the student itself
  // left out); ids no person has are passed over, and everyone else follows in person order.
  std::vector<std::string> alias_order_ids;
};

// A class form (the class's students get number aliases, every other student a letter label
// from "학생A") or a student form ("학생A" for the student).
using AliasSource = std::variant<ClassMaskTerms, StudentAliasSource>;

struct AliasRosterEntry {
  std::string id;
  std::string alias;

  bool operator==(const AliasRosterEntry&) const = default;
};

struct ChatMaskedTexts {
  std::vector<std::string> texts;  // one per input text, in order
  std::uint64_t count = 0;         // replacements made
};

struct ChatMaskedText {
  std::string text;
  std::uint64_t count = 0;
};

class AliasTable {
 public:
  // Takes the source over and registers the zero-count row of every person (build_alias_table).
  explicit AliasTable(AliasSource source);

  // Masks the texts with the run's aliases and records the name aliases that occur in them at a
  // boundary as shown to the AI. On failure gives the MaskError and changes nothing.
  Result<ChatMaskedTexts, MaskError> mask_texts_for_chat(const std::vector<std::string>& texts);
  // The same for one text; the rule error "빈 입력" when no text came back.
  Result<ChatMaskedText, MaskError> mask_text_for_chat(const std::string& text);
  // A text that the teacher wrote: the alias labels typed in it are rewritten so they are no
  // labels (and remembered as typed, even when the masking then fails), then it is masked; the
  // aliases in it do not count as shown.
  Result<ChatMaskedText, MaskError> mask_text_with_aliases(const std::string& text);

  // The answer restored from the rows whose alias the AI was shown or that are reserved. A
  // label the teacher typed that collides with a shown, unreserved alias makes that alias
  // ambiguous: it stays as written, with a warning. Never fails.
  UnmaskResult unmask_chat_text(std::string_view answer) const;

  // The alias of any person of the run, other students included; none for an unknown id.
  std::optional<std::string> alias_of_student(std::string_view student_id) const;
  // The student that a tool argument names: an exact alias, or in the class form also a class
  // number ("7", "07번", "학생 7", "7-2"; in a subject class only "학생N" forms). None otherwise.
  std::optional<std::string> student_of_reference(std::string_view reference) const;
  // (person id, alias) for every person, in person order.
  const std::vector<AliasRosterEntry>& alias_roster() const { return roster_; }

  // Aliases restored even when they never occurred in a masked text (the run's own student, the
  // roster the AI was given).
  void reserve_alias(std::string alias) { reserved_aliases_.insert(std::move(alias)); }
  // Labels the teacher typed, when the caller rewrites a text itself with canonicalize_aliases.
  void add_typed_aliases(const std::vector<std::string>& labels);

  const AliasSource& source() const { return source_; }
  const std::vector<Replacement>& rows() const { return rows_; }
  const std::set<std::string>& sent_aliases() const { return sent_aliases_; }
  const std::set<std::string>& reserved_aliases() const { return reserved_aliases_; }
  const std::set<std::string>& typed_aliases() const { return typed_aliases_; }

 private:
  // Masks `texts` with the aliases of the run and merges the rows; changes nothing on failure.
  Result<ChatMaskedTexts, MaskError> mask_with_alias_table(const std::vector<std::string>& texts);
  void merge_replacement_rows(const std::vector<Replacement>& returned);
  std::vector<Replacement> restorable_rows() const;

  // Fixed after construction
  AliasSource source_;
  std::vector<AliasRosterEntry> roster_;
  // Per person: the label of its given name written alone (see given_name_label_key).
  std::vector<std::optional<std::string>> given_aliases_;
  std::size_t class_student_count_ = 0;  // class form: the first pairs of the roster
  // Only grow
  std::vector<Replacement> rows_;
  std::unordered_map<std::string, std::size_t> row_index_;
  std::set<std::string> sent_aliases_;
  std::set<std::string> reserved_aliases_;
  std::set<std::string> typed_aliases_;
};

// A new table for the run, every person registered with its alias. Never fails: a failed first
// masking is logged and the table is given all the same.
AliasTable build_alias_table(AliasSource source);
// The table of a work-mode run about one student, with "학생A" reserved.
AliasTable work_mode_alias_table(StudentMaskTerms terms, std::vector<std::string> alias_order_ids);

// The aliases of the student form in person order: the student "학생A", then "학생B", ... for
// the persons of `alias_order_ids` in that order, then for the rest in person order.
std::vector<std::string> student_alias_list(const StudentAliasSource& source);

}  // namespace mireudam::deid
