// The not-found sentences that the class, student and note rules share. A soft-deleted record
// counts as not found; each sentence names the record kind and that it may already be deleted.
#pragma once

#include <string_view>

namespace mireudam::domain {

// A class looked up by id.
inline constexpr std::string_view kClassNotFound =
    "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
// A student looked up by id.
inline constexpr std::string_view kStudentNotFound =
    "학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";
// The record of a delete, a note, a draft to restore.
inline constexpr std::string_view kRecordNotFound =
    "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";

}  // namespace mireudam::domain
