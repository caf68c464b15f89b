/*
 * Wraps RE2 in two forms: a single pattern that reports where it matches, and a set that only
 * reports which patterns match. Both start from lint_options() and add the multi-line flag in the
 * pattern text, so the set's answer can stand in for separate searches. Compiled state sits behind
 * shared pointers to const.
 */
#include "lint/lint_pattern.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <vector>

namespace mireudam::lint {
namespace {

RE2::Options lint_options(CaseMode mode) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_case_sensitive(mode == CaseMode::kSensitive);
  // Compile errors reach the caller through the returned Result instead of RE2's log.
  options.set_log_errors(false);
  return options;
}

}  // namespace

struct PatternScreen::Impl {
  explicit Impl(const RE2::Options& options) : set(options, RE2::UNANCHORED) {}
  RE2::Set set;
};

Result<LintPattern> LintPattern::compile(std::string_view pattern, CaseMode mode) {
  const RE2::Options options = lint_options(mode);
  // "(?m)" gives the page engine's multi-line `^` and `$` for the whole expression.
  std::string text = "(?m)";
  text.append(pattern);
  auto regex = std::make_shared<const RE2>(text, options);
  if (!regex->ok()) return fail(regex->error());
  return LintPattern(std::move(regex));
}

std::size_t LintPattern::capture_groups() const {
  const int groups = regex_->NumberOfCapturingGroups();
  return groups < 0 ? 0 : static_cast<std::size_t>(groups);
}

bool LintPattern::matches_empty() const {
  return RE2::PartialMatch(re2::StringPiece("", 0), *regex_);
}

std::optional<PatternMatch> LintPattern::find(std::string_view text, std::size_t from,
                                              std::size_t group) const {
  // A start equal to text.size() is still searched, since an empty match can lie there.
  if (from > text.size()) return std::nullopt;
  // A group that took no part is told by a null position, so the text itself must have one.
  if (text.data() == nullptr) text = std::string_view("", 0);
  // Slot 0 is the whole match; slot `group` the asked group.
  std::vector<re2::StringPiece> slots(group + 1);
  const re2::StringPiece subject(text.data(), text.size());
  // The full subject is passed with a start offset rather than a substring, so `^` sees the
  // preceding characters and offsets stay relative to the whole text: "ab" searched in "abcab"
  // from 1 gives {3, 5}.
  if (!regex_->Match(subject, from, text.size(), RE2::UNANCHORED, slots.data(),
                     static_cast<int>(slots.size()))) {
    return std::nullopt;
  }
  const auto span_of = [&](const re2::StringPiece& piece) {
    const auto start = static_cast<std::size_t>(piece.data() - text.data());
    return Span{start, start + piece.size()};
  };
  PatternMatch match{span_of(slots[0]), std::nullopt};
  if (group > 0 && slots[group].data() != nullptr) match.group = span_of(slots[group]);
  return match;
}

std::optional<PatternScreen> PatternScreen::build(
    const std::vector<std::pair<std::string, CaseMode>>& patterns) {
  if (patterns.empty()) return std::nullopt;
  // One set has one options object, so it is built case-sensitive and each insensitive pattern
  // carries its own "i" flag.
  auto impl = std::make_shared<Impl>(lint_options(CaseMode::kSensitive));
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // The same flags as LintPattern::compile, set inside each pattern.
    std::string text = patterns[i].second == CaseMode::kInsensitive ? "(?mi)" : "(?m)";
    text += "(?:";
    text += patterns[i].first;
    text += ")";
    // Add() returns the pattern's index, or -1 if it does not parse. Requiring i keeps set indices
    // equal to positions in `patterns`, which matching() hands back.
    if (impl->set.Add(text, nullptr) != static_cast<int>(i)) return std::nullopt;
  }
  if (!impl->set.Compile()) return std::nullopt;
  return PatternScreen(std::move(impl));
}

std::optional<std::vector<std::size_t>> PatternScreen::matching(std::string_view text) const {
  std::vector<int> found;
  RE2::Set::ErrorInfo error{};
  // Match() returns false both for no match and for failure; only the error kind tells them apart.
  // No match yields an empty list, not nullopt.
  if (!impl_->set.Match(re2::StringPiece(text.data(), text.size()), &found, &error) &&
      error.kind != RE2::Set::kNoError) {
    return std::nullopt;
  }
  std::vector<std::size_t> indices(found.begin(), found.end());
  std::sort(indices.begin(), indices.end());
  return indices;
}

bool pattern_matches_empty(const Result<LintPattern>& compiled) {
  return compiled.has_value() && compiled->matches_empty();
}

}  // namespace mireudam::lint
