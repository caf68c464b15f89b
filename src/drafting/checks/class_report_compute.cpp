#include "drafting/checks/internal/class_report_compute.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <limits>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "drafting/checks/internal/class_report_overlap.h"
#include "drafting/checks/internal/draft_check.h"
#include "drafting/checks/internal/similarity.h"
#include "lint/neis_length.h"
#include "text/sentence_split.h"
#include "text/utf8.h"
#include "util/run_parallel.h"

namespace mireudam::ai::checks {
namespace {

constexpr std::size_t kLongestPhraseWords = 8;
constexpr unsigned kMostThreads = 8;

// A class's checks take at most eight of the machine's threads: more gain little on a class of
// 35 and would crowd out the commands that run beside them.
unsigned check_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::size_t cap(std::uint64_t value) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::size_t>::max()));
}

template <class Row>
Row row_of(const std::vector<WrittenStudent>& written, std::vector<std::size_t> who) {
  std::sort(who.begin(), who.end());
  Row row;
  student_refs(written, who, row.students, row.student_ids);
  return row;
}

// The members with a sentence, in order, each split and given its compare forms on up to
// `threads` threads; the others are missing.
void split_members(const ClassReportInput& input, unsigned threads,
                   std::vector<WrittenStudent>& written, std::vector<MissingRow>& missing) {
  std::vector<WrittenStudent> split(input.members.size());
  util::run_parallel(input.members.size(), threads, [&](std::size_t i) {
    const ReportMember& member = input.members[i];
    WrittenStudent& student = split[i];
    student.sentences = text::split_record_sentences(text::trim_white_space(member.text));
    if (student.sentences.empty()) return;
    student.member = &member;
    for (const std::string& sentence : student.sentences) {
      student.words.push_back(text::split_words(sentence));
    }
    PeerText as_peer;
    as_peer.sentences = student.sentences;
    student.forms = std::make_shared<const PeerForms>(make_peer_forms(as_peer));
  });
  for (std::size_t i = 0; i < split.size(); ++i) {
    if (split[i].member == nullptr) {
      const ReportMember& member = input.members[i];
      missing.push_back({member.student_id, member.no, member.name});
    } else {
      written.push_back(std::move(split[i]));
    }
  }
}

CheckResult local_check(const std::vector<WrittenStudent>& written, std::size_t position,
                        const ClassOverlap& overlap, const ClassReportInput& input,
                        const CheckContext& shared) {
  const WrittenStudent& self = written[position];
  DraftCandidate candidate;
  for (const std::string& sentence : self.sentences)
    candidate.sentences.push_back({sentence, {}, {}});
  CheckContext context = shared;
  context.evidence = self.member->evidence;
  context.keywords = self.member->keywords;
  // The compare forms and the counts are given, so a classmate's number is all the check reads
  // of its text.
  context.own_forms = self.forms;
  for (std::size_t other = 0; other < written.size(); ++other) {
    if (other == position) continue;
    context.peers.push_back({written[other].member->no, {}, std::nullopt, {}});
    context.peer_forms.push_back(written[other].forms);
    context.peer_counts.push_back(overlap.counts(position, other));
  }
  context.limit_bytes = input.limit_bytes;
  return check_draft(candidate, context);
}

bool is_duplicate(const WrittenStudent& a, std::size_t x, const WrittenStudent& b, std::size_t y,
                  std::size_t min_chars) {
  const std::string& folded = a.forms->folded[x];
  return text::count_chars(folded) >= min_chars && folded == b.forms->folded[y];
}

