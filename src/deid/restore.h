// Restoring an AI answer: the aliases and placeholders that the AI wrote in place of names, in
// the forms models write them ("학생 A", "학생Ａ", "［ 기타 １ ］", "학생07, 08"), are put back
// from the replacement rows of the request, with the particle after each name chosen anew. Personal
// numbers and given names shared by several students stay masked; whatever is not restored stays
// exactly as written and is reported once as a warning. Never fails. Pure apart from the fixed
// patterns, which are built once on first use and shared read-only; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deid/ai_warning.h"
#include "deid/replacement.h"

namespace mireudam::deid {

struct UnmaskResult {
  std::string text;
  std::vector<AiWarning> warnings;          // each distinct case once, in the order first raised
  std::vector<std::string> other_students;  // full names restored for other students, each once
};

// `own_alias` is the label of the student the request is about ("학생A"), whose name is never
// listed among the other students.
UnmaskResult unmask_answer(std::string_view answer, std::span<const Replacement> rows,
                           std::optional<std::string_view> own_alias);

// What the field-by-field restore of a reply shares over the fields of one run.
struct RestoreContext {
  std::span<const Replacement> rows;
  std::vector<AiWarning>& warnings;  // extended: a warning equal in code and message is skipped
  std::vector<std::string> other_students = {};  // full names of other students, each once
};

// The text of one reply field (a string, a number or a truth value written out; anything else is
// empty) restored with the own alias "학생A"; its warnings join the context's, and the other
// students it names join the context's list.
std::string unmask_single_student_reply(const nlohmann::json& value, RestoreContext& context);

// Once a whole reply is read: when its fields named other students, the warning OTHER
// "다른 학생 이름이 들어 있어요: {}. 맞는지 확인해 주세요." (the names joined with ", ") joins the
// context's warnings, as the prepared-draft road shows its list of other students.
void add_other_students_warning(RestoreContext& context);

}  // namespace mireudam::deid
