// Google Benchmark of one masking call: a 10,000-character class text masked with
// mask_texts_for_request against a 35-student roster (the student, 34 classmates, the teacher,
// the school, student codes and extra terms), table build and left-over check included.
// The bench/ build links its programs to the core only, so this one is built on its own by
// bench/masking_gbench.sh from a Release build tree.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "deid/name_rules.h"
#include "deid/request_masking.h"
#include "text/utf8.h"

namespace {

using namespace mireudam;

// Builds the same roster on every run, with no randomness, so timings can be compared. The 35
// entries of given set the class size: entry 0 becomes the student and the other 34 become
// classmates.
deid::StudentMaskTerms make_terms() {
  const char* surnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
  const char* given[] = {"민수", "지훈", "서연", "하은", "도윤", "예준", "시우", "지율", "수아",
                         "지호", "하준", "서준", "유진", "채원", "지민", "현우", "은서", "건우",
                         "다은", "민재", "소율", "태윤", "나연", "준혁", "가은", "우진", "예린",
                         "성민", "수빈", "재원", "연우", "하린", "주원", "시윤", "윤아"};
  deid::StudentMaskTerms terms;
  for (std::size_t i = 0; i < std::size(given); ++i) {
    deid::PersonTerm person;
    person.id = "s" + std::to_string(i);
    // Surnames repeat every ten people while given names do not: i = 10 takes surname 0 again and
    // yields 김하준.
    person.name = std::string(surnames[i % std::size(surnames)]) + given[i];
    // Five people get a former name as well: i = 0, 7, 14, 21 and 28.
    if (i % 7 == 0) person.former_names.push_back(std::string("한") + given[i]);
    if (i == 0) {
      terms.student = person;
    } else {
      terms.classmate_ids.push_back(person.id);
      terms.other_students.push_back(person);
    }
  }
  // None of the strings from here down appears in the text make_class_text builds, so they add
  // terms without adding exact matches.
  terms.teacher_names = {"박지성"};
  terms.school_name = "한빛고등학교";
  terms.student_codes = {"20315", "20316"};
  terms.extra_terms = {"한빛동", "미르아파트"};
  return terms;
}

std::string make_class_text(const deid::StudentMaskTerms& terms) {
  // Holds pointers into terms, which must outlive this list; index 0 is the student.
  std::vector<const deid::PersonTerm*> roster{&terms.student};
  for (const deid::PersonTerm& other : terms.other_students) roster.push_back(&other);
  const char* fillers[] = {
      "학급 회의에서 의견을 조리 있게 말하며 다른 친구의 생각을 존중하는 태도를 보였다. ",
      "과학 실험 보고서를 꼼꼼하게 작성하여 탐구 과정을 논리적으로 정리하였다. ",
      "봉사 활동에 꾸준히 참여하며 공동체 의식을 기르는 모습이 인상적이었다. ",
  };
  std::string text;
  // Counts characters, not bytes, and the last turn may overshoot 10,000, hence the cut at the
  // end.
  for (std::size_t turn = 0; text::count_chars(text) < 10000; ++turn) {
    const deid::PersonTerm& a = *roster[turn % roster.size()];
    // Only the two-name sentence uses b; turn 2 pairs roster[2] with roster[17], since 2 * 7 + 3 =
    // 17.
    const deid::PersonTerm& b = *roster[(turn * 7 + 3) % roster.size()];
    const std::string given = deid::given_name_key(a.name).value_or(a.name);
    switch (turn % 4) {
      case 0:
        text += a.name + "는 수업 시간에 발표를 열심히 했다. ";
        break;
      case 1:
        text += given + "가 친구들과 협력하여 과제를 마쳤다. ";
        break;
      case 2:
        text += "모둠 활동에서 " + a.name + "와 " + b.name + "님이 토론을 이끌었다. ";
        break;
      // Every fourth turn adds only the filler, leaving stretches with no name in them.
      default:
        break;
    }
    text += fillers[turn % std::size(fillers)];
  }
  return std::string(text::truncate_chars(text, 10000));
}

void BM_MaskClassTextFor35Students(benchmark::State& state) {
  // Roster and text are made before the loop, so their cost stays out of the timing.
  const deid::StudentMaskTerms terms = make_terms();
  const std::string text = make_class_text(terms);
  for (auto _ : state) {
    auto masked = deid::mask_texts_for_request({text}, terms);
    if (!masked) {
      state.SkipWithError("masking failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(masked->texts.front().data());
  }
  // The rate is in UTF-8 bytes, and a Korean syllable takes three.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MaskClassTextFor35Students)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
