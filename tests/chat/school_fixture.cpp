/*
 * Turns the JSON description of a school into store records and into lists of the personal forms
 * that tests search for. load() reads the file, builds students, classes, notes and a draft, and
 * collects the name forms along the way. school_fixture() runs it on first use and keeps the
 * result; put_school() writes those records to a store, and expect_school_unchanged() later
 * compares the store with the same originals. A call to put_school() therefore has to come before
 * the comparison.
 */
#include "chat/school_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "deid/name_endings.h"
#include "deid/name_rules.h"
#include "storage/record_files.h"
#include "support/store_fixture.h"
#include "text/utf8.h"

namespace mireudam::chat::test {
namespace {

using json = nlohmann::json;

// Counts in code points, since a Korean syllable takes three bytes in UTF-8 and a byte position
// could fall inside one. `from` may equal the length, which gives an empty string, but a larger
// value makes substr() throw.
std::string characters(const std::u32string& code_points, std::size_t from,
                       std::size_t count = std::u32string::npos) {
  std::string out;
  for (const char32_t c : code_points.substr(from, count)) text::append_utf8(out, c);
  return out;
}

// A name's given name: what follows its two-syllable surname (남궁민서 → 민서) or its first
// syllable.
std::string given_name_of(const std::string& name) {
  const std::u32string cps = text::to_code_points(name);
  // The surname list is consulted from three syllables up, so that a given name remains after a
  // two-syllable surname. A two-syllable name is split after its first syllable.
  const bool two = cps.size() >= 3 &&
                   std::find(deid::kTwoSyllableSurnames.begin(), deid::kTwoSyllableSurnames.end(),
                             characters(cps, 0, 2)) != deid::kTwoSyllableSurnames.end();
  return characters(cps, two ? 2 : 1);
}

// Sorts a name into the long or the short list by its syllables: 남궁민서 (4) goes to full_forms and
// its given name 민서 to short_forms. A one-syllable given name is not added, as a single syllable
// would turn up inside ordinary words.
void add_name_forms(SchoolFixture& f, const std::string& name) {
  const std::size_t length = text::to_code_points(name).size();
  (length >= 3 ? f.full_forms : f.short_forms).push_back(name);
  const std::string given = given_name_of(name);
  if (text::to_code_points(given).size() >= 2) f.short_forms.push_back(given);
}

// Keeps the first occurrence of each form and the order of the rest. A string is moved out only
// when it is new, so later comparisons read the copy in `seen`.
void dedupe(std::vector<std::string>& forms) {
  std::vector<std::string> seen;
  for (std::string& form : forms) {
    if (std::find(seen.begin(), seen.end(), form) == seen.end()) seen.push_back(std::move(form));
  }
  forms = std::move(seen);
}

// The school's distinctive part: its name without "고등학교".
std::string school_part(const std::string& school) {
  const std::u32string cps = text::to_code_points(school);
  // Cuts four syllables without checking what they are: 새솔고등학교 has six, which leaves 새솔. The name
  // must have at least four, because the unsigned subtraction would wrap round below that.
  return characters(cps, 0, cps.size() - 4);
}

// The final consonant of a name's last syllable: 0 for none, 8 for ㄹ.
int final_of(const std::string& name) {
  const std::u32string cps = text::to_code_points(name);
  const char32_t last = cps.empty() ? 0 : cps.back();
  // Unicode orders Hangul syllables in groups of 28, one for each final consonant, with "none"
  // first. 늘 is U+B298, 1688 after U+AC00, and 1688 % 28 = 8, the ㄹ; 다 is 1764 after it, which
  // gives 0. A last character outside the block also counts as having no final.
  return last >= 0xAC00 && last <= 0xD7A3 ? static_cast<int>((last - 0xAC00) % 28) : 0;
}

// One note with every ending the masking knows after a classmate's given name, the teacher's
// titles after the teacher's given name and the school endings after the school's part, each
// ending after a name it goes with (가/는/를 after a vowel, 이/은/을 after a consonant, ...).
std::string endings_text(const std::string& teacher_given, const std::string& part) {
  // Four of these names end in a vowel, four in ㄹ and four in another consonant. Each condition
  // used below needs at least one name that meets it.
  const std::vector<std::string> names = {"바다", "구름", "가을", "민서", "하늘", "마루",
                                          "한울", "겨울", "서연", "선우", "하린", "채원"};
  const std::vector<std::string_view> after_vowel = {"가", "는", "를", "와", "랑", "야"};
  const std::vector<std::string_view> after_consonant = {"이", "은", "을", "과", "이랑", "아"};
  // Runs on across all calls of add(), so the endings spread over the names instead of all
  // following the first one that fits.
  std::size_t turn = 0;
  std::string out;
  const auto add = [&](std::string_view ending, const auto& fits) {
    // Looks at each name at most once. If none fitted, the ending would be missing from the text
    // without a failure, so the name list must cover every condition.
    for (std::size_t tried = 0; tried < names.size(); ++tried) {
      // The turn advances past rejected names too: starting at 0, a consonant ending skips 바다,
      // takes 구름 and leaves the next ending to start at 가을.
      const std::string& name = names[turn++ % names.size()];
      if (!fits(final_of(name))) continue;
      out += name + std::string(ending) + " 발표했다. ";
      return;
    }
  };
  const auto any = [](int) { return true; };
  const auto vowel = [](int final) { return final == 0; };
  const auto consonant = [](int final) { return final != 0; };
  for (std::string_view particle : deid::kNameParticles) {
    const bool v = std::find(after_vowel.begin(), after_vowel.end(), particle) != after_vowel.end();
    const bool c = std::find(after_consonant.begin(), after_consonant.end(), particle) !=
                   after_consonant.end();
    // A particle in neither list does not depend on the final sound and follows whichever name is
    // next.
    if (v) {
      add(particle, vowel);
    } else if (c) {
      add(particle, consonant);
    } else {
      add(particle, any);
    }
  }
  for (std::string_view title : deid::kGivenNameTitles) add(title, any);
  for (std::string_view ending : deid::kPersonEndings) add(ending, any);
  for (std::string_view ending : deid::kNounEndings) add(ending, any);
  for (std::string_view ending : deid::kAfterConsonantEndings) {
    // ㄹ is left out here because it goes with the vowels in the next group: 구름 fits, 가을 and 바다 do
    // not.
    add(ending, [](int final) { return final != 0 && final != 8; });
  }
  for (std::string_view ending : deid::kAfterVowelOrRieulEndings) {
    add(ending, [](int final) { return final == 0 || final == 8; });
  }
  for (std::string_view ending : deid::kAfterVowelEndings) add(ending, vowel);
  for (std::string_view title : deid::kTeacherTitles) {
    // Each title is written both attached to the given name and after a space, since the two
    // spellings have to be recognised separately.
    out += teacher_given + std::string(title) + "께 여쭈었다. " + teacher_given + " " +
           std::string(title) + "께 여쭈었다. ";
  }
  for (std::string_view ending : deid::kSchoolEndings) {
    out += part + std::string(ending) + " 모였다. ";
  }
  return out;
}

SchoolFixture load() {
  SchoolFixture f;
  const std::filesystem::path path =
      std::filesystem::path(MIREUDAM_FIXTURES) / "privacy" / "school.json";
  std::ifstream in(path, std::ios::binary);
  // The braces stand for the end-of-stream iterator. If the file cannot be opened the string is
  // empty and parse() throws, just as at() throws for a missing key, so a broken fixture does not
  // pass as an empty school.
  f.doc = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  f.teacher = f.doc.at("teacher").get<std::string>();
  f.school = f.doc.at("school").get<std::string>();
  const auto year = f.doc.at("schoolYear").get<std::uint32_t>();
  for (const json& entry : f.doc.at("classes")) {
    std::vector<std::string> members;
    for (const json& seed : entry.at("students")) {
      storage::Student student = storage::test::make_student(
          seed.at("id").get<std::string>(), "", entry.at("grade").get<std::uint32_t>(),
          entry.at("ban").get<std::uint32_t>(), seed.at("no").get<std::uint32_t>());
      student.name = seed.at("name").get<std::string>();
      student.school_year = year;
      // The one optional key of a student; without it the list of former names is empty.
      student.former_names = seed.value("formerNames", std::vector<std::string>{});
      add_name_forms(f, student.name);
      for (const std::string& former : student.former_names) add_name_forms(f, former);
      // The id has to be copied before the student is moved into the fixture on the next line.
      members.push_back(student.meta.id);
      f.students.push_back(std::move(student));
    }
    storage::Class homeroom =
        storage::test::make_class(entry.at("id").get<std::string>(), std::move(members));
    homeroom.kind = storage::ClassKind::kHomeroom;
    homeroom.name = entry.at("name").get<std::string>();
    homeroom.school_year = year;
    homeroom.grade = entry.at("grade").get<std::uint32_t>();
    homeroom.ban = entry.at("ban").get<std::uint32_t>();
    f.classes.push_back(std::move(homeroom));
  }
  // Numbers the notes and dates them at once: the first is N1 of 2026-03-01.
  int day = 1;
  for (const json& seed : f.doc.at("notes")) {
    storage::Note note = storage::test::make_note("N" + std::to_string(day), "S1");
    note.date = "2026-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    note.activity = seed.at(0).get<std::string>();
    note.evidence = seed.at(1).get<std::string>();
    f.notes.push_back(std::move(note));
    ++day;
  }
  {
    storage::Note note = storage::test::make_note("N" + std::to_string(day), "S1");
    // Built without a leading zero, so the file must hold 9 to 30 notes for this to be a two-digit
    // day of March.
    note.date = "2026-03-" + std::to_string(day);
    note.activity = "모든 어미";
    // Relies on the teacher and the school having been read above.
    note.evidence = endings_text(given_name_of(f.teacher), school_part(f.school));
    f.notes.push_back(std::move(note));
  }
  const json& draft = f.doc.at("draft");
  f.draft = storage::test::make_draft("D1", "S1", draft.at("section").get<std::string>());
  f.draft.current = draft.at("current").get<std::string>();
  f.draft.status = storage::DraftStatus::kWriting;
  f.long_lines = f.doc.at("longConversation").get<std::vector<std::string>>();

  f.full_forms.push_back(f.teacher);
  f.short_forms.push_back(given_name_of(f.teacher));
  f.full_forms.push_back(f.school);
  // The school's short form and its distinctive part alone (새솔고등학교: 새솔고, 새솔).
  const std::string part = school_part(f.school);
  f.full_forms.push_back(part + "고");
  f.short_forms.push_back(part);
  for (const json& form : f.doc.at("forms")) f.short_forms.push_back(form.get<std::string>());
  // Students share given names, so the same form is collected several times. The lists are treated
  // separately, and a form found in both stays in both.
  dedupe(f.full_forms);
  dedupe(f.short_forms);
  return f;
}

}  // namespace

const SchoolFixture& school_fixture() {
  // A local static is initialised once even when several threads arrive together. If load()
  // throws, nothing is kept and the next call tries again.
  static const SchoolFixture fixture = load();
  return fixture;
}

// A failed ASSERT returns from this function only: the remaining records are not stored, but the
// calling test runs on with the failure recorded.
void put_school(storage::RecordStoreState& state) {
  const SchoolFixture& f = school_fixture();
  for (const storage::Student& student : f.students) {
    ASSERT_TRUE(storage::persist_student_record(state, student)) << student.meta.id;
  }
  for (const storage::Class& the_class : f.classes) {
    ASSERT_TRUE(storage::persist_class_record(state, the_class)) << the_class.meta.id;
  }
  for (const storage::Note& note : f.notes) {
    ASSERT_TRUE(storage::persist_note_record(state, note)) << note.meta.id;
  }
  ASSERT_TRUE(storage::persist_draft_record(state, f.draft));
}

void expect_school_unchanged(const storage::RecordStoreState& state, bool draft_written) {
  const SchoolFixture& f = school_fixture();
  // The ASSERT inside leaves just the lambda, so one missing record does not stop the comparison
  // of the others.
  const auto expect_same = [](const auto& collection, const auto& original) {
    const auto found = collection.find(original.meta.id);
    ASSERT_NE(found, collection.end()) << original.meta.id;
    // Compared by hand rather than with EXPECT_EQ, so that a difference is shown as the two record
    // files, readable side by side.
    if (!(found->second == original)) {
      ADD_FAILURE() << original.meta.id << " now reads\n"
                    << storage::test::file_of(found->second) << "\ninstead of\n"
                    << storage::test::file_of(original);
    }
  };
  for (const storage::Student& student : f.students) expect_same(state.students, student);
  for (const storage::Class& the_class : f.classes) expect_same(state.classes, the_class);
  for (const storage::Note& note : f.notes) expect_same(state.notes, note);
  if (!draft_written) expect_same(state.drafts, f.draft);
}

}  // namespace mireudam::chat::test
