/*
 * Fills a record store with the trial's notes and drafts by fixed rules, so the same seed gives
 * the same sentences, dates and saving order. The TrialSeed passed in must already hold the
 * students and the subject class id. Notes go from the loops in seed_notes through seed_note to
 * the note worker. Drafts are first laid out as plain rows by seed_draft_table; seed_drafts then
 * finds each row's student and saves its versions through the draft worker. The first failure ends
 * the step with the worker's error, and nothing here takes back what was saved before it.
 */
#include "trial/seed_records.h"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>

#include "domain/draft_workers.h"
#include "domain/note_workers.h"
#include "storage/record_store.h"
#include "trial/seed.h"
#include "trial/seed_people.h"
#include "trial/seed_sentences.h"

namespace mireudam::trial {
namespace {

using storage::DraftStatus;
using Source = storage::DraftVersionSource;

// "2026-MM-DD".
std::string seed_date(unsigned month, unsigned day) {
  // Pads to two digits, so month 9 and day 2 give "2026-09-02". The day is not checked against the
  // month, so the callers' formulas must keep it valid.
  return fmt::format("{}-{:02}-{:02}", kTrialSchoolYear, month, day);
}

// Numbers are 1-based, so number 1 is index 0. Nothing checks them: 0 would wrap to a huge index.
// The reference points into `seed`, which must outlive it.
const storage::Student& member_student(const TrialSeed& seed, const SeedMember& member) {
  return member.homeroom ? seed.homeroom_students[member.number - 1]
                         : seed.other_students[member.number - 1];
}

// A sentence of a pool by its letter and index.
struct Line {
  char pool;
  std::size_t index;
};

// The table writes 'X' for the other clubs, which has no case of its own: it lands in the default,
// as would a mistyped letter. The index is not checked and must stay below the pool's size: 12 for
// 'B' and 'A', 8 for 'S' and 'K', 6 for 'C' and 'X'.
std::string_view pool_line(const Line& line) {
  switch (line.pool) {
    case 'B':
      return kBehaviourLines[line.index];
    case 'A':
      return kAutonomyLines[line.index];
    case 'C':
      return kCareerLines[line.index];
    case 'S':
      return kSubjectLines[line.index];
    case 'K':
      return kClubLines[line.index];
    default:
      return kOtherClubLines[line.index];
  }
}

// The lines joined, career markers filled with the homeroom student's career (row `number`).
std::string lines_text(std::initializer_list<Line> lines, std::size_t number) {
  std::string text;
  for (const Line& line : lines) {
    if (!text.empty()) text += ' ';
    const std::string_view sentence = pool_line(line);
    // The career is looked up for 'C' sentences only, so text from the other pools can leave
    // `number` at 0. A row with no career fills the marker with nothing instead of failing.
    text += line.pool == 'C' ? career_line(sentence, career(number).value_or(""))
                             : std::string(sentence);
  }
  return text;
}

SeedVersion ai(std::string text) { return {std::move(text), Source::kAi}; }
SeedVersion manual(std::string text) { return {std::move(text), Source::kManual}; }

// The leading `true` makes `number` a homeroom number; the `false` in other_draft makes it a row
// of the other students. Both fill SeedDraft by position, so they depend on its field order.
SeedDraft homeroom_draft(std::size_t number, std::string_view section,
                         std::vector<SeedVersion> versions, DraftStatus status) {
  return {true, number, std::string(section), std::move(versions), status};
}
SeedDraft other_draft(std::size_t row, std::string_view section, std::vector<SeedVersion> versions,
                      DraftStatus status) {
  return {false, row, std::string(section), std::move(versions), status};
}

}  // namespace

// Copies each view into the input before the worker runs, so callers may pass temporaries such as
// the string career_line returns.
Result<storage::Note> seed_note(storage::RecordStore& store, std::string_view student_id,
                                const std::optional<std::string>& class_id, std::string_view date,
                                std::string_view domain, std::string_view section_key,
                                std::string_view evidence,
                                std::optional<std::string_view> activity) {
  domain::NoteInput input;
  input.student_id = std::string(student_id);
  input.class_id = class_id;
  input.date = std::string(date);
  input.domain = std::string(domain);
  input.activity = std::string(activity.value_or("메모"));
  input.evidence = std::string(evidence);
  input.tags = {activity ? "관찰" : "메모"};
  input.fields.section_keys = std::vector<std::string>{std::string(section_key)};
  return domain::note_save_worker(store, std::move(input));
}

// Saves the versions in the order given, all under one key worked out before the loop. An empty
// span saves nothing and returns an empty id. If a save fails, the versions before it stay saved.
Result<std::string> seed_draft_versions(storage::RecordStore& store, std::string_view student_id,
                                        std::string_view section_key,
                                        std::span<const SeedVersion> versions, DraftStatus status) {
  const storage::DraftKey key = domain::draft_key_for_section(store, student_id, section_key);
  std::optional<storage::Draft> saved;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    domain::DraftSaveInput input;
    input.student_id = key.student_id;
    input.section_key = key.section_key;
    input.class_id = key.class_id;
    input.text = versions[i].text;
    input.source = versions[i].source;
    input.snapshot = true;
    // Earlier saves leave the status unset: with three versions, only i = 2 carries it.
    if (i + 1 == versions.size()) input.status = status;
    auto draft = domain::draft_save_worker(store, std::move(input));
    if (!draft) return fail(std::move(draft).error());
    saved = *std::move(draft);
  }
  // `saved` is the draft as the last save returned it, and its newest version is read from the
  // back of the list.
  if (!saved || saved->versions.empty()) return std::string();
  return saved->versions.back().id;
}