std::vector<DuplicateRow> find_duplicates(const std::vector<WrittenStudent>& written,
                                          std::size_t min_chars) {
  FirstSeenTally tally;
  for (std::size_t p = 0; p < written.size(); ++p) {
    for (std::size_t s = 0; s < written[p].sentences.size(); ++s) {
      const std::string& folded = written[p].forms->folded[s];
      if (text::count_chars(folded) >= min_chars) {
        tally.add(folded, p, written[p].sentences[s]);
      }
    }
  }
  std::vector<DuplicateRow> rows;
  for (const FirstSeenTally::Item& item : tally.items()) {
    if (item.who.size() < 2) continue;
    DuplicateRow row = row_of<DuplicateRow>(written, item.who);
    row.sentence = item.value;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The overlap of two sets is at most the smaller one, so their similarity is at most the ratio
// of the sizes: pairs that cannot reach `threshold` are passed over without counting (a small
// margin keeps pairs at exactly the threshold).
bool may_reach(const text::ShingleSet& a, const text::ShingleSet& b, double threshold) {
  const double smaller = static_cast<double>(std::min(a.size(), b.size()));
  const double larger = static_cast<double>(std::max(a.size(), b.size()));
  return smaller >= threshold * larger - 1e-9;
}

struct PairRecord {
  std::size_t i = 0;
  std::size_t j = 0;
  double score = 0;
  std::size_t x = 0;
  std::size_t y = 0;
};

std::optional<PairRecord> best_sentence_pair(const std::vector<WrittenStudent>& written,
                                             std::size_t i, std::size_t j,
                                             const ClassOverlap& overlap,
                                             const storage::CheckThresholds& thresholds) {
  const WrittenStudent& a = written[i];
  const WrittenStudent& b = written[j];
  const std::size_t min_chars = cap(thresholds.duplicate_min_chars);
  std::optional<PairRecord> best;
  double best_raw = 0;
  for (std::size_t x = 0; x < a.sentences.size(); ++x) {
    for (std::size_t y = 0; y < b.sentences.size(); ++y) {
      const text::ShingleSet& left = a.forms->shingles[x];
      const text::ShingleSet& right = b.forms->shingles[y];
      if (!may_reach(left, right, thresholds.similar)) continue;
      const double s = jaccard_of_counts(left.size(), right.size(), overlap.sentences(i, x, j, y));
      if (s < thresholds.similar || is_duplicate(a, x, b, y, min_chars)) continue;
      if (best && !(s > best_raw)) continue;
      best_raw = s;
      best = PairRecord{i, j, round_two_decimals(s), x, y};
    }
  }
  return best;
}

std::vector<SimilarPair> find_similar_pairs(const std::vector<WrittenStudent>& written,
                                            const ClassOverlap& overlap,
                                            const storage::CheckThresholds& thresholds) {
  std::vector<PairRecord> records;
  for (std::size_t i = 0; i < written.size(); ++i) {
    for (std::size_t j = i + 1; j < written.size(); ++j) {
      if (auto best = best_sentence_pair(written, i, j, overlap, thresholds)) {
        records.push_back(*best);
      }
    }
  }
  std::stable_sort(records.begin(), records.end(), [](const PairRecord& l, const PairRecord& r) {
    if (l.score != r.score) return l.score > r.score;
    if (l.i != r.i) return l.i < r.i;
    return l.j < r.j;
  });
  std::vector<SimilarPair> pairs;
  for (const PairRecord& r : records) {
    const WrittenStudent& a = written[r.i];
    const WrittenStudent& b = written[r.j];
    pairs.push_back({a.member->no, b.member->no, a.member->student_id, b.member->student_id,
                     r.score, a.sentences[r.x], b.sentences[r.y]});
  }
  return pairs;
}

// The fold of each distinct word and its length in characters, made once for the whole phrase
// search: a class's sentences use the same words again and again.
class WordFolds {
 public:
  struct Fold {
    std::string text;
    std::size_t chars = 0;
  };

  // Points into this table, which never moves an entry; `word` must outlive the table.
  const Fold& of(const std::string& word) {
    auto [found, added] = folds_.try_emplace(word);
    if (added) {
      found->second.text = text::fold_for_compare(word);
      found->second.chars = text::count_chars(found->second.text);
    }
    return found->second;
  }

 private:
  std::unordered_map<std::string_view, Fold> folds_;
};

// A sentence's words laid out once for the phrase tally: every run of words is a piece of
// `joined` (the words with one space between) and its fold a piece of `folds` (the words' folds
// put together; the fold works character by character and drops the spaces, so a run's fold is
// its words' folds put together). The tally's keys and values point into these buffers.
struct SentenceRuns {
  std::string joined;
  std::string folds;
  std::vector<std::size_t> word_starts;  // word i at joined[word_starts[i], word_starts[i + 1] - 1)
  std::vector<std::size_t> fold_starts;  // its fold at folds[fold_starts[i], fold_starts[i + 1])
  std::vector<std::size_t> chars_before;  // characters in the folds of the words before word i

  SentenceRuns(const std::vector<std::string>& sentence_words, WordFolds& word_folds) {
    std::size_t chars = 0;
    for (const std::string& word : sentence_words) {
      if (!joined.empty()) joined += ' ';
      word_starts.push_back(joined.size());
      fold_starts.push_back(folds.size());
      chars_before.push_back(chars);
      joined += word;
      const WordFolds::Fold& fold = word_folds.of(word);
      folds += fold.text;
      chars += fold.chars;
    }
    // One past the last word, as if a space followed it.
    word_starts.push_back(joined.size() + 1);
    fold_starts.push_back(folds.size());
    chars_before.push_back(chars);
  }

  std::size_t words() const { return word_starts.size() - 1; }
  // The run of `n` words from word `start`, as written and folded, and its folded length.
  std::string_view phrase(std::size_t start, std::size_t n) const {
    return std::string_view(joined).substr(word_starts[start],
                                           word_starts[start + n] - 1 - word_starts[start]);
  }
  std::string_view key(std::size_t start, std::size_t n) const {
    return std::string_view(folds).substr(fold_starts[start],
                                          fold_starts[start + n] - fold_starts[start]);
  }
  std::size_t key_chars(std::size_t start, std::size_t n) const {
    return chars_before[start + n] - chars_before[start];
  }
};

// FirstSeenTally's rules over runs that point into SentenceRuns held for the whole search, so a
// run costs a hash and, the first time, one entry: no copy of its text. The entries sit in one
// open-addressed table and every entry's positions in one shared list, so adding a run allocates
// nothing beyond the growth of those.
class PhraseTally {
 public:
  struct Item {
    std::string_view key;
    std::string_view value;  // as first met
    std::size_t hash = 0;
    std::size_t students = 0;    // positions counted
    std::size_t first_link = 0;  // the first and last of its positions in links_
    std::size_t last_link = 0;
  };

  void add(std::string_view key, std::size_t position, std::string_view value) {
    if (2 * (items_.size() + 1) > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
      Item& item = items_[slots_[slot] - 1];
      if (item.hash == hash && item.key == key) {
        count(item, position);
        return;
      }
    }
    items_.push_back({key, value, hash, 0, 0, 0});
    slots_[slot] = items_.size();
    count(items_.back(), position);
  }
  // In order of first appearance.
  const std::vector<Item>& items() const { return items_; }
  // The positions of an entry, first met first.
  std::vector<std::size_t> who(const Item& item) const {
    std::vector<std::size_t> positions;
    for (std::size_t link = item.first_link; positions.size() < item.students;
         link = links_[link].next) {
      positions.push_back(links_[link].position);
    }
    return positions;
  }

 private:
  struct Link {
    std::size_t position = 0;
    std::size_t next = 0;
  };

  // Positions come in order, so a position already counted for a key is its last one.
  void count(Item& item, std::size_t position) {
    if (item.students > 0 && links_[item.last_link].position == position) return;
    links_.push_back({position, 0});
    if (item.students == 0) {
      item.first_link = links_.size() - 1;
    } else {
      links_[item.last_link].next = links_.size() - 1;
    }
    item.last_link = links_.size() - 1;
    ++item.students;
  }

  void grow() {
    slots_.assign(std::max<std::size_t>(64, 2 * slots_.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      std::size_t slot = items_[i].hash & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = i + 1;
    }
  }

  std::vector<std::size_t> slots_;  // an entry's index + 1; 0 is a free slot
  std::vector<Item> items_;
  std::vector<Link> links_;
};

// Every run of 1 to kLongestPhraseWords words, shorter runs first and each length from the
// left, keyed by its fold.
void tally_phrases_of(PhraseTally& tally, const SentenceRuns& runs, std::size_t position,
                      std::size_t min_chars) {
  const std::size_t words = runs.words();
  for (std::size_t n = 1; n <= std::min(words, kLongestPhraseWords); ++n) {
    for (std::size_t start = 0; start + n <= words; ++start) {
      if (runs.key_chars(start, n) >= min_chars) {
        tally.add(runs.key(start, n), position, runs.phrase(start, n));
      }
    }
  }
}

std::vector<PhraseRow> find_phrases(const std::vector<WrittenStudent>& written,
                                    const storage::ReportRules& rules) {
  // A deque never moves its elements, so the tally's views stay valid while it grows.
  std::deque<SentenceRuns> runs;
  WordFolds word_folds;
  PhraseTally tally;
  for (std::size_t p = 0; p < written.size(); ++p) {
    for (const std::vector<std::string>& words : written[p].words) {
      tally_phrases_of(tally, runs.emplace_back(words, word_folds), p, cap(rules.phrase_min_chars));
    }
  }
  struct Kept {
    const PhraseTally::Item* item;
    std::vector<std::size_t> who;
    std::size_t key_chars;
    std::size_t at;  // rank of first appearance
  };
  std::vector<Kept> kept;
  const std::vector<PhraseTally::Item>& items = tally.items();
  for (std::size_t at = 0; at < items.size(); ++at) {
    const PhraseTally::Item& item = items[at];
    if (item.students < cap(rules.phrase_min_students)) continue;
    std::vector<std::size_t> who = tally.who(item);
    std::sort(who.begin(), who.end());
    kept.push_back({&item, std::move(who), text::count_chars(item.key), at});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& l, const Kept& r) {
    if (l.who.size() != r.who.size()) return l.who.size() > r.who.size();
    if (l.key_chars != r.key_chars) return l.key_chars > r.key_chars;
    return l.at < r.at;
  });
  std::vector<const Kept*> picked;
  for (const Kept& candidate : kept) {
    if (picked.size() >= cap(rules.max_phrases)) break;
    const bool covered = std::any_of(picked.begin(), picked.end(), [&candidate](const Kept* p) {
      return p->who == candidate.who &&
             p->item->key.find(candidate.item->key) != std::string_view::npos;
    });
    if (!covered) picked.push_back(&candidate);
  }
  std::vector<PhraseRow> rows;
  for (const Kept* p : picked) {
    PhraseRow row = row_of<PhraseRow>(written, p->who);
    row.phrase = std::string(p->item->value);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TraitOrderRow> find_trait_orders(const std::vector<WrittenStudent>& written,
                                             const storage::ReportRules& rules) {
  FirstSeenTally tally;
  for (std::size_t p = 0; p < written.size(); ++p) {
    if (written[p].member->trait_order) tally.add(*written[p].member->trait_order, p);
  }
  std::vector<const FirstSeenTally::Item*> items;
  for (const FirstSeenTally::Item& item : tally.items()) items.push_back(&item);
  std::stable_sort(items.begin(), items.end(), [](const auto* l, const auto* r) {
    if (l->who.size() != r->who.size()) return l->who.size() > r->who.size();
    return l->at < r->at;
  });
  items.resize(std::min(items.size(), cap(rules.max_trait_orders)));
  std::vector<TraitOrderRow> rows;
  for (const FirstSeenTally::Item* item : items) {
    TraitOrderRow row = row_of<TraitOrderRow>(written, item->who);
    row.order = item->key;
    rows.push_back(std::move(row));
  }
  return rows;
}

double mean_jaccard(const std::vector<const text::ShingleSet*>& wholes,
                    const ClassOverlap& overlap) {
  if (wholes.size() < 2) return 0;
  double sum = 0;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < wholes.size(); ++i) {
    for (std::size_t j = i + 1; j < wholes.size(); ++j) {
      sum += jaccard_of_counts(wholes[i]->size(), wholes[j]->size(), overlap.wholes(i, j));
      ++pairs;
    }
  }
  return round_two_decimals(sum / static_cast<double>(pairs));
}

std::vector<PastReuseRow> find_past_reuse(const std::vector<WrittenStudent>& written,
                                          const std::vector<const text::ShingleSet*>& wholes,
                                          double threshold, unsigned threads) {
  std::vector<std::vector<PastReuseRow>> found(written.size());
  util::run_parallel(written.size(), threads, [&](std::size_t p) {
    const ReportMember& member = *written[p].member;
    for (const OtherRecordText& other : member.others) {
      if (text::is_blank(other.text)) continue;
      const double s = jaccard(*wholes[p], text::char_ngram_set(other.text));
      if (s < threshold) continue;
      found[p].push_back({member.student_id, member.no, other.kind, other.section_key,
                          other.school_year, round_two_decimals(s)});
    }
  });
  std::vector<PastReuseRow> rows;
  for (std::vector<PastReuseRow>& student : found) {
    std::move(student.begin(), student.end(), std::back_inserter(rows));
  }
  return rows;
}

StudentRow student_row(const WrittenStudent& student, const CheckResult& check,
                       const std::vector<PastReuseRow>& reuse) {
  const ReportMember& member = *student.member;
  StudentRow row;
  row.student_id = member.student_id;
  row.no = member.no;
  row.name = member.name;
  row.bytes = saturate(lint::neis_length(text::trim_white_space(member.text)).bytes);
  row.sentences = saturate(student.sentences.size());
  row.individuality = check.individuality;
  row.mean_similarity = check.mean_similarity;
  row.ai_tell = check.ai_tell;
  row.errors = check.errors;
  const auto reused = std::count_if(reuse.begin(), reuse.end(), [&member](const PastReuseRow& r) {
    return r.student_id == member.student_id;
  });
  row.warnings = saturate(std::uint64_t{check.warnings} + static_cast<std::uint64_t>(reused));
  for (const SentenceCheck& sentence : check.sentences) {
    if (!sentence.specific) row.generic.push_back(sentence.index);
  }
  for (const CheckIssue& issue : check.issues) {
    if (issue.code == CheckCode::kTraitLabelOnly && issue.sentence) {
      row.trait_label_only.push_back(*issue.sentence);
    }
  }
  return row;
}

void mark_bottom(std::vector<StudentRow>& rows, const storage::CheckRules& rules) {
  std::vector<std::size_t> low;
  for (std::size_t p = 0; p < rows.size(); ++p) {
    if (rows[p].individuality < rules.thresholds.low_individuality) low.push_back(p);
  }
  std::stable_sort(low.begin(), low.end(), [&rows](std::size_t l, std::size_t r) {
    return rows[l].individuality < rows[r].individuality;
  });
  low.resize(std::min(low.size(), cap(rules.report.bottom)));
  for (std::size_t p : low) rows[p].bottom = true;
}

std::uint32_t mean_individuality(const std::vector<StudentRow>& rows) {
  if (rows.empty()) return 0;
  double sum = 0;
  for (const StudentRow& row : rows) sum += row.individuality;
  return saturate(static_cast<std::uint64_t>(std::round(sum / static_cast<double>(rows.size()))));
}

}  // namespace

void FirstSeenTally::add(const std::string& key, std::size_t position, const std::string& value) {
  auto [found, inserted] = index_.try_emplace(key, items_.size());
  if (inserted) items_.push_back({key, value, {}, 0, items_.size()});
  Item& item = items_[found->second];
  ++item.count;
  if (std::find(item.who.begin(), item.who.end(), position) == item.who.end()) {
    item.who.push_back(position);
  }
}

void student_refs(const std::vector<WrittenStudent>& written, const std::vector<std::size_t>& who,
                  std::vector<std::uint32_t>& numbers, std::vector<std::string>& ids) {
  for (std::size_t p : who) {
    numbers.push_back(written[p].member->no);
    ids.push_back(written[p].member->student_id);
  }
}

std::vector<TokenRow> count_edge_tokens(const std::vector<WrittenStudent>& written,
                                        const storage::ReportRules& rules, EdgeWord edge) {
  FirstSeenTally tally;
  for (std::size_t p = 0; p < written.size(); ++p) {
    for (const std::vector<std::string>& words : written[p].words) {
      std::optional<std::string> word =
          edge == EdgeWord::kFirst ? text::first_word(words) : text::last_word(words);
      if (word) tally.add(*word, p);
    }
  }
  std::vector<const FirstSeenTally::Item*> items;
  for (const FirstSeenTally::Item& item : tally.items()) items.push_back(&item);
  std::stable_sort(items.begin(), items.end(), [](const auto* l, const auto* r) {
    if (l->who.size() != r->who.size()) return l->who.size() > r->who.size();
    if (l->count != r->count) return l->count > r->count;
    return l->at < r->at;
  });
  items.resize(std::min(items.size(), cap(rules.max_tokens)));
  std::vector<TokenRow> rows;
  for (const FirstSeenTally::Item* item : items) {
    TokenRow row = row_of<TokenRow>(written, item->who);
    row.token = item->key;
    row.count = item->count;
    rows.push_back(std::move(row));
  }
  return rows;
}

ClassReport compute_class_report(const ClassReportInput& input,
                                 std::shared_ptr<const storage::CheckRules> rules,
                                 std::shared_ptr<const lint::CompiledLintRuleSet> lint_rules,
                                 const lint::LintContext& lint_context) {
  ClassReport report;
  report.class_id = input.class_id;
  report.section_key = input.section_key;
  report.limit_bytes = input.limit_bytes;
  report.members = saturate(input.members.size());

  // Every student's part of the work is independent of the others' and of the thread it runs
  // on, so the report is the same whatever the number of threads.
  const unsigned threads = check_threads();
  std::vector<WrittenStudent> written;
  split_members(input, threads, written, report.missing);
  report.written = saturate(written.size());
  std::vector<const PeerForms*> forms;
  for (const WrittenStudent& student : written) forms.push_back(&*student.forms);
  const ClassOverlap overlap(std::move(forms), threads);

  CheckContext shared;
  shared.rules = rules;
  shared.section_key = input.section_key;
  shared.lint_rules = std::move(lint_rules);
  shared.lint_context = lint_context;
  shared.mode = CheckMode::kStored;
  std::vector<CheckResult> checks(written.size());
  util::run_parallel(written.size(), threads, [&](std::size_t p) {
    checks[p] = local_check(written, p, overlap, input, shared);
  });

  report.duplicates = find_duplicates(written, cap(rules->thresholds.duplicate_min_chars));
  report.similar = find_similar_pairs(written, overlap, rules->thresholds);
  report.phrases = find_phrases(written, rules->report);
  report.openers = count_edge_tokens(written, rules->report, EdgeWord::kFirst);
  report.closers = count_edge_tokens(written, rules->report, EdgeWord::kLast);
  report.trait_orders = find_trait_orders(written, rules->report);

  // A written student has a sentence, so the compare forms hold the whole text's shingles.
  std::vector<const text::ShingleSet*> wholes;
  for (const WrittenStudent& student : written) wholes.push_back(&*student.forms->whole);
  report.mean_jaccard = mean_jaccard(wholes, overlap);
  report.past_reuse = find_past_reuse(written, wholes, rules->report.past_reuse, threads);

  for (std::size_t p = 0; p < written.size(); ++p) {
    report.students.push_back(student_row(written[p], checks[p], report.past_reuse));
  }
  mark_bottom(report.students, *rules);
  report.mean_individuality = mean_individuality(report.students);
  report.rules = std::move(rules);
  return report;
}

}  // namespace mireudam::ai::checks
