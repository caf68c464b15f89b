// Lint throughput, printed: one record section of about 1,500 NEIS bytes against a 50-rule set
// (target: under 0.2 ms per text on one core), and patterns that backtracking engines take
// exponential time on, over growing texts, whose time per character must stay flat.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_row.h"
#include "lint/lint_engine.h"
#include "lint/neis_length.h"
#include "lint/term_lists.h"
#include "text/utf8.h"

namespace mireudam::lint {
namespace {

std::string read_fixture(const char* name) {
  std::ifstream in(std::string(MIREUDAM_BENCH_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const CompiledLintRuleSet& bench_rules() {
  static const CompiledLintRuleSet rules = [] {
    // MIREUDAM_LINT_BENCH_RULES names another rule file, e.g. the built-in one, to time it alike.
    const char* other = std::getenv("MIREUDAM_LINT_BENCH_RULES");
    std::string rules_text;
    if (other != nullptr) {
      std::ifstream in(other, std::ios::binary);
      std::ostringstream read;
      read << in.rdbuf();
      rules_text = read.str();
    } else {
      rules_text = read_fixture("forbidden-bench.json");
    }
    auto set = read_lint_rule_set(rules_text);
    if (!set) {
      std::fprintf(stderr, "rule fixture unreadable: %s\n", set.error().text().c_str());
      std::abort();
    }
    LintCompilation compiled = compile_lint_rules(*set);
    for (const std::string& dropped : compiled.dropped)
      std::fprintf(stderr, "%s\n", dropped.c_str());
    if (compiled.rules.compiled.size() != 50) std::abort();
    return std::move(compiled.rules);
  }();
  return rules;
}

// A section text as teachers write it, with a few hits, cut to about 1,500 NEIS bytes.
std::string section_text() {
  const std::string paragraph =
      "학급 자치회 부회장으로서 1학기 체육대회를 준비하며 반 친구들의 의견을 모아 응원 계획을 "
      "세움. 유튜브 영상을 참고하여 응원 동작을 정리하고 PPT로 발표함. 학교 축제에서 과학 "
      "동아리 부스를 운영하며 Python으로 만든 퀴즈 프로그램을 소개했다. 토론 수업에서 환경 "
      "문제를 주제로 자료를 조사하고 근거를 들어 자신의 주장을 논리적으로 펼침. 학생은 친구의 "
      "의견을 경청하고 존중하는 태도를 보임.\n";
  std::string text;
  for (std::size_t pos = 0;; pos %= paragraph.size()) {
    const std::size_t length = text::decode_utf8_at(paragraph, pos).length;
    const std::string next = paragraph.substr(pos, length);
    if (neis_length(text).bytes + neis_length(next).bytes > 1500) break;
    text += next;
    pos += length;
  }
  return text;
}

LintContext bench_context() {
  LintContext context;
  context.school_terms = school_name_variants("서울고등학교");
  context.extra_terms = extra_term_list({"한빛반", "김민수"}, context.school_terms);
  context.subject = "과학탐구실험";
  return context;
}

CompiledLintRuleSet single_rule(const char* pattern) {
  LintRule rule;
  rule.id = "bench";
  rule.category = "벤치마크";
  rule.pattern = pattern;
  rule.source = "벤치마크";
  LintCompilation compiled = compile_lint_rules(LintRuleSet{1, 2026, {rule}});
  if (compiled.rules.compiled.size() != 1) std::abort();
  return std::move(compiled.rules);
}

// The median time of one call of `run`, in microseconds, over `rounds` timed rounds.
template <class Run>
double median_micros(int rounds, Run run) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto started = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - started;
    times.push_back(elapsed.count());
  }
  std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
  return times[rounds / 2];
}

void bench_section() {
  const CompiledLintRuleSet& rules = bench_rules();
  const std::string text = section_text();
  const LintContext context = bench_context();
  std::size_t issues = 0;
  const double micros =
      median_micros(2000, [&] { issues = lint_text(text, "autonomy", rules, context).size(); });
  std::printf(
      "section lint: %llu NEIS bytes, 50 rules + settings rules, %zu issues: %.1f us "
      "per text (target < 200 us)\n",
      static_cast<unsigned long long>(neis_length(text).bytes), issues, micros);
  bench::print_row({"lint of one section (50 rules + settings rules)", bench::fixed(micros, 1) + " us",
                    "-", bench::fixed(micros, 1) + " us", "< 200 us", 2000, "-", micros < 200});
}

// Time per byte over growing texts; a linear engine keeps it roughly flat.
void bench_growth(const char* title, const char* pattern, const std::string& unit) {
  const CompiledLintRuleSet rules = single_rule(pattern);
  std::printf("%s, pattern %s:\n", title, pattern);
  for (std::size_t count = 1024; count <= 65536; count *= 4) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    std::size_t issues = 0;
    const double micros =
        median_micros(21, [&] { issues = lint_text(text, "autonomy", rules, {}).size(); });
    std::printf("  %6zu characters: %9.1f us, %6.2f ns per character, %zu issues\n", count, micros,
                micros * 1000.0 / static_cast<double>(count), issues);
  }
}

// The sentence-ending rule over one run of syllables: ending in a nominal form every start inside
// the run is refused, ending in "했다" the first search is taken. The second is the floor: one
// search over the run. Both should stay linear in the run's length.
void bench_refused_run(std::size_t longest) {
  const CompiledLintRuleSet& rules = bench_rules();
  std::printf("sentence-ending rule over one run of syllables (refused 함 vs taken 했다):\n");
  for (std::size_t count = 2000; count <= longest; count *= 10) {
    std::string run;
    for (std::size_t i = 0; i < count; ++i) run += "가";
    const std::string refused = run + "함";
    const std::string taken = run + "했다";
    const int rounds = count > 20000 ? 5 : 11;
    const double refused_micros =
        median_micros(rounds, [&] { (void)lint_text(refused, "autonomy", rules, {}); });
    const double taken_micros =
        median_micros(rounds, [&] { (void)lint_text(taken, "autonomy", rules, {}); });
    std::printf("  %6zu syllables: 함 %10.1f us, 했다 %10.1f us, ratio %.2f\n", count,
                refused_micros, taken_micros, refused_micros / taken_micros);
  }
}

void bench_neis_length() {
  const std::string text = section_text();
  volatile std::uint64_t sink = 0;
  const double micros = median_micros(2001, [&] {
    for (int i = 0; i < 100; ++i) sink = sink + neis_length(text).bytes;
  });
  std::printf("neis_length of the section: %.3f us\n", micros / 100.0);
}

}  // namespace
}  // namespace mireudam::lint

// With an argument, runs only that part: "section", "growth", "run" or "neis"; "run" takes the
// longest run as a second one (200,000 syllables unless told).
int main(int argc, char** argv) {
  using namespace mireudam::lint;
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "section") bench_section();
  if (only.empty() || only == "growth") {
    bench_growth("run of \"a\" without \"b\"", "(a|aa)+b", "a");
    bench_growth("Hangul that never reaches the contest word", "[가-힣A-Za-z0-9]*대회", "가");
  }
  if (only.empty() || only == "run") {
    bench_refused_run(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200000);
  }
  if (only.empty() || only == "neis") bench_neis_length();
  return 0;
}
