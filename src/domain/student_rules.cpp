/*
 * Holds the student rules that need no store: building the key, changing a name while remembering
 * the old one, and cleaning a keyword list. Each function works only on its arguments, so locking
 * and saving are left to the caller. The refusal sentences and the readers for the command
 * arguments are defined here too.
 */
#include "domain/student_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "domain/text_lists.h"
#include "text/utf8.h"

namespace mireudam::domain {

const std::string_view kStudentNameMissing = "학생 이름을 입력해 주세요.";
// The 3 is written into the text and has to match kKeywordsPerSection.
const std::string_view kKeywordCapExceeded =
    "이 학생만의 키워드는 항목마다 3개까지 저장할 수 있습니다.";
const std::string_view kStudentNumbersZero = "학년도·학년·반·번호는 1 이상이어야 합니다.";
const std::string_view kSelfAsPreviousStudent = "자기 자신을 작년 학생으로 연결할 수 없습니다.";
const std::string_view kPreviousStudentMissing = "연결할 작년 학생을 찾을 수 없습니다.";

std::string key_taken_sentence(std::string_view key) {
  return fmt::format("같은 학년도·학년·반·번호({})의 학생이 이미 있습니다.", key);
}

const json::StructReader<StudentInput>& describe(std::type_identity<StudentInput>) {
  static const auto reader = json::StructReader<StudentInput>("StudentInput")
                                 .optional("id", &StudentInput::id)
                                 .optional("expectedRev", &StudentInput::expected_rev)
                                 .required("name", &StudentInput::name)
                                 .required("schoolYear", &StudentInput::school_year)
                                 .required("grade", &StudentInput::grade)
                                 .required("ban", &StudentInput::ban)
                                 .required("no", &StudentInput::no)
                                 .optional("keywords", &StudentInput::keywords)
                                 .optional("previousStudentId", &StudentInput::previous_student_id)
                                 .optional("interview", &StudentInput::interview);
  return reader;
}

const json::StructReader<StudentQuery>& describe(std::type_identity<StudentQuery>) {
  static const auto reader =
      json::StructReader<StudentQuery>("StudentQuery").optional("classId", &StudentQuery::class_id);
  return reader;
}

// The separators keep keys distinct: grade 1, class 13, number 5 and grade 11, class 3, number 5
// would otherwise both end in "1135". Zeros are not refused here.
std::string student_key(std::uint32_t school_year, std::uint32_t grade, std::uint32_t ban,
                        std::uint32_t no) {
  return fmt::format("{}-{}-{}-{}", school_year, grade, ban, no);
}

bool set_student_name(storage::Student& student, std::string new_name) {
  if (new_name == student.name) return false;
  std::string old_name = std::exchange(student.name, std::move(new_name));
  auto& former = student.former_names;
  // The trim serves only the blank test; the old name is kept exactly as it was stored.
  if (!text::trim_white_space(old_name).empty() &&
      std::find(former.begin(), former.end(), old_name) == former.end()) {
    former.push_back(std::move(old_name));
  }
  // Matters when a student returns to an earlier name: with name A and former names [B], a change
  // to B first gives [B, A], then [A]. Without it the current name would also be listed as a
  // former one.
  std::erase(former, student.name);
  return true;
}

Result<std::vector<storage::StudentKeyword>> clean_student_keywords(
    const std::vector<storage::StudentKeyword>& keywords) {
  static constexpr std::string_view kDefaultSection = "behavior";
  std::vector<storage::StudentKeyword> kept;
  std::map<std::string, std::size_t, std::less<>> per_section;
  for (const storage::StudentKeyword& entry : keywords) {
    // Trimming comes first, so the blank and repeat tests below compare cleaned values.
    storage::StudentKeyword keyword{std::string(text::trim_white_space(entry.text)),
                                    trimmed_unless_blank(entry.note_id),
                                    trimmed_unless_blank(entry.section_key)};
    if (keyword.text.empty()) continue;
    const std::string_view section = keyword.section_key ? *keyword.section_key : kDefaultSection;
    // An entry without a section key and one with "behavior" count as the same section. The
    // earlier entry stays, with its own note id, and a missing key is not filled in.
    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const auto& earlier) {
      return earlier.text == keyword.text &&
             (earlier.section_key ? *earlier.section_key : kDefaultSection) == section;
    });
    if (repeated) continue;
    // Must run before the move below: `section` may view the key text inside `keyword`, and moving
    // that could leave the view invalid.
    ++per_section[std::string(section)];
    kept.push_back(std::move(keyword));
  }
  // Counts cover kept entries only: five keywords in one section, one blank and one repeated,
  // leave three and pass. A fourth distinct one refuses the whole list rather than cutting it
  // short.
  for (const auto& [section, count] : per_section) {
    if (count > kKeywordsPerSection) return fail(std::string(kKeywordCapExceeded));
  }
  return kept;
}

}  // namespace mireudam::domain
