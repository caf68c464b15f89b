// Class report timings, printed: a store with one homeroom class of 35 students, each with 8
// notes and a draft in each of 5 sections; the drafts are Korean record texts of 3 to 16
// sentences (about 300 to 1,500 bytes) made from varied scenes, some sharing a stock sentence
// with classmates. Five students have last year's record linked and two have a same-named
// student of another year. A round runs build_class_report for each of the 5 sections, gathering
// included; the whole round (every student's draft check in every section) is measured against
// 100 ms in a Release build. The students' checks share up to eight of the machine's threads;
// `taskset -c 0` (or `-c 0,1`) gives the figure of one core (two). Gathering alone is timed beside
// it, as the part that only reads the records.
//
//   mireudam_class_report_bench [rounds [folder]]
//
// rounds: how many rounds to time (default 9; 1 runs one round, for a quick check). The data
// folder is a new folder made inside `folder` (default: the system's temporary folder) and removed
// at the end.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench_row.h"
#include "drafting/checks/class_report.h"
#include "drafting/checks/internal/class_report_input.h"
#include "lint/neis_length.h"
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
constexpr double kGoalMs = 100;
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

// The pieces a draft sentence is made of: where, what the student did, and what came of it.
const char* const kPlaces[] = {
    "학급 자치 회의에서", "과학 탐구 시간에", "체육대회 준비 기간에", "도서관 봉사 활동 중",
    "모둠 발표 수업에서", "환경 동아리 활동에서", "진로 탐색 주간에", "수학 멘토링 시간에",
    "학급 행사 준비에서", "국어 토론 수업에서", "영어 말하기 대회에서", "미술 협동 작품 제작에서",
    "음악 합창 연습에서", "역사 신문 만들기에서", "정보 수업 프로젝트에서", "학교 축제 부스 운영에서",
};
const char* const kActions[] = {
    "친구들의 의견을 표로 정리하여 합의안을 이끌어 냄",
    "실험 조건을 바꾸어 세 번 반복 측정하고 평균값으로 결론을 세움",
    "역할 분담표를 만들어 모둠원 모두가 참여하도록 도움",
    "참고 자료의 출처를 확인하고 잘못 알려진 내용을 바로잡음",
    "발표 자료를 그림과 도표로 다시 구성하여 이해를 도움",
    "분리배출 실태를 일주일 동안 기록하고 개선 방안을 제안함",
    "관심 직업 종사자에게 질문지를 보내 답변을 정리함",
    "어려워하는 친구에게 풀이 과정을 단계별로 설명함",
    "행사 안내문을 직접 써서 게시판에 붙이고 일정을 알림",
    "반대 측 주장의 근거를 미리 조사하여 반론을 준비함",
    "원고를 여러 번 고쳐 쓰며 발음과 억양을 연습함",
    "색채 계획을 제안하고 작품의 주제를 한 문장으로 정리함",
    "파트별 연습 시간을 조정하여 모두가 연습할 수 있게 함",
    "당시 신문 기사를 찾아 사건의 원인과 결과를 비교함",
    "간단한 프로그램을 만들어 학급 출석 통계를 시각화함",
    "부스 운영 순서를 정하고 방문객 안내를 맡음",
    "회의록을 작성하여 결정 사항을 학급 누리집에 공유함",
    "실패한 결과를 숨기지 않고 원인을 분석하여 보고서에 씀",
};
const char* const kResults[] = {
    "이후 학급 규칙을 정할 때 다른 학생들도 같은 방식을 따름",
    "스스로 세운 가설이 틀렸음을 인정하고 새 가설을 세우는 태도를 보임",
    "활동이 끝난 뒤 소감문에 협력의 어려움과 보람을 구체적으로 적음",
    "담임교사에게 개선 방안을 건의하여 실제로 반영됨",
    "친구들로부터 설명이 알기 쉽다는 평가를 받음",
    "처음에는 발표를 망설였으나 두 번째 발표에서는 자신 있게 말함",
    "자신의 진로와 연결하여 더 알아보고 싶은 점을 정리함",
    "결과물을 학년 게시판에 전시하여 다른 반 학생들과 공유함",
    "",
    "",
};
// A sentence many teachers write for several students alike.
const char* const kStock = "수업 시간에 바른 자세로 참여하며 맡은 일을 끝까지 책임지는 모습을 보임";

