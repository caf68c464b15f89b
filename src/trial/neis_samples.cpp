/*
 * Turns the seeded students into spreadsheet files in memory, then writes them to disk in a
 * separate step. Each builder picks its students, lays out one row per student in the order of its
 * header and hands both to `workbook`, which calls the xlsx writer. The student lists are pointers
 * into the seed, so the seed must stay alive and unchanged while a builder runs. The first failure
 * ends the whole build, and no workbooks are returned.
 */
#include "trial/neis_samples.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "office/xlsx/xlsx_writers.h"
#include "trial/seed_people.h"
#include "trial/trial_folders.h"

namespace mireudam::trial {
namespace {

using office::TextRows;

constexpr const char* kSchoolYear = "2026";
constexpr const char* kSubject = "미적분\u2160";
constexpr const char* kClub = "수학탐구부";

// The seeded students of a class table, in member order; a member not handed in is left out.
std::vector<const storage::Student*> members_of(const SeedClass& table, const TrialSeed& seed) {
  std::vector<const storage::Student*> members;
  for (const SeedMember& member : table.members) {
    const auto& list = member.homeroom ? seed.homeroom_students : seed.other_students;
    // Member numbers count from 1, so number 1 is list[0]. Without the lower bound, number 0 would
    // index outside the list after the subtraction.
    if (member.number >= 1 && member.number <= list.size()) {
      members.push_back(&list[member.number - 1]);
    }
  }
  return members;
}

// The homeroom students in seed order, cut at the size of kCareers, because the career workbook
// reads kCareers[r] for each of these rows.
std::vector<const storage::Student*> homeroom_of(const TrialSeed& seed) {
  std::vector<const storage::Student*> students;
  for (std::size_t i = 0; i < seed.homeroom_students.size() && i < kCareers.size(); ++i) {
    students.push_back(&seed.homeroom_students[i]);
  }
  return students;
}

// Ten digits for rows of this size: 9999 and a six-digit running number, so base 140 and row 0
// give 9999000140. The number follows the row, not the student. The bases 100 (homeroom), 140
// (subject) and 170 (club) keep the numbers apart while the homeroom has at most 40 rows and the
// subject at most 30.
std::string personal_number(std::size_t base, std::size_t row) {
  return fmt::format("9999{:06}", base + row);
}

Result<SeedFile> workbook(std::string name, const std::string& sheet,
                          const std::vector<std::string>& header, const TextRows& rows,
                          const std::vector<std::string>& merges, const std::string& style) {
  auto bytes = office::build_styled_xlsx(sheet, header, rows, merges, style);
  if (!bytes) return fail(std::move(bytes).error());
  return SeedFile{std::move(name), *std::move(bytes)};
}

Result<SeedFile> subject_workbook(const TrialSeed& seed) {
  const auto members = members_of(seed_classes()[1], seed);
  TextRows rows;
  for (std::size_t r = 0; r < members.size(); ++r) {
    // Eleven cells in header order, the last two left empty. `r + 1` makes the class and number
    // cell run 1/1, 1/2 and so on, whatever number the student has in the seed.
    rows.push_back({kSchoolYear, "2", "2", personal_number(140, r), kSubject, "0003000017",
                    fmt::format("1/{}", r + 1), members[r]->name, "재학", "", ""});
  }
  return workbook(std::string("과목별세부능력및특기사항_") + kSubject + "(체험).xlsx",
                  "과목별세부능력및특기사항",
                  {"학년도", "학기", "학년", "학생개인번호", "과목", "과목코드", "반/번호", "성명",
                   "학적변동_x000D_\r\n구분", "세부능력 및 특기사항", "영재·발명교육 기록사항"},
                  rows, {}, "2");
}

enum class HomeroomBook { kAutonomy, kCareer, kBehaviour };

Result<SeedFile> homeroom_workbook(const TrialSeed& seed, HomeroomBook book) {
  static const char* const kAreas[] = {"자율·자치활동_특기사항", "진로활동_특기사항",
                                       "행동특성및종합의견"};
  // Picks from kAreas, kFiles and kSheets alike, so all three arrays must keep the order of the
  // enum.
  const auto index = static_cast<std::size_t>(book);
  std::vector<std::string> header{"영역 구분", "학년도", "학년", "반", "번호", "학생개인번호",
                                  "성명"};
  header.push_back(book == HomeroomBook::kBehaviour ? "행동특성 및 종합의견" : "특기사항");
  if (book == HomeroomBook::kCareer) header.push_back("희망분야");
  // A ninth column without a title, which the merges below join to the record column H.
  if (book == HomeroomBook::kBehaviour) header.push_back("");

  const auto students = homeroom_of(seed);
  TextRows rows;
  std::vector<std::string> merges;
  if (book == HomeroomBook::kBehaviour) merges.push_back("H1:I1");
  for (std::size_t r = 0; r < students.size(); ++r) {
    std::vector<std::string> row{kAreas[index], kSchoolYear, "2", "2",
                                 fmt::format("#{}", students[r]->no), personal_number(100, r),
                                 students[r]->name, ""};
    if (book == HomeroomBook::kCareer) row.emplace_back(kCareers[r]);
    if (book == HomeroomBook::kBehaviour) {
      row.emplace_back();
      // Sheet row 1 is the header, so the student at r = 0 is in sheet row 2 and gets the merge
      // H2:I2.
      merges.push_back(fmt::format("H{0}:I{0}", r + 2));
    }
    rows.push_back(std::move(row));
  }
  static const char* const kFiles[] = {"자율·자치활동_2학년 2반(체험).xlsx",
                                       "진로활동_2학년 2반(체험).xlsx",
                                       "행동특성및종합의견_2학년 2반(체험).xlsx"};
  static const char* const kSheets[] = {"자율·자치활동관리 특기사항 ", "진로활동관리 특기사항 ",
                                        "행동특성및종합의견"};
  return workbook(kFiles[index], kSheets[index], header, rows, merges, "5");
}

Result<SeedFile> club_workbook(const TrialSeed& seed) {
  const auto members = members_of(seed_classes()[2], seed);
  TextRows rows;
  for (std::size_t r = 0; r < members.size(); ++r) {
    const storage::Student& student = *members[r];
    // Grade, class and number come from the student, since a member may be from either student
    // list. The fourth cell, under 학과, stays empty.
    rows.push_back({"동아리활동_특기사항", kSchoolYear, std::to_string(student.grade), "",
                    std::to_string(student.ban), std::to_string(student.no), kClub,
                    personal_number(170, r), student.name, ""});
  }
  return workbook(std::string("동아리활동_") + kClub + "(체험).xlsx",
                  std::string(kClub) + "  _특기사항",
                  {"영역 구분", "학년도", "학년", "학과", "반", "번호",
                   "동아리활동_x000D_\r\n부서명", "학생개인번호", "성명", "특기사항"},
                  rows, {}, "4");
}

}  // namespace

Result<std::vector<SeedFile>> build_neis_samples(const TrialSeed& seed) {
  std::vector<SeedFile> workbooks;
  // Stores a finished workbook or passes its error on; the result keeps the order of the calls
  // below.
  auto add = [&](Result<SeedFile> made) -> Result<void> {
    if (!made) return fail(std::move(made).error());
    workbooks.push_back(*std::move(made));
    return {};
  };
  if (auto done = add(subject_workbook(seed)); !done) return fail(std::move(done).error());
  for (HomeroomBook book : {HomeroomBook::kAutonomy, HomeroomBook::kCareer,
                            HomeroomBook::kBehaviour}) {
    if (auto done = add(homeroom_workbook(seed, book)); !done)
      return fail(std::move(done).error());
  }
  if (auto done = add(club_workbook(seed)); !done) return fail(std::move(done).error());
  return workbooks;
}

Result<void> write_sample_folders(const base::AtomicWriter& writer,
                                  const std::filesystem::path& base,
                                  const std::vector<SeedFile>& workbooks) {
  const std::filesystem::path samples = base / kTrialSamplesFolder;
  // Both folders are made before the first workbook is written, so a folder failure leaves no
  // workbook from this call.
  for (const std::filesystem::path& folder : {samples, base / kTrialExportsFolder}) {
    if (auto made = writer.file_system().create_directories(folder); !made) {
      return fail("체험 폴더를 만들 수 없습니다: " + made.error().describe());
    }
  }
  for (const SeedFile& workbook : workbooks) {
    if (auto written = writer.write(samples / workbook.name, workbook.bytes); !written) {
      return fail("나이스 양식 견본을 쓰지 못했습니다: " + written.error().describe());
    }
  }
  return {};
}

}  // namespace mireudam::trial
