// The school of tests/fixtures/privacy/school.json, as a teacher's data folder holds it: three
// homerooms of 2026 (90 students with word-like, one-syllable, two-syllable-surname and shared
// given names, former names), the teacher and the school, and the notes, the draft and the
// conversations of its student S1 (유다온 of H1) holding every personal form in the ways teachers
// write them. The file is a readable description; put_school() stores it through the store's record
// functions, so a change of the record files needs no new copy of it.
// Thread rule: the fixture is read once and immutable; put_school() runs under the store's lock.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "storage/record_store.h"

namespace mireudam::chat::test {

struct SchoolFixture {
  nlohmann::json doc;  // the file as read
  std::string teacher;
  std::string school;
  std::vector<storage::Student> students;
  std::vector<storage::Class> classes;
  std::vector<storage::Note> notes;  // S1's
  storage::Draft draft;              // S1's, of the autonomy section
  // The personal forms to search for in what leaves: names of three syllables or more (every
  // full and former name, the teacher, the school and its short form), searched also in the
  // folded, separator-tolerant way; and the shorter forms, searched as written (two-syllable
  // full names, given names of two syllables or more, the teacher's given name, the school's
  // distinctive part, and the file's "forms": e-mail parts, phone and student numbers, the
  // 이-forms of one-syllable given names).
  std::vector<std::string> full_forms;
  std::vector<std::string> short_forms;
  // Every line of the long conversations, in order.
  std::vector<std::string> long_lines;
};

const SchoolFixture& school_fixture();

// Stores the students, classes, notes and draft; a failed save fails the test.
void put_school(storage::RecordStoreState& state);

// Fails the test for each stored student, class, note or draft of the fixture that no longer
// equals what put_school() stored: what came back from an AI overwrote nothing the teacher wrote.
// `draft_written`: a drafting call saved its answer into the draft, which is then not compared.
void expect_school_unchanged(const storage::RecordStoreState& state, bool draft_written);

}  // namespace mireudam::chat::test
