/*
 * Scores how strongly a text shows six signs of AI writing, from evaluative adjectives to
 * sentences of even length. Each signal function looks at the split sentences and returns nothing
 * while its threshold isn't passed. ai_tell runs them in a fixed order, adds the weight of each
 * signal found and caps the sum at 100. `specific` runs parallel to the sentences, and a sentence
 * beyond its end counts as not specific. The result can then be written as a Korean message or as
 * JSON.
 */
#include "drafting/checks/internal/ai_tell.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "drafting/checks/internal/regex_cache.h"
#include "lint/neis_length.h"
#include "text/text_compare.h"
#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

// Narrows to 32 bits by clamping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Collects one signal: counts, marked sentences and terms without repeats.
struct SignalBuilder {
  std::uint64_t total = 0;
  std::vector<std::uint32_t> sentences;
  std::vector<std::string> terms;

  // Records the sentence under its 1-based number. Only the last number is compared, so callers
  // must go through the sentences in ascending order for repeats to be caught.
  void mark(std::size_t index) {
    const auto number = saturate(index + 1);
    if (sentences.empty() || sentences.back() != number) sentences.push_back(number);
  }
  void add_term(std::string_view term) {
    if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.emplace_back(term);
  }
  AiTellSignal signal(AiTellKind kind, std::uint64_t count) const {
    return {kind, saturate(count), sentences, terms};
  }
};

// Counts matches that don't overlap: "aa" occurs once in "aaa". The entry must not be empty,
// because the search position would then never advance and the loop would not end;
// adjective_signal skips empty entries for this reason.
std::size_t count_plain(std::string_view text, std::string_view entry) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(entry); pos != text.npos;
       pos = text.find(entry, pos + entry.size())) {
    ++count;
  }
  return count;
}

// Measures adjectives per 500 characters of the whole text, not per sentence.
std::optional<AiTellSignal> adjective_signal(const std::vector<std::string>& sentences,
                                             const storage::AiTellRules& rules) {
  SignalBuilder found;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    for (const std::string& entry : rules.adjectives) {
      if (entry.empty()) continue;
      const std::size_t count = count_plain(sentences[i], entry);
      if (count == 0) continue;
      found.total += count;
      found.add_term(entry);
      found.mark(i);
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += sentences[i];
  }
  const std::uint64_t chars = lint::neis_length(joined).chars;
  // The minimum length keeps a short text from being flagged for one or two words: with a minimum
  // of 400, 3 hits in 250 characters give 3 * 500 / 400 = 3.75 instead of 6. The 1 rules out
  // division by zero.
  const double per = static_cast<double>(
      std::max<std::uint64_t>({chars, rules.adjective_min_chars, std::uint64_t{1}}));
  // The rate must exceed the limit; a text exactly at it gives no signal.
  if (found.total == 0 ||
      static_cast<double>(found.total) * 500.0 / per <= rules.adjectives_per_500) {
    return std::nullopt;
  }
  return found.signal(AiTellKind::kAdjective, found.total);
}

// A match as a half-open range of offsets in its sentence, with the index of the rule that found
// it.
struct ClicheMatch {
  std::size_t start;
  std::size_t end;
  std::size_t pattern;
};

std::optional<AiTellSignal> cliche_signal(const std::vector<std::string>& sentences,
                                          const storage::AiTellRules& rules) {
  SignalBuilder found;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    std::vector<ClicheMatch> matches;
    for (std::size_t p = 0; p < rules.cliches.size(); ++p) {
      const auto regex = cached_regex(rules.cliches[p]);
      // A pattern without a usable regex is skipped, and the other patterns still count.
      if (!regex) continue;
      for (const PatternMatch& m : find_matches(*regex, sentences[i])) {
        // Empty matches are left out, as they cover no text and would add to the total with an
        // empty term.
        if (m.end > m.start) matches.push_back({m.start, m.end, p});
      }
    }
    // Puts the leftmost match first; at the same start the earlier rule wins, even if a later one
    // matches more text.
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
      return a.start != b.start ? a.start < b.start : a.pattern < b.pattern;
    });
    std::vector<ClicheMatch> kept;
    for (const ClicheMatch& m : matches) {
      // Keeps a stretch of text from being counted twice when several patterns hit it. With 0-4
      // kept, 3-6 overlaps and is dropped, while 4-6 only touches it and stays.
      const bool overlaps = std::any_of(kept.begin(), kept.end(), [&m](const ClicheMatch& k) {
        return k.start < m.end && m.start < k.end;
      });
      if (!overlaps) kept.push_back(m);
    }
    if (kept.empty()) continue;
    found.total += kept.size();
    found.mark(i);
    for (const ClicheMatch& m : kept) {
      found.add_term(std::string_view(sentences[i]).substr(m.start, m.end - m.start));
    }
  }
  if (found.total <= rules.cliches_max) return std::nullopt;
  return found.signal(AiTellKind::kCliche, found.total);
}

