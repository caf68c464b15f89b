/*
 * Holds the JSON reader for a class sent by the page, with two fixed refusal sentences.
 */
#include "domain/class_rules.h"

namespace mireudam::domain {

// Const objects at namespace scope are local to their source by default; the extern declarations
// in the header make these two linkable elsewhere.
const std::string_view kClassNameMissing = "반 이름을 입력해 주세요.";
const std::string_view kNotClassMember = "이 반 학생이 아닙니다.";

const json::StructReader<ClassInput>& describe(std::type_identity<ClassInput>) {
  // Built on the first call and reused; the language guarantees a single build even when threads
  // race here.
  static const auto reader = json::StructReader<ClassInput>("ClassInput")
                                 .optional("id", &ClassInput::id)
                                 .optional("expectedRev", &ClassInput::expected_rev)
                                 .required("name", &ClassInput::name)
                                 .required("kind", &ClassInput::kind)
                                 .required("schoolYear", &ClassInput::school_year)
                                 .required("grade", &ClassInput::grade)
                                 .optional("ban", &ClassInput::ban)
                                 .optional("subject", &ClassInput::subject)
                                 .required("memberIds", &ClassInput::member_ids)
                                 .defaulted("activityNames", &ClassInput::activity_names);
  return reader;
}

}  // namespace mireudam::domain
