// Class report timings, printed: a store with one homeroom class of 35 students, each with 8
// notes and a draft of about ten sentences in each of 5 sections; five students have last year's
// record linked and two have a same-named student of another year. build_class_report runs for
// each of the 5 sections, gathering included (target: each under 100 ms in a Release build on
// one core).
//
//   mireudam_class_report_bench [folder]
//
// The data folder is a new folder made inside `folder` (default: the system's temporary folder)
// and removed at the end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "ai/checks/class_report.h"
#include "storage/data_paths.h"
#include "storage/record_files.h"
#include "storage/record_store.h"
#include "storage/record_store_load.h"

namespace mireudam::storage {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStudents = 35;
constexpr int kNotes = 8;
const char* const kSections[] = {"autonomy", "club", "career", "behavior", "individual_detail"};
const char* const kScenes[] = {
    "학급 회의에서 안건을 정리하고 친구들의 의견을 차례로 들음",
    "과학 실험 보고서를 정성껏 완성하고 오차의 원인을 따져 봄",
    "체육대회 응원 도구를 직접 디자인하고 제작 과정을 기록함",
    "도서관 봉사 활동에서 분류 기준을 새로 제안함",
    "모둠 발표에서 자료 조사를 맡아 출처를 꼼꼼히 밝힘",
    "환경 동아리에서 교내 분리배출 실태를 조사함",
    "진로 탐색 시간에 관심 직업의 하루를 인터뷰로 알아봄",
    "수학 문제를 친구에게 설명하며 풀이 과정을 다시 점검함",
    "학급 게시판을 꾸미며 계절 행사를 안내함",
    "급식 당번을 맡아 배식 순서를 정리함",
    "토론 수업에서 반대 의견을 근거와 함께 제시함",
    "독서 감상문에서 인물의 선택을 자신의 경험과 견주어 씀",
};

std::string id_of(char kind, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "01J%c%022d", kind, n);
  return text;
}

// About ten sentences (600 to 1,000 bytes), different for every student and section.
std::string draft_text(int student, int section) {
  std::string text;
  for (int k = 0; k < 10; ++k) {
    const int scene = (student * 7 + section * 3 + k * 5) % 12;
    text += std::string(kScenes[scene]) + (k % 3 == 0 ? "." : "며 " + std::to_string(k + 1) + "회 참여함.");
    text += ' ';
  }
  return text;
}

bool fill(RecordStore& store) {
  auto locked = store.write();
  RecordStoreState& state = locked.state();
  Class homeroom;
  homeroom.meta.id = id_of('C', 1);
  homeroom.name = "2학년 3반";
  for (int s = 0; s < kStudents; ++s) {
    Student student;
    student.meta.id = id_of('S', s);
    student.name = "학생" + std::to_string(s);
    student.school_year = 2026;
    student.no = static_cast<std::uint32_t>(s + 1);
    if (s < 5) {
      Student previous = student;
      previous.meta.id = id_of('P', s);
      previous.school_year = 2025;
      if (!save_student(state, previous, {})) return false;
      student.previous_student_id = previous.meta.id;
    }
    if (s >= 5 && s < 7) {
      Student namesake = student;
      namesake.meta.id = id_of('Q', s);
      namesake.school_year = 2024;
      if (!save_student(state, namesake, {})) return false;
    }
    if (!save_student(state, student, {})) return false;
    homeroom.member_ids.push_back(student.meta.id);
    for (int n = 0; n < kNotes; ++n) {
      Note note;
      note.meta.id = id_of('N', s * kNotes + n);
      note.student_id = student.meta.id;
      note.date = "2026-04-0" + std::to_string(n + 1);
      note.domain = "행동";
      note.activity = kScenes[(s + n) % 12];
      note.evidence = "스스로 나섬";
      note.fields.section_keys = std::vector<std::string>{kSections[n % 5]};
      note.fields.trait_tags = std::vector<std::string>{"diligence", "care"};
      if (!save_note(state, note, {})) return false;
    }
    for (int k = 0; k < 5; ++k) {
      Draft draft;
      draft.meta.id = id_of('D', s * 5 + k);
      draft.student_id = student.meta.id;
      draft.section_key = kSections[k];
      if (draft.section_key == "club") draft.class_id = homeroom.meta.id;
      draft.current = draft_text(s, k);
      if (!save_draft(state, draft, {})) return false;
    }
  }
  return save_class(state, homeroom, {}).has_value();
}

int run(const fs::path& base) {
  const DataPaths paths = build_data_paths(base, base, false, false);
  if (!create_data_folders(paths)) return 1;
  auto store = load_record_store(paths);
  if (!store || !fill(**store)) return 1;
  for (const char* section : kSections) {
    const auto start = Clock::now();
    auto report = ai::checks::build_class_report(**store, id_of('C', 1), section);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!report) return 1;
    std::printf("%-18s %7.1f ms  (%u written, %zu similar pairs, %zu past reuse)%s\n", section, ms,
                report->written, report->similar.size(), report->past_reuse.size(),
                ms < 100 ? "" : "  over 100 ms");
  }
  return 0;
}

}  // namespace
}  // namespace mireudam::storage

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path base = parent / ("mireudam-class-report-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  const int result = mireudam::storage::run(base);
  fs::remove_all(base);
  return result;
}