// Competency names in non-specific sentences (counted by sentence), or forecasts anywhere
// (counted by match).
std::optional<AiTellSignal> pattern_signal(AiTellKind kind,
                                           const std::vector<std::string>& sentences,
                                           const std::vector<bool>& specific,
                                           const std::vector<std::string>& patterns) {
  SignalBuilder found;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const bool is_specific = i < specific.size() && specific[i];
    if (kind == AiTellKind::kCompetency && is_specific) continue;
    const std::vector<std::string> texts = all_matches(sentences[i], patterns);
    if (texts.empty()) continue;
    found.total += texts.size();
    found.mark(i);
    for (const std::string& text : texts) found.add_term(text);
  }
  if (found.total == 0) return std::nullopt;
  // Two competency names in one sentence count as 1, but two forecasts in one sentence count as 2.
  // The terms list every distinct match in both cases.
  return found.signal(kind, kind == AiTellKind::kCompetency ? found.sentences.size() : found.total);
}

// Marks the sentences that aren't specific and reports them when their share is above the limit.
// With a limit of 0.5, 2 of 4 give no signal and 3 of 4 do. `n` must not be 0, which ai_tell
// ensures by returning early.
std::optional<AiTellSignal> vague_signal(std::size_t n, const std::vector<bool>& specific,
                                         const storage::AiTellRules& rules) {
  SignalBuilder found;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(i < specific.size() && specific[i])) found.mark(i);
  }
  const double share = static_cast<double>(found.sentences.size()) / static_cast<double>(n);
  if (!(share > rules.vague_share)) return std::nullopt;
  return found.signal(AiTellKind::kVague, found.sentences.size());
}

// Compares the spread of sentence lengths with their mean. Lengths 40, 50 and 60 have mean 50 and
// deviation about 8.2, a ratio of about 0.16, and the signal appears if that is below uniform_cv.
std::optional<AiTellSignal> uniform_signal(const std::vector<std::string>& sentences,
                                           const storage::AiTellRules& rules) {
  const std::size_t n = sentences.size();
  // At least two sentences are needed whatever the rules say, since a single one has no deviation
  // and would look perfectly uniform.
  if (n < std::max<std::uint64_t>(rules.uniform_min_sentences, 2)) return std::nullopt;
  std::vector<double> lengths;
  for (const std::string& sentence : sentences) {
    lengths.push_back(static_cast<double>(text::count_chars(text::fold_for_compare(sentence))));
  }
  double sum = 0;
  for (double length : lengths) sum += length;
  const double mean = sum / static_cast<double>(n);
  // Sentences that all fold to nothing have mean 0, which can't be divided by below.
  if (!(mean > 0)) return std::nullopt;
  double squares = 0;
  for (double length : lengths) squares += (length - mean) * (length - mean);
  const double deviation = std::sqrt(squares / static_cast<double>(n));
  if (!(deviation / mean < rules.uniform_cv)) return std::nullopt;
  // The signal concerns the text as a whole, so it names no sentences and the message shows its
  // label without numbers.
  return AiTellSignal{AiTellKind::kUniform, saturate(n), {}, {}};
}

