// MaskSource and MaskTable: what one masking call masks, and the compiled form of it.
//
// A MaskSource names the persons whose names are masked (in the caller's order, which decides
// ties), their preset alias labels and given-name flags, the teacher's names, the extra terms,
// the student codes, the school name and the first alias label to give. build_mask_table turns it
// and the call's texts into a MaskTable: the index maps, the term matchers and the replacement
// state, with persons already given labels in order of their first mention. A MaskTable lives
// for one masking call on one thread and is never shared; only its MaskTerms are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deid/literal_scan.h"
#include "deid/mask_error.h"
#include "deid/name_matcher.h"
#include "deid/person_term.h"
#include "deid/replacement_state.h"
#include "util/result.h"

namespace mireudam::deid {

// Where the texts of a call come from. Recognised text (OCR of a photo or a scanned page) misreads
// letters, so a surname one vowel or one final consonant off is taken for the student whose given
// name follows it; in typed text only when no other person has that given name.
enum class TextOrigin { kTyped, kRecognized };

struct MaskSource {
  std::optional<std::size_t> target;                       // the request's own student, if any
  std::vector<const PersonTerm*> persons;                  // never null; kept alive by the caller
  std::vector<std::optional<std::string>> preset_aliases;  // per person; missing entries: none
  std::vector<bool> given_name_persons;                    // per person; missing entries: false
  // Per person: the label of its given name written alone, when the caller fixes one (a run's
  // aliases); missing entries: the person's own preset label, or one given by first mention.
  std::vector<std::optional<std::string>> preset_given_aliases;
  std::vector<std::string> teacher_names;
  std::vector<std::string> extra_terms;
  std::vector<std::string> student_codes;
  std::size_t first_label_index = 0;
  std::optional<std::string> school_name;
  TextOrigin origin = TextOrigin::kTyped;
};

struct GivenNameEntry {
  std::optional<std::size_t> person;  // none: shared by several non-target persons ("[이름]")
  std::string text;                   // the given name of the group's first person
  std::vector<std::size_t> members;   // the flagged persons with this given name, in order
  bool unique = false;                // no other person of the source has this given name
};

struct ExtraTermEntry {
  std::uint32_t number = 0;  // N of "[기타N]"
  std::string term;          // trimmed and normalised
};

// The lists of a table's literal search (LiteralTerm::group).
enum MaskGroup : std::uint32_t {
  kFullNameGroup,
  kGivenNameGroup,
  kSchoolGroup,
  kSchoolPartGroup,
  kTeacherGroup,
  kTeacherGivenNameGroup,
  kStudentCodeGroup,
  kExtraTermGroup,
};

// The part of a table that the texts do not change: names, indexes and matchers. Built once per
// roster and shared, read-only, by the tables of every call masking with that roster.
struct MaskTerms {
  std::vector<std::string> full_names;  // per person: name trimmed, then normalised
  std::unordered_map<std::string, std::size_t> full_name_index;      // folded form -> person
  std::unordered_map<std::string, GivenNameEntry> given_name_index;  // folded given name
  std::unordered_map<std::string, ExtraTermEntry> extra_term_index;  // lower-cased term
  // Per person: the folded surnames of its name forms (「선우진」 has 「선」 and 「선우」).
  std::vector<std::vector<std::string>> surnames;
  // Folded surname -> how many persons have it.
  std::unordered_map<std::string, std::size_t> surname_count;
  std::size_t longest_surname = 0;  // in bytes, among the keys of surname_count
  TextOrigin origin = TextOrigin::kTyped;
  std::optional<NameMatcher> full_name_matcher;
  std::optional<NameMatcher> given_name_matcher;
  std::optional<NameMatcher> school_matcher;
  std::optional<NameMatcher> school_part_matcher;  // the distinctive part alone
  std::optional<NameMatcher> teacher_matcher;
  std::optional<NameMatcher> teacher_given_name_matcher;  // only before a title
  std::optional<NameMatcher> student_code_matcher;
  std::optional<NameMatcher> extra_term_matcher;
  // Everything the steps other than the name steps look for, in one alternation: a text it finds
  // nothing in gives those steps nothing to do. None: the steps always run.
  std::optional<NameMatcher> other_steps_probe;
  // The terms of the eight matchers above as one literal search over the folded text, which the
  // steps use in their place; none when the search could not be built (the matchers serve then).
  std::optional<LiteralSet> literal_terms;
};

struct MaskTable {
  // Fixed after the build, shared with the other tables of the same source
  std::shared_ptr<const MaskTerms> terms;
  // Changes while texts are masked
  ReplacementState state;
  // While set, a person without a label is masked with a stand-in placeholder (see
  // deferred_alias_person) and gets its label later, in the order of first mention.
  bool defer_aliases = false;
  // Per person: the label came with the source (the request's own student, a class's numbers, a
  // run's fixed aliases) and no label of its given name did. Such a person's given name is
  // masked with that same label.
  std::vector<bool> preset_label;
};

// The key under which ReplacementState::aliases holds the label of a person's given name written
// alone. A person without a preset label gets a label of its own for those mentions, so that an
// answer's 「학생C 축제」 comes back as the 「가을 축제」 that was written, never upgraded to the
// full name that another text of the same request held under the person's own label.
inline constexpr std::size_t kGivenNameLabelBase = std::size_t{1} << 40;
inline constexpr std::size_t given_name_label_key(std::size_t person) {
  return kGivenNameLabelBase + person;
}

// The stand-in placeholder of a person whose label is deferred; it cannot equal a label or any
// other placeholder text.
std::string deferred_alias(std::size_t person);
// The person a stand-in placeholder names; none for any other text.
std::optional<std::size_t> deferred_alias_person(std::string_view placeholder);

// Builds the table for `texts`. Fails with the rule error of a term list that cannot be compiled
// ("이름 가리기 규칙(N개 항목)을 만들 수 없어 보내지 않았습니다.") or of placeholders beyond the
// token range; no table is given then.
Result<MaskTable, MaskError> build_mask_table(const MaskSource& source,
                                              const std::vector<std::string>& texts);

namespace detail {
// The same table without the trial masking that orders the labels, for `normalized` texts
// (normalize_for_masking's output): persons keep only their preset labels, and the school's row
// is registered. mask_texts gives the other labels once the texts are masked.
Result<MaskTable, MaskError> build_unordered_mask_table(const MaskSource& source,
                                                        const std::vector<std::string>& normalized);
}  // namespace detail

}  // namespace mireudam::deid