// Goes through the homeroom by number, then the subject class, then the club. Saving order is not
// date order: each student's April note is saved after the September and October ones.
Result<void> seed_notes(storage::RecordStore& store, const TrialSeed& seed) {
  const std::optional<std::string> no_class;
  for (std::size_t n = 1; n <= seed.homeroom_students.size(); ++n) {
    const std::string& id = seed.homeroom_students[n - 1].meta.id;
    const auto day = static_cast<unsigned>(n);
    // Student 1's memo is dated 2 September and student 20's 21 September. The twelve sentences
    // start over at student 13, where 12 % 12 is 0.
    auto done = seed_note(store, id, no_class, seed_date(9, day + 1), "행동", "behavior",
                          kBehaviourLines[(n - 1) % 12]);
    if (!done) return fail(std::move(done).error());
    // Students 17 to 20 get only the memo above from this loop.
    if (n > 16) continue;
    if (auto note = seed_note(store, id, no_class, seed_date(9, day + 4), "자율", "autonomy",
                              kAutonomyLines[(n - 1) % 12]);
        !note) {
      return fail(std::move(note).error());
    }
    // Six sentences serve sixteen students: student 7 gets index 0 again, filled with the career
    // of row 7.
    if (auto note = seed_note(store, id, no_class, seed_date(10, day), "진로", "career",
                              career_line(kCareerLines[(n - 1) % 6], career(n).value_or("")),
                              "진로 탐색 주간");
        !note) {
      return fail(std::move(note).error());
    }
    if (auto note = seed_note(store, id, no_class, seed_date(4, day + 2), "자율", "autonomy",
                              class_duty_line(class_role(n).value_or("")), "1인 1역");
        !note) {
      return fail(std::move(note).error());
    }
    // True for students 1, 4, 7, 10, 13 and 16. The index runs five places ahead of the memo's, so
    // a student never gets the same behaviour sentence twice: student 16 has 15 % 12 = 3 in the
    // memo and 20 % 12 = 8 here.
    if (n % 3 == 1) {
      if (auto note = seed_note(store, id, no_class, seed_date(10, day + 5), "행동", "behavior",
                                kBehaviourLines[(n + 4) % 12], "담임 관찰");
          !note) {
        return fail(std::move(note).error());
      }
    }
  }
  // Classes are taken by position, 1 for the subject class and 2 for the club below. Reordering
  // seed_classes would give these notes to the wrong members.
  const SeedClass& subject = seed_classes()[1];
  const std::optional<std::string> subject_id = seed.subject_class_id;
  // Subject notes name their class twice, in the section key and as the class id. Homeroom and
  // club notes pass no class.
  const std::string subject_key = "subject:" + seed.subject_class_id;
  for (std::size_t k = 0; k < subject.members.size(); ++k) {
    const std::string& id = member_student(seed, subject.members[k]).meta.id;
    // Gives even days from 8 to 24 and starts over after nine members: k = 8 gives 24, k = 9 gives
    // 18 % 18 + 8 = 8.
    const auto day = static_cast<unsigned>((2 * k) % 18 + 8);
    if (auto note = seed_note(store, id, subject_id, seed_date(9, day), "미적분Ⅰ", subject_key,
                              kSubjectLines[k % 8]);
        !note) {
      return fail(std::move(note).error());
    }
    // Every second member gets another note on the same day of October, three sentences further
    // on: k = 1 has index 1 above and 4 here.
    if (k % 2 == 1) {
      if (auto note = seed_note(store, id, subject_id, seed_date(10, day), "미적분Ⅰ", subject_key,
                                kSubjectLines[(k + 3) % 8], "수업 관찰");
          !note) {
        return fail(std::move(note).error());
      }
    }
  }
  const SeedClass& club = seed_classes()[2];
  for (std::size_t m = 0; m < club.members.size(); ++m) {
    const std::string& id = member_student(seed, club.members[m]).meta.id;
    // The index does not wrap: kClubLines has eight entries, so the club may have at most eight
    // members. The eighth, m = 7, is dated 23 October.
    if (auto note = seed_note(store, id, no_class, seed_date(10, static_cast<unsigned>(2 + 3 * m)),
                              "동아리", "club", kClubLines[m], "동아리 활동");
        !note) {
      return fail(std::move(note).error());
    }
  }
  return {};
}