// With no default label, compilers can warn when a new kind isn't handled here. A value outside
// the enum adds nothing to the score.
std::uint32_t weight_of(AiTellKind kind, const storage::AiTellWeights& weights) {
  switch (kind) {
    case AiTellKind::kAdjective:
      return weights.adjective;
    case AiTellKind::kCliche:
      return weights.cliche;
    case AiTellKind::kCompetency:
      return weights.competency;
    case AiTellKind::kSpeculation:
      return weights.speculation;
    case AiTellKind::kVague:
      return weights.vague;
    case AiTellKind::kUniform:
      return weights.uniform;
  }
  return 0;
}

std::string_view label_of(AiTellKind kind) {
  switch (kind) {
    case AiTellKind::kAdjective:
      return "평가 형용사";
    case AiTellKind::kCliche:
      return "상투 연결";
    case AiTellKind::kCompetency:
      return "역량명 나열";
    case AiTellKind::kSpeculation:
      return "추측·전망";
    case AiTellKind::kVague:
      return "구체성 부족";
    case AiTellKind::kUniform:
      return "문장 길이 균일";
  }
  return "";
}

}  // namespace

// These names go into the JSON as "kind", so changing one changes the output for its readers; the
// Korean labels above appear only in the message.
std::string_view ai_tell_kind_name(AiTellKind kind) {
  switch (kind) {
    case AiTellKind::kAdjective:
      return "adjective";
    case AiTellKind::kCliche:
      return "cliche";
    case AiTellKind::kCompetency:
      return "competency";
    case AiTellKind::kSpeculation:
      return "speculation";
    case AiTellKind::kVague:
      return "vague";
    case AiTellKind::kUniform:
      return "uniform";
  }
  return "";
}

AiTell ai_tell(const std::vector<std::string>& sentences, const std::vector<bool>& specific,
               const storage::AiTellRules& rules) {
  AiTell tell;
  if (sentences.empty()) return tell;
  // The order of this array is the order of signals in both the message and the JSON.
  const std::optional<AiTellSignal> signals[] = {
      adjective_signal(sentences, rules),
      cliche_signal(sentences, rules),
      pattern_signal(AiTellKind::kCompetency, sentences, specific, rules.competency),
      pattern_signal(AiTellKind::kSpeculation, sentences, specific, rules.speculation),
      vague_signal(sentences.size(), specific, rules),
      uniform_signal(sentences, rules),
  };
  // The sum is 64 bits wide, so six 32-bit weights can't overflow it before the cap: 40 + 35 + 30
  // = 105 is reported as 100.
  std::uint64_t score = 0;
  for (const auto& signal : signals) {
    if (!signal) continue;
    score += weight_of(signal->kind, rules.weights);
    tell.signals.push_back(*signal);
  }
  tell.score = static_cast<std::uint32_t>(std::min<std::uint64_t>(score, 100));
  return tell;
}

std::string ai_tell_message(const AiTell& tell) {
  std::vector<std::string> parts;
  for (const AiTellSignal& signal : tell.signals) {
    if (signal.sentences.empty()) {
      parts.emplace_back(label_of(signal.kind));
    } else {
      // A cliche signal in sentences 1 and 3 reads "상투 연결(1, 3번)".
      parts.push_back(
          fmt::format("{}({}번)", label_of(signal.kind), fmt::join(signal.sentences, ", ")));
    }
  }
  return fmt::format("AI 티 {}점: {}. 평가하는 말 대신 이 학생의 장면·행동으로 쓰면 낮아집니다.",
                     tell.score, fmt::join(parts, ", "));
}

nlohmann::ordered_json ai_tell_json(const AiTell& tell) {
  nlohmann::ordered_json signals = nlohmann::ordered_json::array();
  for (const AiTellSignal& signal : tell.signals) {
    // Each inner list is a pair that starts with a string, so nlohmann::json builds an object from
    // them, and ordered_json keeps the keys in the order written.
    signals.push_back({{"kind", ai_tell_kind_name(signal.kind)},
                       {"count", signal.count},
                       {"sentences", signal.sentences},
                       {"terms", signal.terms}});
  }
  return {{"score", tell.score}, {"signals", std::move(signals)}};
}

}  // namespace mireudam::ai::checks
