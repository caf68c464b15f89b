#include "domain/student_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "domain/live_records.h"
#include "domain/record_sentences.h"
#include "domain/text_lists.h"
#include "storage/record_files.h"
#include "storage/record_indexes.h"
#include "text/utf8.h"
#include "util/timestamp.h"

namespace mireudam::domain {

const std::string_view kStudentNameMissing = "학생 이름을 입력해 주세요.";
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

std::string student_key(std::uint32_t school_year, std::uint32_t grade, std::uint32_t ban,
                        std::uint32_t no) {
  return fmt::format("{}-{}-{}-{}", school_year, grade, ban, no);
}

bool set_student_name(storage::Student& student, std::string new_name) {
  if (new_name == student.name) return false;
  std::string old_name = std::exchange(student.name, std::move(new_name));
  auto& former = student.former_names;
  if (!text::trim_white_space(old_name).empty() &&
      std::find(former.begin(), former.end(), old_name) == former.end()) {
    former.push_back(std::move(old_name));
  }
  std::erase(former, student.name);
  return true;
}

Result<std::vector<storage::StudentKeyword>> clean_student_keywords(
    const std::vector<storage::StudentKeyword>& keywords) {
  static constexpr std::string_view kDefaultSection = "behavior";
  std::vector<storage::StudentKeyword> kept;
  std::map<std::string, std::size_t, std::less<>> per_section;
  for (const storage::StudentKeyword& entry : keywords) {
    storage::StudentKeyword keyword{std::string(text::trim_white_space(entry.text)),
                                    trimmed_unless_blank(entry.note_id),
                                    trimmed_unless_blank(entry.section_key)};
    if (keyword.text.empty()) continue;
    const std::string_view section = keyword.section_key ? *keyword.section_key : kDefaultSection;
    const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const auto& earlier) {
      return earlier.text == keyword.text &&
             (earlier.section_key ? *earlier.section_key : kDefaultSection) == section;
    });
    if (repeated) continue;
    ++per_section[std::string(section)];
    kept.push_back(std::move(keyword));
  }
  for (const auto& [section, count] : per_section) {
    if (count > kKeywordsPerSection) return fail(std::string(kKeywordCapExceeded));
  }
  return kept;
}

namespace {

bool listed_before(const storage::Student& a, const storage::Student& b) {
  if (a.school_year != b.school_year) return a.school_year < b.school_year;
  if (a.grade != b.grade) return a.grade < b.grade;
  if (a.ban != b.ban) return a.ban < b.ban;
  return a.no < b.no;
}

// Step 8 of a save: the link to last year's record, checked under the caller's lock. Absent
// keeps the stored link; blank removes it; anything else must name another live student.
Result<std::optional<std::string>> previous_link(const storage::RecordStoreState& state,
                                                 const StudentInput& input,
                                                 std::optional<std::string> stored) {
  if (!input.previous_student_id) return stored;
  std::optional<std::string> link = trimmed_unless_blank(input.previous_student_id);
  if (!link) return std::optional<std::string>();
  if (input.id && *link == *input.id) return fail(std::string(kSelfAsPreviousStudent));
  if (find_live(state.students, *link) == nullptr) {
    return fail(std::string(kPreviousStudentMissing));
  }
  return link;
}

// Step 10: absent keeps the stored interview; a blank session removes it.
std::optional<storage::StudentInterview> interview_of(
    const StudentInput& input, std::optional<storage::StudentInterview> stored) {
  if (!input.interview) return stored;
  std::string_view session = text::trim_white_space(input.interview->session_id);
  if (session.empty()) return std::nullopt;
  return storage::StudentInterview{std::string(session), clean_text_list(input.interview->traits)};
}

}  // namespace

Result<std::vector<storage::Student>> student_list_worker(
    const storage::RecordStore& store, const std::optional<StudentQuery>& query) {
  const std::optional<std::string> class_id = query ? query->class_id : std::nullopt;
  auto locked = store.read();
  const storage::RecordStoreState& state = locked.state();
  std::vector<storage::Student> students;
  if (class_id) {
    const storage::Class* group = find_live(state.classes, *class_id);
    if (group == nullptr) return fail(std::string(kClassNotFound));
    for (const std::string& member : drop_repeated(group->member_ids)) {
      if (const storage::Student* student = find_live(state.students, member)) {
        students.push_back(*student);
      }
    }
  } else {
    for (const auto& [id, student] : state.students) {
      if (student.meta.live()) students.push_back(student);
    }
  }
  std::stable_sort(students.begin(), students.end(), listed_before);
  return students;
}

Result<storage::Student> student_get_worker(const storage::RecordStore& store,
                                            std::string_view id) {
  auto found = storage::get_student(store, id);
  if (!found) return fail(std::string(kStudentNotFound));
  return std::move(*found);
}

Result<storage::Student> student_save_worker(storage::RecordStore& store, StudentInput input) {
  std::string name(text::trim_white_space(input.name));
  if (name.empty()) return fail(std::string(kStudentNameMissing));
  std::optional<std::vector<storage::StudentKeyword>> keywords;
  if (input.keywords) {
    auto cleaned = clean_student_keywords(*input.keywords);
    if (!cleaned) return fail(std::move(cleaned).error());
    keywords = std::move(*cleaned);
  }
  if (input.school_year == 0 || input.grade == 0 || input.ban == 0 || input.no == 0) {
    return fail(std::string(kStudentNumbersZero));
  }
  const std::string key = student_key(input.school_year, input.grade, input.ban, input.no);

  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  storage::Student record;  // a new student: no former names, keywords, link or interview
  if (input.id) {
    const storage::Student* stored = find_live(state.students, *input.id);
    if (stored == nullptr) return fail(std::string(kStudentNotFound));
    record = *stored;
  }
  if (auto holder = storage::student_id_by_key(state.indexes, key);
      holder && (!input.id || *holder != *input.id)) {
    return fail(key_taken_sentence(key));
  }
  auto link = previous_link(state, input, std::move(record.previous_student_id));
  if (!link) return fail(std::move(link).error());
  record.previous_student_id = std::move(*link);
  if (keywords) record.keywords = std::move(*keywords);
  record.interview = interview_of(input, std::move(record.interview));
  record.meta = storage::RecordMeta{};
  record.meta.id = input.id.value_or(std::string());
  record.key = key;
  record.school_year = input.school_year;
  record.grade = input.grade;
  record.ban = input.ban;
  record.no = input.no;
  set_student_name(record, std::move(name));
  return storage::save_student(state, std::move(record), input.expected_rev);
}

Result<void> student_delete_worker(storage::RecordStore& store, std::string_view student_id) {
  auto locked = store.write();
  storage::RecordStoreState& state = locked.state();
  const storage::Student* stored = find_live(state.students, student_id);
  if (stored == nullptr) return fail(std::string(kRecordNotFound));
  storage::Student record = *stored;
  record.meta.deleted_at = util::now_timestamp(state.context().clock);
  auto saved = storage::save_student(state, std::move(record), std::nullopt);
  if (!saved) return fail(std::move(saved).error());
  return {};
}

}  // namespace mireudam::domain