// Needs no store, so the rows can be built without seeding anything. For homeroom students 1 to 6
// a full text takes the sentences at number - 1 and at 4 and 7 places further, wrapped to the
// pool's size: student 6's behaviour is 5, 9 and 12 % 12 = 0.
std::vector<SeedDraft> seed_draft_table() {
  constexpr DraftStatus kDone = DraftStatus::kDone;
  constexpr DraftStatus kWriting = DraftStatus::kWriting;
  // Rows with 'C' sentences must pass the student's number; at the default 0 no career is found
  // and the marker would be filled with an empty string.
  auto t = [](std::initializer_list<Line> lines, std::size_t number = 0) {
    return lines_text(lines, number);
  };
  std::vector<SeedDraft> rows;
  // Homeroom students 1 to 6: behaviour, autonomy, career, club, and the subject draft of the
  // subject-class members among them.
  rows.push_back(homeroom_draft(1, "behavior",
                                {ai(t({{'B', 0}})), manual(t({{'B', 0}, {'B', 4}})),
                                 manual(t({{'B', 0}, {'B', 4}, {'B', 7}}))},
                                kDone));
  rows.push_back(homeroom_draft(1, "autonomy", {ai(t({{'A', 0}, {'A', 4}, {'A', 7}}))}, kDone));
  rows.push_back(homeroom_draft(1, "career", {ai(t({{'C', 0}, {'C', 4}, {'C', 1}}, 1))}, kDone));
  rows.push_back(homeroom_draft(1, "club", {manual(t({{'K', 0}, {'K', 4}, {'K', 7}}))}, kDone));
  rows.push_back(
      homeroom_draft(1, "subject_detail", {ai(t({{'S', 0}, {'S', 4}, {'S', 7}}))}, kDone));
  // As for student 1, each version repeats the one before and adds a sentence, the first marked as
  // AI text and the later two as manual. Student 4's behaviour draft has the same shape.
  rows.push_back(homeroom_draft(2, "behavior",
                                {ai(t({{'B', 1}})), manual(t({{'B', 1}, {'B', 5}})),
                                 manual(t({{'B', 1}, {'B', 5}, {'B', 8}}))},
                                kDone));
  rows.push_back(homeroom_draft(2, "autonomy", {ai(t({{'A', 1}, {'A', 5}, {'A', 8}}))}, kDone));
  rows.push_back(homeroom_draft(2, "career", {ai(t({{'C', 1}, {'C', 5}, {'C', 2}}, 2))}, kDone));
  // Students 2 to 6 draw their club text from the other-club pool; student 1 uses the 'K' pool.
  rows.push_back(homeroom_draft(2, "club", {manual(t({{'X', 1}, {'X', 5}, {'X', 2}}))}, kDone));
  rows.push_back(
      homeroom_draft(2, "subject_detail", {ai(t({{'S', 1}, {'S', 5}, {'S', 0}}))}, kDone));
  rows.push_back(homeroom_draft(3, "behavior", {ai(t({{'B', 2}, {'B', 6}, {'B', 9}}))}, kDone));
  rows.push_back(homeroom_draft(3, "autonomy", {ai(t({{'A', 2}, {'A', 6}, {'A', 9}}))}, kDone));
  rows.push_back(homeroom_draft(3, "career", {ai(t({{'C', 2}, {'C', 0}, {'C', 3}}, 3))}, kDone));
  rows.push_back(homeroom_draft(3, "club", {manual(t({{'X', 2}, {'X', 0}, {'X', 3}}))}, kDone));
  rows.push_back(
      homeroom_draft(3, "subject_detail", {ai(t({{'S', 2}, {'S', 6}, {'S', 1}}))}, kDone));
  rows.push_back(homeroom_draft(4, "behavior",
                                {ai(t({{'B', 3}})), manual(t({{'B', 3}, {'B', 7}})),
                                 manual(t({{'B', 3}, {'B', 7}, {'B', 10}}))},
                                kDone));
  rows.push_back(homeroom_draft(4, "autonomy", {ai(t({{'A', 3}, {'A', 7}, {'A', 10}}))}, kDone));
  rows.push_back(homeroom_draft(4, "career", {ai(t({{'C', 3}, {'C', 1}, {'C', 4}}, 4))}, kDone));
  rows.push_back(homeroom_draft(4, "club", {manual(t({{'X', 3}, {'X', 1}, {'X', 4}}))}, kDone));
  rows.push_back(homeroom_draft(5, "behavior", {ai(t({{'B', 4}, {'B', 8}, {'B', 11}}))}, kDone));
  rows.push_back(homeroom_draft(5, "autonomy", {ai(t({{'A', 4}, {'A', 8}, {'A', 11}}))}, kDone));
  rows.push_back(homeroom_draft(5, "career", {ai(t({{'C', 4}, {'C', 2}, {'C', 5}}, 5))}, kDone));
  rows.push_back(homeroom_draft(5, "club", {manual(t({{'X', 4}, {'X', 2}, {'X', 5}}))}, kDone));
  rows.push_back(
      homeroom_draft(5, "subject_detail", {ai(t({{'S', 4}, {'S', 0}, {'S', 3}}))}, kDone));
  rows.push_back(homeroom_draft(6, "behavior", {ai(t({{'B', 5}, {'B', 9}, {'B', 0}}))}, kDone));
  rows.push_back(homeroom_draft(6, "autonomy", {ai(t({{'A', 5}, {'A', 9}, {'A', 0}}))}, kDone));
  rows.push_back(homeroom_draft(6, "career", {ai(t({{'C', 5}, {'C', 3}, {'C', 0}}, 6))}, kDone));
  rows.push_back(homeroom_draft(6, "club", {manual(t({{'X', 5}, {'X', 3}, {'X', 0}}))}, kDone));
  // Single drafts still being written: one over the byte limit, one broken off, shared texts.
  rows.push_back(homeroom_draft(7, "behavior",
                                {manual(t({{'B', 0},
                                           {'B', 1},
                                           {'B', 2},
                                           {'B', 3},
                                           {'B', 4},
                                           {'B', 5},
                                           {'B', 6},
                                           {'B', 7},
                                           {'B', 8}}))},
                                kWriting));
  rows.push_back(homeroom_draft(7, "career", {ai(t({{'C', 0}, {'C', 4}, {'C', 1}}, 7))}, kWriting));
  rows.push_back(homeroom_draft(8, "autonomy", {ai(t({{'A', 7}, {'A', 11}, {'A', 2}}))}, kWriting));
  rows.push_back(homeroom_draft(9, "behavior", {ai(t({{'B', 8}, {'B', 0}, {'B', 3}}))}, kWriting));
  // The same three sentences as student 1's club draft, so the two texts are identical.
  rows.push_back(homeroom_draft(9, "club", {ai(t({{'K', 0}, {'K', 4}, {'K', 7}}))}, kWriting));
  rows.push_back(
      homeroom_draft(10, "career", {manual(t({{'C', 3}, {'C', 1}, {'C', 4}}, 10))}, kWriting));
  // The same text as student 3's subject draft.
  rows.push_back(
      homeroom_draft(11, "subject_detail", {ai(t({{'S', 2}, {'S', 6}, {'S', 1}}))}, kWriting));
  rows.push_back(
      homeroom_draft(11, "autonomy", {ai(t({{'A', 10}, {'A', 2}, {'A', 5}}))}, kWriting));
  // Written out here because the pools hold only whole sentences and this one stops in mid-clause.
  rows.push_back(homeroom_draft(12, "behavior", {manual("친구의 이야기를 끝까지 듣고")}, kWriting));
  // The number is now a row of the other students. Row 5 has the same name as homeroom student 2,
  // who has a subject draft too, so the name alone does not tell these two drafts apart.
  rows.push_back(other_draft(5, "subject_detail", {ai(t({{'S', 5}, {'S', 1}, {'S', 4}}))}, kDone));
  rows.push_back(other_draft(1, "subject_detail", {manual(t({{'S', 2}}))}, kWriting));
  rows.push_back(other_draft(8, "club", {ai(t({{'K', 3}, {'K', 7}, {'K', 2}}))}, kDone));
  return rows;
}

Result<SeedDraftLinks> seed_drafts(storage::RecordStore& store, const TrialSeed& seed) {
  SeedDraftLinks links;
  const std::vector<SeedDraft> table = seed_draft_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SeedDraft& row = table[i];
    const storage::Student& student = member_student(seed, SeedMember{row.homeroom, row.number});
    auto newest =
        seed_draft_versions(store, student.meta.id, row.section_key, row.versions, row.status);
    if (!newest) return fail(std::move(newest).error());
    // Links are picked by 1-based place in the table. Students 1, 2 and 3 have five rows each, so
    // their behaviour drafts are rows 1, 6 and 11, and row 3 is student 1's career draft. Adding
    // or moving a row among the first eleven changes what is linked.
    const std::size_t number = i + 1;
    if (number == 3) links.career_version_id = *newest;
    if (number == 1 || number == 6 || number == 11) {
      links.behaviour_drafts.push_back({student.meta.id, *newest});
    }
  }
  return links;
}

}  // namespace mireudam::trial
