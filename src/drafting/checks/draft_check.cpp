/*
 * Checks a draft against the year's rules, the student's evidence and the classmates' texts, and
 * returns issues, a row per sentence and overall scores. Shared data is prepared once, blank
 * sentences are dropped, and the rest are compared with the classmates in one pass before the
 * sentence checks and then the text-wide checks run. The lists of texts, sources, places, folds
 * and matches share one index and must stay in step. Classmate counts come from the caller or are
 * computed here, but both ways feed the same matching loop. Issues are tallied last, after the
 * final one has been added.
 */
#include "drafting/checks/internal/draft_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>

#include "drafting/checks/internal/evidence_words.h"
#include "drafting/checks/internal/similarity.h"
#include "lint/neis_length.h"
#include "text/text_compare.h"
#include "text/utf8.h"

namespace mireudam::ai::checks {
namespace {

using lint::LintSeverity;

// Student-written material shorter than this (folded) is never looked at for copying, and a run
// this long counts as copied.
constexpr std::size_t kCopiedRunChars = 20;

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::string join_spaced(const std::vector<std::string>& texts) {
  return fmt::format("{}", fmt::join(texts, " "));
}

std::string numbered_list(const std::vector<std::uint32_t>& numbers) {
  std::vector<std::string> parts;
  for (std::uint32_t n : numbers) parts.push_back(fmt::format("{}번", n));
  return fmt::format("{}", fmt::join(parts, ", "));
}

struct StudentMaterial {
  std::string id;
  std::vector<std::string> folded;  // each at least kCopiedRunChars characters
};

// A note gives up to four texts: observation, quote, and the change's before and after. They are
// folded and measured one by one, so a run that would span two of them does not count as copied.
std::vector<StudentMaterial> student_material(const std::vector<EvidenceNote>& evidence) {
  std::vector<StudentMaterial> material;
  for (const EvidenceNote& note : evidence) {
    if (!is_student_written(note)) continue;
    std::vector<std::string_view> texts = {note.observation};
    if (note.quote) texts.push_back(*note.quote);
    if (note.change) {
      texts.push_back(note.change->before);
      texts.push_back(note.change->after);
    }
    StudentMaterial entry{note.id, {}};
    for (std::string_view text : texts) {
      std::string folded = text::fold_for_compare(text);
      // Length is taken after folding and in characters, so spaces do not help a text reach the
      // minimum, and neither do the several bytes a Korean syllable takes in UTF-8.
      if (text::count_chars(folded) >= kCopiedRunChars) entry.folded.push_back(std::move(folded));
    }
    if (!entry.folded.empty()) material.push_back(std::move(entry));
  }
  return material;
}

// Everything a check prepares once and every sentence reads.
struct Prepared {
  const CheckContext& context;
  const storage::CheckRules& rules;
  std::string evidence;  // this and its jamo form are left empty for a stored text
  std::string evidence_jamo;
  std::vector<StudentMaterial> material;
  std::vector<std::string> tokens;
  std::vector<std::string> specific_words;  // for is_specific_fold
  std::unordered_set<std::string> evidence_ids;
  std::vector<std::shared_ptr<const PeerForms>> peer_forms;  // one per peer, in order
};

// The result keeps references to the context and its rules, so the context must outlive it.
Prepared prepare(const CheckContext& context) {
  Prepared p{context, *context.rules, {}, {}, {}, {}, {}, {}, {}};
  // A stored text is not asked for words the evidence does not back, so it needs neither form.
  if (context.mode != CheckMode::kStored) {
    // The source text and the student's own names join the evidence, so that words found in them
    // count as backed too.
    p.evidence = evidence_text(context.evidence, context.keywords) +
                 text::fold_for_compare(context.source_text);
    for (const std::string& name : context.own_names) p.evidence += text::fold_for_compare(name);
    // Built after the last append; earlier, the jamo form would lack the names.
    p.evidence_jamo = text::decompose_jamo(p.evidence);
  }
  p.material = student_material(context.evidence);
  p.tokens = evidence_tokens(context.evidence, p.rules);
  p.specific_words = specific_words(context.keywords, p.rules);
  for (const EvidenceNote& note : context.evidence) p.evidence_ids.insert(note.id);
  // The caller's forms are used when there is one per peer, otherwise all are built here. Either
  // way peer_forms ends up with the same length and order as context.peers, and later loops index
  // both with one number.
  const bool given = context.peer_forms.size() == context.peers.size();
  for (std::size_t i = 0; i < context.peers.size(); ++i) {
    p.peer_forms.push_back(given ? context.peer_forms[i]
                                 : std::make_shared<const PeerForms>(make_peer_forms(context.peers[i])));
  }
  return p;
}

CheckIssue sentence_issue(CheckCode code, LintSeverity severity, std::uint32_t number,
                          std::string message) {
  CheckIssue issue;
  issue.code = code;
  issue.severity = severity;
  issue.sentence = number;
  issue.message = std::move(message);
  return issue;
}

// Starts as a warning and sets no sentence number; a caller that needs an error raises the
// severity afterwards.
CheckIssue text_issue(CheckCode code, std::string message) {
  CheckIssue issue;
  issue.code = code;
  issue.severity = LintSeverity::kWarn;
  issue.message = std::move(message);
  return issue;
}

// A sentence without citations gets one error and nothing more. Otherwise the unknown ids are
// collected into a single error: citing 3 and 9 when only 3 exists reports 9. An unknown id cited
// twice is listed twice.
void check_evidence_numbers(const Prepared& p, const DraftSentence& sentence, std::uint32_t number,
                            std::vector<CheckIssue>& issues) {
  if (sentence.evidence.empty()) {
    issues.push_back(sentence_issue(CheckCode::kMissingEvidence, LintSeverity::kError, number,
                                    "근거 번호가 없는 문장입니다. 근거를 달거나 문장을 빼세요."));
    return;
  }
  std::vector<std::string> unknown;
  for (const std::string& cited : sentence.evidence) {
    if (!p.evidence_ids.contains(cited)) unknown.push_back(cited);
  }
  if (unknown.empty()) return;
  CheckIssue issue =
      sentence_issue(CheckCode::kUnknownEvidence, LintSeverity::kError, number,
                     fmt::format("근거 목록에 없는 번호입니다: {}", fmt::join(unknown, ", ")));
  // Moved only after the message above has been formatted from the same list.
  issue.terms = std::move(unknown);
  issues.push_back(std::move(issue));
}

// Raises one warning per sentence, however many notes it copies from, and names each such note
// once, since any_of stops at its first matching text. Both sides are folded, so different spacing
// does not hide a copied run. A shared run of 19 characters passes, one of 20 is reported.
void check_copied(const Prepared& p, std::string_view folded, std::uint32_t number,
                  std::vector<CheckIssue>& issues) {
  std::vector<std::string> copied;
  for (const StudentMaterial& entry : p.material) {
    if (std::any_of(entry.folded.begin(), entry.folded.end(), [&](const std::string& text) {
          return longest_common_run(folded, text) >= kCopiedRunChars;
        })) {
      copied.push_back(entry.id);
    }
  }
  if (copied.empty()) return;
  CheckIssue issue = sentence_issue(
      CheckCode::kStudentTextCopied, LintSeverity::kWarn, number,
      fmt::format("학생이 쓴 자료({})를 {}자 이상 그대로 옮겼습니다. 학생 자료는 참고만 하고 "
                  "교사가 관찰한 말로 쓰세요.",
                  fmt::join(copied, ", "), kCopiedRunChars));
  issue.terms = std::move(copied);
  issues.push_back(std::move(issue));
}

void check_lint(const Prepared& p, std::string_view sentence, std::uint32_t number,
                std::vector<CheckIssue>& issues) {
  // A check without lint rules skips this step; it is not a failure.
  if (!p.context.lint_rules) return;
  for (lint::LintIssue& found :
       lint_text(sentence, p.context.section_key, *p.context.lint_rules, p.context.lint_context)) {
    // The severity comes from the lint rule, so a lint finding can count as an error or as a
    // warning. The message is built first because the finding is moved into the issue below.
    CheckIssue issue = sentence_issue(CheckCode::kLint, found.severity, number,
                                      fmt::format("「{}」 {}", found.matched, found.message));
    issue.lint = std::move(found);
    issues.push_back(std::move(issue));
  }
}

// What the classmate sentences hold for one candidate sentence.
struct ClassmateMatch {
  // Covers every comparison, exact copies and weak matches included, and ends up in the sentence's
  // row. highest_similar covers only the matches listed in similar, so the warning does not quote
  // the score of a duplicate.
  double highest = 0;  // the highest similarity to any classmate sentence
  // Sets keep the student numbers sorted and list a classmate once, even if several of that
  // classmate's sentences match.
  std::set<std::uint32_t> duplicates;
  std::set<std::uint32_t> similar;
  double highest_similar = 0;
};

// Every candidate sentence against every classmate sentence: `count(peer, i, shared)` sets
// shared[s] to the pieces candidate sentence s and the peer's sentence i have in common, and
// sizes[s] is the number of candidate sentence s's pieces.
template <class Count>
std::vector<ClassmateMatch> match_classmates(const Prepared& p,
                                             const std::vector<std::string>& folds,
                                             const std::vector<std::size_t>& sizes,
                                             const Count& count) {
  std::vector<ClassmateMatch> matches(folds.size());
  std::vector<bool> long_enough;
  for (const std::string& fold : folds) {
    long_enough.push_back(text::count_chars(fold) >= p.rules.thresholds.duplicate_min_chars);
  }
  std::vector<std::size_t> shared;
  for (std::size_t peer = 0; peer < p.peer_forms.size(); ++peer) {
    const std::uint32_t no = p.context.peers[peer].no;
    const PeerForms& forms = *p.peer_forms[peer];
    for (std::size_t i = 0; i < forms.shingles.size(); ++i) {
      // One call fills the counts for all candidate sentences against this classmate sentence. The
      // buffer is reused between calls, so count has to set every entry or an old value would be
      // read.
      count(peer, i, shared);
      for (std::size_t s = 0; s < folds.size(); ++s) {
        ClassmateMatch& match = matches[s];
        // Jaccard similarity is the shared pieces over the pieces in either set: sizes 10 and 8
        // with 6 shared give 6 / 12 = 0.5.
        const double sim = jaccard_of_counts(sizes[s], forms.shingles[i].size(), shared[s]);
        match.highest = std::max(match.highest, sim);
        // An equal sentence that is too short is no duplicate but can still be similar. With a
        // minimum of 15 characters, an identical sentence of 10 goes on to the similarity test. A
        // classmate can also appear in both sets, through two different sentences.
        if (long_enough[s] && folds[s] == forms.folded[i]) {
          match.duplicates.insert(no);
        } else if (sim >= p.rules.thresholds.similar) {
          match.similar.insert(no);
          match.highest_similar = std::max(match.highest_similar, sim);
        }
      }
    }
  }
  return matches;
}

// The candidate sentences' shingles go into one table, so each classmate sentence is read once
// for all of them.
std::vector<ClassmateMatch> match_by_table(const Prepared& p, const std::vector<std::string>& folds,
                                           const std::vector<text::ShingleSet>& shingles) {
  std::vector<std::size_t> sizes;
  std::vector<const text::ShingleSet*> sets;
  for (const text::ShingleSet& set : shingles) {
    sizes.push_back(set.size());
    // The table works on pointers into shingles, so that vector must not change while the table is
    // in use.
    sets.push_back(&set);
  }
  const text::ShingleOverlap overlap(std::move(sets));
  return match_classmates(
      p, folds, sizes,
      [&p, &overlap](std::size_t peer, std::size_t i, std::vector<std::size_t>& shared) {
        overlap.shared_with(p.peer_forms[peer]->shingles[i], shared);
      });
}

// The counts the caller handed in; places[s] is candidate sentence s's place in its list.
std::vector<ClassmateMatch> match_by_counts(const Prepared& p,
                                            const std::vector<std::string>& folds,
                                            const std::vector<std::size_t>& sizes,
                                            const std::vector<std::size_t>& places) {
  return match_classmates(
      p, folds, sizes,
      [&p, &places](std::size_t peer, std::size_t i, std::vector<std::size_t>& shared) {
        const PeerCounts& counts = p.context.peer_counts[peer];
        shared.resize(places.size());
        for (std::size_t s = 0; s < places.size(); ++s) {
          // places[s] is used and not s, because the caller's counts still include the blank
          // sentences dropped here. With steps 3 and 1, the sentence at place 1 and the
          // classmate's sentence 2 meet at 1 * 3 + 2 = 5.
          shared[s] = counts.sentences[places[s] * counts.candidate_step + i * counts.peer_step];
        }
      });
}

// The caller's counts are used all or not at all: a single missing peer sends the whole check back
// to computing them. whole_overlap_counted relies on this test having found own_forms.
bool is_counted(const CheckContext& context) {
  return context.own_forms && context.peer_counts.size() == context.peers.size();
}

// The classmate matches of the texts (places: of each in the candidate's list) and their folds,
// from the caller's counts and forms when it gave them. The fold drops white space, so a trimmed
// sentence folds as the sentence does.
std::vector<ClassmateMatch> compare_classmates(const Prepared& p,
                                               const std::vector<std::string>& texts,
                                               const std::vector<std::size_t>& places,
                                               std::vector<std::string>& folds) {
  // folds is an output and must come in empty, since both branches append one fold per text.
  if (!is_counted(p.context)) {
    std::vector<text::ShingleSet> shingles;
    for (const std::string& text : texts) {
      folds.push_back(text::fold_for_compare(text));
      shingles.push_back(text::shingles_of_fold(folds.back()));
    }
    return match_by_table(p, folds, shingles);
  }
  const PeerForms& own = *p.context.own_forms;
  std::vector<std::size_t> sizes;
  for (std::size_t place : places) {
    // Holds when own_forms was made from the same candidate list, blank sentences included.
    assert(place < own.folded.size() && "the own forms are of the candidate's sentences");
    folds.push_back(own.folded[place]);
    sizes.push_back(own.shingles[place].size());
  }
  return match_by_counts(p, folds, sizes, places);
}

// Adds at most two issues, an error for exact copies and a warning for near ones, so a sentence
// can receive both.
void report_classmates(const ClassmateMatch& match, std::uint32_t number,
                       std::vector<CheckIssue>& issues) {
  const std::set<std::uint32_t>& duplicates = match.duplicates;
  const std::set<std::uint32_t>& similar = match.similar;
  if (!duplicates.empty()) {
    std::vector<std::uint32_t> nos(duplicates.begin(), duplicates.end());
    CheckIssue issue = sentence_issue(
        CheckCode::kDuplicateSentence, LintSeverity::kError, number,
        fmt::format("같은 반 {} 학생의 글에 똑같은 문장이 있습니다. 이 학생의 장면으로 바꾸세요.",
                    numbered_list(nos)));
    issue.student_nos = std::move(nos);
    issues.push_back(std::move(issue));
  }
  if (!similar.empty()) {
    std::vector<std::uint32_t> nos(similar.begin(), similar.end());
    // The message and the similarity field use the same rounded number and so cannot disagree. The
    // threshold was tested on the unrounded value before.
    const double rounded = round_two_decimals(match.highest_similar);
    CheckIssue issue =
        sentence_issue(CheckCode::kSimilarSentence, LintSeverity::kWarn, number,
                       fmt::format("같은 반 {} 학생의 문장과 비슷합니다(유사도 {:.2f}).",
                                   numbered_list(nos), rounded));
    issue.student_nos = std::move(nos);
    issue.similarity = rounded;
    issues.push_back(std::move(issue));
  }
}

// Runs the checks for one sentence in the order their issues appear. Citations are checked only in
// draft mode, and unbacked words in every mode but stored, for which prepare left the evidence
// forms empty.
SentenceCheck check_sentence(const Prepared& p, const DraftSentence& source,
                             std::string_view sentence, const std::string& folded,
                             const ClassmateMatch& classmates, std::uint32_t number,
                             std::vector<CheckIssue>& issues) {
  const CheckMode mode = p.context.mode;
  if (mode == CheckMode::kDraft) check_evidence_numbers(p, source, number, issues);
  std::vector<std::string> unsupported;
  if (mode != CheckMode::kStored) {
    unsupported = unsupported_terms(sentence, p.evidence, p.evidence_jamo, p.rules);
    if (!unsupported.empty()) {
      const std::string words = fmt::format("{}", fmt::join(unsupported, ", "));
      CheckIssue issue = sentence_issue(
          CheckCode::kUnsupportedTerms, LintSeverity::kWarn, number,
          mode == CheckMode::kPolish
              ? fmt::format("원문과 근거에 없는 말: {}. 새 사실을 넣지 않았는지 확인하세요.", words)
              : fmt::format("근거에 없는 말: {}. 사실인지 확인하세요.", words));
      // Copied and not moved, because the list is returned in the sentence's row as well.
      issue.terms = unsupported;
      issues.push_back(std::move(issue));
    }
  }
  check_copied(p, folded, number, issues);
  check_lint(p, sentence, number, issues);
  report_classmates(classmates, number, issues);
  // Decided once and used twice: trait_label_only takes it into account, and the row carries it on
  // to the individuality score and the AI-tell check.
  const bool specific = is_specific_fold(folded, p.tokens, p.specific_words);
  if (auto labels = trait_label_only(sentence, specific, p.rules)) {
    CheckIssue issue = sentence_issue(
        CheckCode::kTraitLabelOnly, LintSeverity::kWarn, number,
        fmt::format("특성 이름({})만 있는 문장입니다. 무엇을 했는지(근거의 장면)를 함께 쓰세요.",
                    fmt::join(*labels, ", ")));
    issue.terms = std::move(*labels);
    issues.push_back(std::move(issue));
  }
  return {number, saturate(lint::neis_length(sentence).bytes), specific,
          round_two_decimals(classmates.highest), std::move(unsupported)};
}

void check_keywords(const Prepared& p, const std::vector<std::string>& used,
                    std::vector<CheckIssue>& issues) {
  const std::vector<std::string>& keywords = p.context.keywords;
  if (keywords.empty()) {
    issues.push_back(text_issue(CheckCode::kKeywordsUnused,
                                "「이 학생만의 키워드」가 없습니다. 인터뷰 정리 화면에서 고르면 "
                                "글이 이 학생만의 것이 됩니다."));
    return;
  }
  // Capped at the number of keywords there are: a rule asking for 3 with 2 chosen needs 2, so the
  // check can be met.
  const std::uint64_t needed =
      std::min<std::uint64_t>(p.rules.thresholds.keywords_needed, keywords.size());
  if (used.size() >= needed) return;
  std::vector<std::string> unused;
  for (const std::string& keyword : keywords) {
    // Walks the student's list and not the used one, so the message names the unused keywords in
    // the student's order.
    if (std::find(used.begin(), used.end(), keyword) == used.end()) unused.push_back(keyword);
  }
  CheckIssue issue = text_issue(
      CheckCode::kKeywordsUnused,
      fmt::format("「이 학생만의 키워드」를 {}개 이상 쓰세요(지금 {}개). 쓰지 않은 키워드: {}",
                  needed, used.size(), fmt::join(unused, ", ")));
  issue.terms = std::move(unused);
  issues.push_back(std::move(issue));
}

// The mean similarity of the whole text (of `size` pieces) to each classmate's text, and how
// many entered it; `shared(peer)` counts the pieces the whole text and the peer's have in common.
template <class Shared>
std::pair<double, std::uint32_t> class_overlap(const Prepared& p, std::size_t size,
                                               const Shared& shared) {
  double sum = 0;
  std::uint32_t compared = 0;
  for (std::size_t peer = 0; peer < p.peer_forms.size(); ++peer) {
    const PeerForms& forms = *p.peer_forms[peer];
    // A classmate without text is left out of the sum and the count, so it does not pull the mean
    // down: 0.2 and 0.4 beside one empty text give 0.3 over two, not 0.2 over three.
    if (!forms.whole) continue;
    sum += jaccard_of_counts(size, forms.whole->size(), shared(peer));
    ++compared;
  }
  // With nobody to compare with, the mean is 0, which the individuality score reads as no overlap.
  return {compared == 0 ? 0.0 : sum / compared, compared};
}

std::pair<double, std::uint32_t> whole_overlap(const Prepared& p, const std::string& joined) {
  const text::ShingleSet whole = text::char_ngram_set(joined);
  return class_overlap(p, whole.size(), [&p, &whole](std::size_t peer) {
    // whole can be dereferenced here because class_overlap skips the peers that lack it before
    // calling.
    return whole.shared_with(*p.peer_forms[peer]->whole);
  });
}

// Valid only after is_counted, as it reads own_forms and one count per peer without checking.
std::pair<double, std::uint32_t> whole_overlap_counted(const Prepared& p) {
  const std::optional<text::ShingleSet>& whole = p.context.own_forms->whole;
  return class_overlap(p, whole ? whole->size() : 0,
                       [&p](std::size_t peer) { return p.context.peer_counts[peer].whole; });
}

// Adds up to 40 points for specific sentences, 30 for keywords and 30 for little overlap. With 3
// of 4 sentences specific, 1 of 2 needed keywords, a mean of 0.1 and a mean_target of 0.1, that is
// 30 + 15 + 15 = 60. rows must not be 0, which check_individuality makes sure of.
std::uint32_t individuality_score(const storage::CheckRules& rules, std::size_t rows,
                                  std::size_t specific_rows, std::size_t used, double mean) {
  const std::uint64_t need = rules.thresholds.keywords_needed;
  const double keyword_part =
      need == 0 ? 30.0
                : 30.0 * std::min(static_cast<double>(used) / static_cast<double>(need), 1.0);
  // The overlap part reaches 0 points at twice the target mean. A target of 0 or less cannot be
  // divided by, so the mean itself, held between 0 and 1, is used instead.
  const double target = 2.0 * rules.report.mean_target;
  const double overlap =
      target > 0 ? std::min(std::max(mean, 0.0) / target, 1.0) : std::min(std::max(mean, 0.0), 1.0);
  const double score = 40.0 * static_cast<double>(specific_rows) / static_cast<double>(rows) +
                       keyword_part + 30.0 * (1.0 - overlap);
  const double rounded = std::round(score);
  // Written as a negation so that NaN gives 0 too; converting NaN or a value that is too large to
  // an integer is undefined, which is why both ends are handled before the cast.
  if (!(rounded > 0)) return 0;
  return rounded >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                                 : static_cast<std::uint32_t>(rounded);
}

// Reads the sentence rows and the used keywords from the result, so both must be filled before the
// call. A text without sentences gets no score and no issue.
void check_individuality(const Prepared& p, CheckResult& result, double mean) {
  const std::size_t rows = result.sentences.size();
  if (rows == 0) return;
  std::vector<std::uint32_t> general;
  for (const SentenceCheck& row : result.sentences) {
    if (!row.specific) general.push_back(row.index);
  }
  result.individuality =
      individuality_score(p.rules, rows, rows - general.size(), result.keywords_used.size(), mean);
  // A score equal to the limit passes.
  if (result.individuality >= p.rules.thresholds.low_individuality) return;
  result.issues.push_back(text_issue(
      CheckCode::kLowIndividuality,
      general.empty()
          ? fmt::format("개별화 점수 {}점: 같은 반 글과 겹치는 표현이 많습니다.",
                        result.individuality)
          : fmt::format("개별화 점수 {}점: 일반적인 문장({})에 이 학생의 장면·발화·결과물을 "
                        "넣으세요.",
                        result.individuality, numbered_list(general))));
}

}  // namespace

// folded and shingles get one entry per sentence, blank ones included, so their indexes match the
// caller's list.
PeerForms make_peer_forms(const PeerText& peer) {
  PeerForms forms;
  for (const std::string& sentence : peer.sentences) {
    forms.folded.push_back(text::fold_for_compare(sentence));
    forms.shingles.push_back(text::shingles_of_fold(forms.folded.back()));
  }
  // A given current text decides the whole form even when it is empty: whole then stays unset
  // although there are sentences, and the classmate drops out of the mean.
  if (peer.current) {
    if (!peer.current->empty()) forms.whole = text::char_ngram_set(join_spaced(*peer.current));
  } else if (!peer.sentences.empty()) {
    // The fold drops the spaces that join the sentences, so the whole text folds as the
    // sentences' folds put together.
    std::string folds;
    for (const std::string& fold : forms.folded) folds += fold;
    forms.whole = text::shingles_of_fold(folds);
  }
  return forms;
}

// The rules pointer must be set. A candidate with nothing but blank sentences still runs through
// and gets the text-wide issues, but no rows.
CheckResult check_draft(const DraftCandidate& candidate, const CheckContext& context) {
  assert(context.rules && "a check needs the year's rules");
  const Prepared p = prepare(context);
  CheckResult result;
  result.limit_bytes = context.limit_bytes;

  std::vector<std::string> texts;
  std::vector<const DraftSentence*> sources;
  std::vector<std::size_t> places;  // of each text in the candidate's list
  for (std::size_t place = 0; place < candidate.sentences.size(); ++place) {
    const DraftSentence& sentence = candidate.sentences[place];
    const std::string_view trimmed = text::trim_white_space(sentence.text);
    // Blank sentences take no number, while places remembers where the kept ones stood: for a
    // blank, A and B, the texts A and B are numbered 1 and 2 and have places 1 and 2.
    if (trimmed.empty()) continue;
    texts.emplace_back(trimmed);
    sources.push_back(&sentence);
    places.push_back(place);
  }
  const std::string joined = join_spaced(texts);

  std::vector<std::string> folds;
  const std::vector<ClassmateMatch> classmates = compare_classmates(p, texts, places, folds);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Makes one row per text, in order, which later lets the specific flags be paired with texts.
    result.sentences.push_back(check_sentence(p, *sources[i], texts[i], folds[i], classmates[i],
                                              saturate(i + 1), result.issues));
  }
  std::string joined_fold;  // the fold of `joined`: the spaces drop out
  for (const std::string& fold : folds) joined_fold += fold;
  result.keywords_used = keywords_in_fold(joined_fold, context.keywords);
  check_keywords(p, result.keywords_used, result.issues);
  // Measured on the joined text, so the spaces between sentences count as well, and the total can
  // exceed the sum of the rows.
  const std::uint64_t bytes = lint::neis_length(joined).bytes;
  result.bytes = saturate(bytes);
  // Compares the full 64-bit count and not the clamped result.bytes.
  if (bytes > context.limit_bytes) {
    CheckIssue issue = text_issue(
        CheckCode::kOverLimit,
        fmt::format("한도 {}바이트를 {}바이트 넘습니다. 「줄이기」로 줄이거나 문장을 빼세요.",
                    context.limit_bytes, bytes - context.limit_bytes));
    issue.severity = LintSeverity::kError;
    result.issues.push_back(std::move(issue));
  }
  if (candidate.insufficient) {
    result.issues.push_back(
        text_issue(CheckCode::kInsufficient,
                   "AI가 근거가 모자라 짧게 썼다고 표시했습니다. 인터뷰에서 장면을 더하면 "
                   "좋아집니다."));
  }
  if (auto repeated = repeated_structure(texts)) {
    CheckIssue issue = text_issue(CheckCode::kRepetitiveStructure, std::move(repeated->message));
    issue.terms = std::move(repeated->terms);
    result.issues.push_back(std::move(issue));
  }
  // The same test as in compare_classmates, so the sentence matches and the whole-text mean come
  // from the same source.
  const auto [mean, compared] =
      is_counted(context) ? whole_overlap_counted(p) : whole_overlap(p, joined);
  result.compared = compared;
  // Gets the unrounded mean; rounding is left to the end so that it does not shift the score.
  check_individuality(p, result, mean);

  std::vector<bool> specific;
  for (const SentenceCheck& row : result.sentences) specific.push_back(row.specific);
  result.ai_tell = ai_tell(texts, specific, p.rules.ai_tell);
  // An empty draft gets no AI-tell warning, whatever its score.
  if (!texts.empty() && result.ai_tell.score >= p.rules.ai_tell.warn_at) {
    result.issues.push_back(text_issue(CheckCode::kAiTell, ai_tell_message(result.ai_tell)));
  }
  // Has to come after the last push to issues, or later ones would be missing from the counts.
  // Whatever is not an error counts as a warning.
  for (const CheckIssue& issue : result.issues) {
    if (issue.severity == LintSeverity::kError) {
      result.errors = saturate(std::uint64_t{result.errors} + 1);
    } else {
      result.warnings = saturate(std::uint64_t{result.warnings} + 1);
    }
  }
  result.mean_similarity = round_two_decimals(mean);
  return result;
}

}  // namespace mireudam::ai::checks
