/*
 * Settles which class and section a student chat works on, and supplies the labels, dates and
 * hints around it. class_student_context turns an optional class id into a checked copy of the
 * class. The other class-taking functions accept a pointer, where null selects the homeroom path,
 * and do not test kind or membership again, so a subject chat has to pass that check first.
 */
#include "chat/context/internal/chat_sections.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/local_time.h"
#include "storage/chat_target.h"
#include "text/utf8.h"

namespace mireudam::chat::context {
namespace {

constexpr std::array<std::string_view, 4> kHomeroomSectionKeys = {"behavior", "autonomy", "career",
                                                                  "club"};

constexpr std::array<std::string_view, 10> kDefaultClassEvents = {
    "3월 학급 임원 선거", "5월 체육대회",        "6월 현장체험학습", "7월 학급 회의(축제 준비)",
    "9월 진로의 날",      "10월 축제 학급 부스", "1인 1역",          "모둠 수업",
    "아침 독서",          "청소 구역",
};

// "behavior" has no branch and relies on the final return, so a key added to kHomeroomSectionKeys
// needs its own branch here or it is labelled 행동.
std::string_view homeroom_label(std::string_view section_word) {
  if (section_word == "club") return "동아리";
  if (section_word == "career") return "진로";
  if (section_word == "autonomy") return "자율";
  return "행동";
}

ai::AiError refusal(std::string_view sentence) {
  return ai::plain_ai_error(ai::AiErrorCode::kUnknown, std::string(sentence));
}

}  // namespace

NoteSectionFields note_section_fields(const storage::Class* chat_class,
                                      std::string_view section_word) {
  if (chat_class != nullptr) {
    const std::string& id = chat_class->meta.id;
    // For class id "c7" this gives the key "subject:c7" and class id "c7", either of which is
    // enough for note_matches_target to find the note again.
    return {{"subject:" + id}, id, class_subject_label(chat_class).value_or(std::string())};
  }
  return {{std::string(section_word)}, std::nullopt, std::string(homeroom_label(section_word))};
}

bool section_allowed_for_chat(const storage::Class* chat_class, std::string_view section_key) {
  if (chat_class != nullptr) return section_key == "subject_detail";
  return std::find(kHomeroomSectionKeys.begin(), kHomeroomSectionKeys.end(), section_key) !=
         kHomeroomSectionKeys.end();
}

Result<std::optional<storage::Class>, ai::AiError> class_student_context(
    const storage::RecordStoreRead& records, std::string_view student_id,
    const std::optional<std::string>& class_id) {
  // An empty optional here is a success meaning homeroom, so callers must test the result for
  // failure before testing it for a class.
  if (!class_id) return std::optional<storage::Class>();
  std::optional<storage::Class> found = records.get_class(*class_id);
  if (!found) return fail(refusal("반을(를) 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."));
  if (found->kind != storage::ClassKind::kSubject) {
    return fail(refusal(storage::kStudentChatNeedsSubjectClass));
  }
  const auto& members = found->member_ids;
  if (std::find(members.begin(), members.end(), student_id) == members.end()) {
    return fail(refusal(storage::kStudentNotInSubjectClass));
  }
  return found;
}

std::optional<std::string> class_subject_label(const storage::Class* chat_class) {
  if (chat_class == nullptr) return std::nullopt;
  // A subject of only spaces falls through to the name. If that is blank too, the label is an
  // empty string, not nullopt.
  if (chat_class->subject) {
    const std::string_view subject = text::trim_white_space(*chat_class->subject);
    if (!subject.empty()) return std::string(subject);
  }
  return std::string(text::trim_white_space(chat_class->name));
}

std::string note_display_text(const storage::Note& note) {
  const std::string_view evidence = text::trim_white_space(note.evidence);
  if (!evidence.empty()) return std::string(evidence);
  return std::string(text::trim_white_space(note.activity));
}

std::string today_text(const util::Clock& clock) {
  const platform::CalendarDate date = platform::local_date(clock.now());
  // Zero padding keeps the width fixed: year 2025, month 3, day 7 gives "2025-03-07".
  return fmt::format("{:04d}-{:02d}-{:02d}", date.year, date.month, date.day);
}

std::vector<std::string> class_event_hints(const storage::Class* the_class) {
  // The class's own names replace the defaults and are not merged with them, so a single entry
  // hides all ten.
  if (the_class != nullptr && !the_class->activity_names.empty()) return the_class->activity_names;
  return {kDefaultClassEvents.begin(), kDefaultClassEvents.end()};
}

}  // namespace mireudam::chat::context
