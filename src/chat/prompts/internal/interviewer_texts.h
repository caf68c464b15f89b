// The fixed Korean texts of the interviewer turn: the system text that makes the AI an
// interviewer drawing concrete scenes out of the teacher, and the answer format that follows the
// context in the user text, each in a homeroom and a subject form, with the request kind the
// usage log records. Sent as they stand. Pure; any thread (the joined texts are built once).
#pragma once

#include <string>
#include <string_view>

namespace mireudam::chat {

// Homeroom: the sections behavior, autonomy, career and club; subject: subject_detail only.
enum class InterviewFlavour { kHomeroom, kSubject };

// The lines joined by single line feeds, none after the last.
const std::string& interviewer_system_text(InterviewFlavour flavour);

// "아래 형식의 JSON 하나만 출력한다.\n{…}": the JSON the reply must take.
std::string_view interviewer_output_format(InterviewFlavour flavour);

// "workbench.interview" or "workbench.subject.interview".
std::string_view interviewer_request_kind(InterviewFlavour flavour);

}  // namespace mireudam::chat
