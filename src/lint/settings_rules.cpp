/*
 * Turns a list of terms into one lint rule with its compiled matcher. build_term_rule joins the
 * escaped terms into a single alternation, gets the compiled form from a process-wide cache and
 * pairs it with the fixed texts of the kind. The pattern text alone is the cache key, so both
 * kinds share an entry when their terms are equal.
 */
#include "lint/settings_rules.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "lint/pattern_subset.h"

namespace mireudam::lint {
namespace {

// The compiled term patterns of recent calls, keyed by pattern text (which the term list fixes
// exactly). Settings change rarely, so a few entries serve; a failed compilation is kept as none.
class TermPatternCache {
 public:
  // The lock is not held while compiling, so other threads can use the cache meanwhile. Two
  // threads that miss on one pattern may both store it; a lookup then returns the older entry.
  std::optional<LintPattern> get(const std::string& pattern) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (const auto& [key, value] : entries_) {
        if (key == pattern) return value;
      }
    }
    auto compiled = LintPattern::compile(pattern, CaseMode::kSensitive);
    std::optional<LintPattern> value;
    if (compiled) value = std::move(*compiled);
    std::lock_guard<std::mutex> lock(mu_);
    // Drops the entry stored first; a hit does not move an entry, so recent use does not keep one
    // in.
    if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
    entries_.emplace_back(pattern, value);
    return value;
  }

 private:
  static constexpr std::size_t kCapacity = 16;

  // Guarded by mu_; oldest first.
  std::mutex mu_;
  std::vector<std::pair<std::string, std::optional<LintPattern>>> entries_;
};

TermPatternCache& term_pattern_cache() {
  static TermPatternCache cache;
  return cache;
}

LintRule school_name_rule() {
  LintRule rule;
  rule.id = std::string(kSchoolNameRuleId);
  rule.category = "학교 식별";
  rule.severity = LintSeverity::kError;
  rule.source = "2026 기재요령 유의사항 (2) 학교를 알 수 있는 내용";
  rule.note = "학교를 알 수 있는 표현(설정의 학교명과 그 표기)은 쓸 수 없습니다.";
  return rule;
}

LintRule extra_term_rule() {
  LintRule rule;
  rule.id = std::string(kExtraTermRuleId);
  rule.category = "더 가릴 말";
  rule.severity = LintSeverity::kWarn;
  rule.source = "더 가릴 말";
  rule.note =
      "더 가릴 말로 정해 둔 말입니다. 학교·사람을 알 수 있는 말이면 고치세요(AI로 보낼 때는 "
      "가려집니다).";
  return rule;
}

}  // namespace

std::optional<TermRule> build_term_rule(TermRuleKind kind, const std::vector<std::string>& terms) {
  if (terms.empty()) return std::nullopt;
  std::string pattern;
  for (const std::string& term : terms) {
    // Comparing addresses, not text, marks the first term, so a later term equal to it still gets
    // its separator.
    if (&term != &terms.front()) pattern.push_back('|');
    pattern += escape_regex(term);
  }
  auto regex = term_pattern_cache().get(pattern);
  if (!regex) return std::nullopt;
  LintRule rule = kind == TermRuleKind::kSchoolName ? school_name_rule() : extra_term_rule();
  rule.pattern = std::move(pattern);
  return TermRule{std::move(rule), std::move(*regex)};
}

}  // namespace mireudam::lint