std::string id_of(char kind, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "01J%c%022d", kind, n);
  return text;
}

// A small fixed generator, so every run builds the same class.
struct Picker {
  std::uint64_t state;
  std::size_t next(std::size_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % bound);
  }
};

template <std::size_t N>
const char* pick(Picker& picker, const char* const (&pool)[N]) {
  return pool[picker.next(N)];
}

// 3 to 16 sentences, about 300 to 1,500 NEIS bytes, different for every student and section;
// every fifth student also writes the stock sentence.
std::string draft_text(int student, int section) {
  Picker picker{static_cast<std::uint64_t>(student * 131 + section * 17 + 1)};
  const std::uint64_t target = 300 + picker.next(1201);
  std::string text;
  if (student % 5 == 0) text = std::string(kStock) + ". ";
  while (lint::neis_length(text).bytes < target) {
    std::string sentence = std::string(pick(picker, kPlaces)) + " " + pick(picker, kActions);
    const std::string result = pick(picker, kResults);
    if (!result.empty()) sentence += "며, " + result;
    text += sentence + ". ";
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

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double worst(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

int run(const fs::path& base, int rounds) {
  const DataPaths paths = build_data_paths(base, base, false, false);
  if (!create_data_folders(paths)) return 1;
  auto store = load_record_store(paths);
  if (!store || !fill(**store)) return 1;
  constexpr std::size_t kSectionCount = std::size(kSections);
  std::vector<std::vector<double>> section_ms(kSectionCount);
  std::vector<double> round_ms;
  std::vector<double> gather_ms;
  for (int round = 0; round < rounds; ++round) {
    double total = 0;
    for (std::size_t k = 0; k < kSectionCount; ++k) {
      const auto start = Clock::now();
      auto report = ai::checks::build_class_report(**store, id_of('C', 1), kSections[k]);
      const double ms = since_ms(start);
      if (!report) return 1;
      if (round == 0) {
        std::printf("%-18s %u written, %zu duplicate sentences, %zu similar pairs, %zu past reuse\n",
                    kSections[k], report->written, report->duplicates.size(),
                    report->similar.size(), report->past_reuse.size());
      }
      section_ms[k].push_back(ms);
      total += ms;
    }
    round_ms.push_back(total);
    const auto start = Clock::now();
    for (const char* section : kSections) {
      if (!ai::checks::gather_class_report(**store, id_of('C', 1), section)) return 1;
    }
    gather_ms.push_back(since_ms(start));
  }
  std::printf("\n%d rounds, %u threads on this machine\n", rounds,
              std::thread::hardware_concurrency());
  std::printf("%-18s  median     worst\n", "");
  for (std::size_t k = 0; k < kSectionCount; ++k) {
    std::printf("%-18s %7.1f ms %7.1f ms\n", kSections[k], median(section_ms[k]),
                worst(section_ms[k]));
  }
  std::printf("%-18s %7.1f ms %7.1f ms  (reading the records only)\n", "gathering, 5 sect.",
              median(gather_ms), worst(gather_ms));
  const double typical = median(round_ms);
  std::printf("%-18s %7.1f ms %7.1f ms  goal < %.0f ms: %s\n", "class, 5 sections", typical,
              worst(round_ms), kGoalMs, typical < kGoalMs ? "met" : "NOT MET");
  bench::print_row({"class report, 35 students x 5 sections, " +
                        std::to_string(std::thread::hardware_concurrency()) + " threads",
                    bench::fixed(typical, 1) + " ms", "-", bench::fixed(typical, 1) + " ms",
                    "< " + bench::fixed(kGoalMs, 0) + " ms", rounds,
                    "worst " + bench::fixed(worst(round_ms), 1) + " ms", typical < kGoalMs});
  return 0;
}

}  // namespace
}  // namespace mireudam::storage

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path base = parent / ("mireudam-class-report-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  const int result = mireudam::storage::run(base, rounds);
  fs::remove_all(base);
  return result;
}
