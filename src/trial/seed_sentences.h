// The sentences the trial seed builds its notes and drafts from: six pools of model sentences in
// the style of the school record (each a clause ending in a nominalised verb and "."), the
// class-duty sentence and the joins. Every entry fits its pool's NEIS byte range and passes the
// built-in forbidden rules without an error; none holds a seeded name. Constant data; any thread.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mireudam::trial {

// Behaviour (B, 92-140 NEIS bytes): taking on class tasks, listening, explaining, tidying,
// settling a conflict, a punctual second semester, a new classmate, asking on, sharing out an
// event's tasks, owning up, lost property, feelings with care for others.
extern const std::array<std::string_view, 12> kBehaviourLines;
// Autonomy (A, 97-132): the class T-shirt vote, the reading board, the booth budget, the
// recycling rota, meeting minutes, the campaign slogan, the field-trip sheet, one-line reviews,
// the relay order, morning reminders, the plants, the council pledge meeting.
extern const std::array<std::string_view, 12> kAutonomyLines;
// Career (C, 110-125 with the marker): each holds "{f}" once, the student's career wish.
extern const std::array<std::string_view, 6> kCareerLines;
// Calculus class work (S, 117-149).
extern const std::array<std::string_view, 8> kSubjectLines;
// The mathematics club (K, 114-142).
extern const std::array<std::string_view, 8> kClubLines;
// Other clubs (X, 102-132).
extern const std::array<std::string_view, 6> kOtherClubLines;

inline constexpr std::string_view kCareerMarker = "{f}";

// The career sentence with its marker replaced by `career`.
std::string career_line(std::string_view line, std::string_view career);
// "1인 1역 '{role}' 역할을 맡아 한 학기 동안 빠짐없이 수행함."
std::string class_duty_line(std::string_view role);
// The sentences joined by single spaces.
std::string join_lines(std::initializer_list<std::string_view> lines);

}  // namespace mireudam::trial
