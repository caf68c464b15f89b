// Masking benchmark: masks a 10,000-character class text against a 35-student roster with
// mask_texts (left-over check included), and scans the same text with a bare search of the
// full-name alternation, so the cost of masking can be read against the cost of one search.
// Prints both throughputs and their ratio, and the same masking on the regular-expression road
// that the literal search replaced. Run from a Release build:
// mireudam_masking_bench [iterations] [mask_texts].
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_row.h"
#include "deid/literal_scan.h"
#include "deid/name_matcher.h"
#include "deid/name_rules.h"
#include "deid/scrub.h"
#include "deid/text_fold.h"
#include "text/utf8.h"

namespace {

using namespace mireudam;
using Clock = std::chrono::steady_clock;

// Builds 35 students, one per given name, with the ten surnames repeating: students 0, 10, 20 and
// 30 share the first. Every seventh, from index 0, also has a former name, which adds five more
// names to find.
std::vector<deid::PersonTerm> make_roster() {
  const char* surnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
  const char* given[] = {"민수", "지훈", "서연", "하은", "도윤", "예준", "시우", "지율", "수아",
                         "지호", "하준", "서준", "유진", "채원", "지민", "현우", "은서", "건우",
                         "다은", "민재", "소율", "태윤", "나연", "준혁", "가은", "우진", "예린",
                         "성민", "수빈", "재원", "연우", "하린", "주원", "시윤", "윤아"};
  std::vector<deid::PersonTerm> roster;
  for (std::size_t i = 0; i < std::size(given); ++i) {
    deid::PersonTerm person;
    person.id = std::to_string(i);
    person.name = std::string(surnames[i % std::size(surnames)]) + given[i];
    if (i % 7 == 0) person.former_names.push_back(std::string("한") + given[i]);
    roster.push_back(std::move(person));
  }
  return roster;
}

// Falls back to the full name when no given-name key can be derived, so the sentence still names
// someone.
std::string given_of(const deid::PersonTerm& person) {
  return deid::given_name_key(person.name).value_or(person.name);
}

// Repeats a cycle of four turns: a full name, a given name, two full names, then no name at all. A
// filler sentence follows in each turn, so the text mixes names with plain prose.
std::string make_class_text(const std::vector<deid::PersonTerm>& roster) {
  const char* fillers[] = {
      "학급 회의에서 의견을 조리 있게 말하며 다른 친구의 생각을 존중하는 태도를 보였다. ",
      "과학 실험 보고서를 꼼꼼하게 작성하여 탐구 과정을 논리적으로 정리하였다. ",
      "봉사 활동에 꾸준히 참여하며 공동체 의식을 기르는 모습이 인상적이었다. ",
  };
  std::string text;
  std::size_t turn = 0;
  // The length is counted in characters, not bytes, as a Hangul syllable takes three bytes in
  // UTF-8. The loop may overshoot by part of a turn; the cut at the end brings the text down to
  // 10,000.
  while (text::count_chars(text) < 10000) {
    const deid::PersonTerm& a = roster[turn % roster.size()];
    // With 35 students the step of 7 reaches just five partners, at indices 3, 10, 17, 24 and 31.
    // Turn 2, for example, pairs student 2 with student 17.
    const deid::PersonTerm& b = roster[(turn * 7 + 3) % roster.size()];
    switch (turn % 4) {
      case 0:
        text += a.name + "는 수업 시간에 발표를 열심히 했다. ";
        break;
      case 1:
        text += given_of(a) + "가 친구들과 협력하여 과제를 마쳤다. ";
        break;
      case 2:
        text += "모둠 활동에서 " + a.name + "와 " + b.name + "님이 토론을 이끌었다. ";
        break;
      default:
        break;
    }
    text += fillers[turn % std::size(fillers)];
    ++turn;
  }
  return std::string(text::truncate_chars(text, 10000));
}

template <class Run>
double best_seconds(int iterations, Run run) {
  // Keeps the fastest run, since interruptions by other work can only add time. The start value
  // exceeds any real run, but it would be returned as it is for zero iterations, so callers pass
  // at least one.
  double best = 1e30;
  for (int i = 0; i < iterations; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::vector<deid::PersonTerm> roster = make_roster();
  const std::string text = make_class_text(roster);

  deid::MaskSource source;
  std::vector<std::string> names;
  for (const deid::PersonTerm& person : roster) {
    // The source holds pointers into the roster, so the roster must neither be resized nor go away
    // while the source is in use. The flag pushed next belongs to the person at the same index.
    source.persons.push_back(&person);
    source.given_name_persons.push_back(true);
    for (std::string& form : deid::student_name_forms(person)) names.push_back(std::move(form));
  }
  source.teacher_names = {"박지성"};
  source.school_name = "한빛고등학교";
  source.student_codes = {"20315", "20316"};
  source.extra_terms = {"한빛동", "미르아파트"};

  // "mask_texts" as a second argument: only the masking, `iterations` times (for a profiler).
  if (argc > 2 && std::string_view(argv[2]) == "mask_texts") {
    for (int i = 0; i < iterations; ++i) {
      if (!deid::mask_texts({text}, source, names)) return 1;
    }
    return 0;
  }

  std::size_t masked_bytes = 0;
  const double mask_seconds = best_seconds(iterations, [&] {
    auto result = deid::mask_texts({text}, source, names);
    if (!result) {
      std::fprintf(stderr, "masking failed: %s (%zu pieces)\n", result.error().message.c_str(),
                   result.error().count);
      // The timing helper ignores what the callable returns, so a failure ends the process here
      // rather than letting the time of a failed masking be reported.
      std::exit(1);
    }
    masked_bytes = result->texts.front().size();
  });

  // The switch is not tied to one call: it stays off until it is set again. It has to be back on
  // before the later maskings, or they would time the regular-expression road too.
  deid::detail::set_literal_search_enabled(false);
  std::string regex_road_text;
  const double regex_road_seconds = best_seconds(iterations, [&] {
    auto result = deid::mask_texts({text}, source, names);
    if (!result) std::exit(1);
    regex_road_text = std::move(result->texts.front());
  });
  deid::detail::set_literal_search_enabled(true);
  // Masks once more with the literal search on, as the first timing kept just the size of its
  // text. The two times are comparable only if both roads give the same bytes.
  auto literal_road = deid::mask_texts({text}, source, names);
  if (!literal_road || literal_road->texts.front() != regex_road_text) {
    std::fprintf(stderr, "the two roads masked the text differently\n");
    return 1;
  }

  // The bare scan: the same full-name alternation, compiled once, searched over the same text.
  std::vector<deid::WeightedPattern> patterns;
  for (const deid::PersonTerm& person : roster) {
    std::vector<deid::WeightedPattern> forms;
    for (const std::string& form : deid::student_name_forms(person)) {
      const deid::FoldedText folded = deid::fold_for_match(form);
      // A form that folds to nothing has no text to look for. The scan loops below move on by the
      // end of each match, so a pattern that matched the empty string would keep them on one spot.
      if (folded.folded.empty()) continue;
      forms.push_back(
          {folded.offsets.size(), deid::normalized_separated_term_pattern(folded.folded)});
    }
    patterns.insert(patterns.end(), forms.begin(), forms.end());
  }
  auto compiled = deid::name_regex_alternation(patterns);
  if (!compiled || !*compiled) return 1;
  // The reference points into the compiled matcher, so that result must outlive the scans below.
  const re2::RE2& regex = (*compiled)->regex();
  // Normalised once, outside the timing: the bare scan pays for the search alone, while masking
  // starts from the raw text.
  const std::string normalized = deid::normalize_for_masking(text);
  std::size_t matches = 0;
  const double scan_seconds = best_seconds(iterations, [&] {
    // Reset in each run, so the printed count is that of one pass and not the sum over the
    // iterations.
    matches = 0;
    const re2::StringPiece input(normalized);
    re2::StringPiece match;
    std::size_t from = 0;
    // Searching from an offset, instead of over a shortened view, lets the engine still see the
    // text before it. Each search starts where the last match ended, so matches don't overlap: a
    // 9-byte match at offset 30 continues at 39.
    while (regex.Match(input, from, input.size(), re2::RE2::UNANCHORED, &match, 1)) {
      ++matches;
      from = static_cast<std::size_t>(match.data() + match.size() - input.data());
    }
  });
  const double compile_scan_seconds = best_seconds(iterations, [&] {
    // A new object per run pays for the compile and also starts without the automaton states that
    // RE2 builds up while searching, which the reused one keeps between runs.
    const re2::RE2 fresh(regex.pattern(), regex.options());
    const re2::StringPiece input(normalized);
    re2::StringPiece match;
    std::size_t from = 0;
    while (fresh.Match(input, from, input.size(), re2::RE2::UNANCHORED, &match, 1)) {
      from = static_cast<std::size_t>(match.data() + match.size() - input.data());
    }
  });

  // Matcher build: the first masking of a roster compiles its alternation; later ones find it
  // kept. The floor is the engine's own compile of the same joined pattern.
  const auto build_row = [&](const char* title, const std::vector<deid::WeightedPattern>& terms) {
    // This call is left out of the timings: it makes sure the matcher has been built once, so the
    // repeated calls below measure finding it again, against a full engine compile.
    auto first = deid::name_regex_alternation(terms);
    if (!first || !*first) std::exit(1);
    const re2::RE2& built = (*first)->regex();
    const double compile_seconds =
        best_seconds(iterations, [&] { const re2::RE2 fresh(built.pattern(), built.options()); });
    const double again_seconds =
        best_seconds(iterations, [&] { (void)deid::name_regex_alternation(terms); });
    std::printf("matcher build, %-10s %8.3f ms (engine compile %8.3f ms, ratio %.2f)\n", title,
                again_seconds * 1e3, compile_seconds * 1e3, again_seconds / compile_seconds);
  };
  build_row("35 names:", patterns);
  std::vector<deid::WeightedPattern> thousand;
  const char* syllables[] = {"가", "나", "다", "라", "마", "바", "사", "아", "자", "차"};
  for (int i = 0; i < 1000; ++i) {
    // The three decimal digits of i pick the syllables, lowest digit first, so the 1,000 names are
    // all different: i = 123 takes syllables 3, 2 and 1 and gives 김라다나.
    const std::string name = std::string("김") + syllables[i % 10] + syllables[(i / 10) % 10] +
                             syllables[(i / 100) % 10];
    const deid::FoldedText folded = deid::fold_for_match(name);
    thousand.push_back(
        {folded.offsets.size(), deid::normalized_separated_term_pattern(folded.folded)});
  }
  build_row("1000 names:", thousand);

  // The literal search's database of the same name lists: its compile time and size.
  const auto literal_row = [&](const char* title, const std::vector<std::string>& terms) {
    std::vector<deid::LiteralTerm> literals;
    for (const std::string& term : terms) {
      literals.push_back({0, deid::fold_for_match(term).folded, deid::TermSpacing::kSeparated});
    }
    std::size_t bytes = 0;
    // At most five builds are timed, however many iterations were asked for, which bounds the time
    // spent on the long list.
    const double seconds = best_seconds(std::min(iterations, 5), [&] {
      std::string error;
      auto set = deid::LiteralSet::build(literals, {}, error);
      if (!set) std::exit(1);
      bytes = set->database_bytes();
    });
    std::printf("literal database, %-10s %8.3f ms, %zu KiB\n", title, seconds * 1e3,
                bytes / 1024);
  };
  literal_row("35 names:", names);
  std::vector<std::string> thousand_names;
  for (int i = 0; i < 1000; ++i) {
    // The same 1,000 names as above, left unfolded because the row folds each term itself.
    thousand_names.push_back(std::string("김") + syllables[i % 10] + syllables[(i / 10) % 10] +
                             syllables[(i / 100) % 10]);
  }
  literal_row("1000 names:", thousand_names);

  // Megabytes of the raw text, used for every throughput below, the scans of the normalised text
  // included. The size therefore cancels out in the ratios, which come down to times.
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("text: %zu characters, %zu bytes; roster: %zu students; %zu name matches\n",
              text::count_chars(text), text.size(), roster.size(), matches);
  std::printf("mask_texts:                 %8.3f ms  %8.2f MB/s  (masked %zu bytes)\n",
              mask_seconds * 1e3, mb / mask_seconds, masked_bytes);
  std::printf("mask_texts, regex road:     %8.3f ms  %8.2f MB/s\n", regex_road_seconds * 1e3,
              mb / regex_road_seconds);
  std::printf("bare scan (compiled once):  %8.3f ms  %8.2f MB/s\n", scan_seconds * 1e3,
              mb / scan_seconds);
  std::printf("bare scan (with compiling): %8.3f ms  %8.2f MB/s\n", compile_scan_seconds * 1e3,
              mb / compile_scan_seconds);
  // Throughput is the inverse of time, so the scan's time goes on top: a 1 ms scan against a 2 ms
  // masking prints 0.50, masking at half the scan's speed.
  std::printf("masking / bare scan throughput: %.2f (compiled once), %.2f (with compiling)\n",
              scan_seconds / mask_seconds, compile_scan_seconds / mask_seconds);
  std::printf("regex road / bare scan throughput: %.2f (compiled once)\n",
              scan_seconds / regex_road_seconds);

  // The row of the summary: rounds of the masking and the bare scan taking turns, each the best
  // of `iterations`; the median round's throughput ratio.
  const int rounds = iterations > 1 ? 9 : 1;
  std::vector<double> ratios;
  std::vector<double> mask_times;
  std::vector<double> scan_times;
  for (int round = 0; round < rounds; ++round) {
    mask_times.push_back(best_seconds(iterations, [&] {
      if (!deid::mask_texts({text}, source, names)) std::exit(1);
    }));
    scan_times.push_back(best_seconds(iterations, [&] {
      const re2::StringPiece input(normalized);
      re2::StringPiece match;
      std::size_t from = 0;
      while (regex.Match(input, from, input.size(), re2::RE2::UNANCHORED, &match, 1)) {
        from = static_cast<std::size_t>(match.data() + match.size() - input.data());
      }
    }));
    // Each ratio comes from two timings taken back to back, so a slowdown that lasts over a round
    // weighs on both sides.
    ratios.push_back(scan_times.back() / mask_times.back());
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double ratio = median(ratios);
  // Sorted so that the first and last elements give the range. The order of the rounds is lost
  // here, which no later step needs.
  std::sort(ratios.begin(), ratios.end());
  bench::print_row({"masking 10,000 characters, 35 students, guard included",
                    bench::fixed(median(mask_times) * 1e3, 3) + " ms",
                    "one RE2 alternation scan " + bench::fixed(median(scan_times) * 1e3, 3) + " ms",
                    bench::fixed(ratio), ">= 0.5 (scan / masking)", rounds,
                    bench::fixed(ratios.front()) + "-" + bench::fixed(ratios.back()),
                    ratio >= 0.5});
  return 0;
}
