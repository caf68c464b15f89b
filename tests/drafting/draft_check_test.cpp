/*
 * Runs check_draft on small hand-built drafts and compares findings, message texts, byte counts
 * and scores with worked-out values. A test usually takes a context from context_of, adjusts
 * peers, keywords or rules, wraps its sentences with candidate_of and reads the result through
 * codes or find_issue. Golden bundles one larger input for the fixture comparison and for the run
 * on several threads. Two tests also hand over classmate forms or shared counts prepared in
 * advance and require the result the check reaches by itself. Messages are compared as full
 * strings, so a changed wording breaks the tests here.
 */
#include "drafting/checks/internal/draft_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drafting/checks/internal/similarity.h"
#include "json/json_write.h"
#include "storage/catalog_years.h"

namespace mireudam::ai::checks {
namespace {

using Words = std::vector<std::string>;

std::shared_ptr<const storage::CheckRules> builtin() {
  return storage::builtin_check_rules_for_year(2026);
}

// Zero times gives an empty string. With a one-byte piece, `times` is also the byte length, which
// ByteLimit relies on.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// `count` distinct Hangul syllables from `first` on.
std::string distinct_syllables(char32_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // A Hangul vowel block holds 28 syllables, so a step of 29 changes both the vowel and the
    // final consonant: 가 (U+AC00) is followed by 객 (U+AC1D). Runs stay disjoint as long as their
    // index ranges do.
    const char32_t c = first + static_cast<char32_t>(i) * 29;
    // Writes the three-byte UTF-8 form, which fits only U+0800 to U+FFFF; U+AC00 becomes EA B0 80.
    // A `first` or `count` that leaves the Hangul block would no longer give syllables.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Opened as binary so that line ends reach the comparison unchanged. A file that cannot be opened
// yields an empty string, so the mistake shows up as a failed comparison and not as a read error.
std::string read_fixture(const std::string& name) {
  std::ifstream file(std::string(MIREUDAM_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Evidence lists are matched to texts by position. A text without a list at its index cites
// nothing, and lists beyond the last text are ignored.
DraftCandidate candidate_of(const Words& texts, const std::vector<Words>& evidence = {}) {
  DraftCandidate candidate;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    candidate.sentences.push_back({texts[i], i < evidence.size() ? evidence[i] : Words{}, {}});
  }
  return candidate;
}

CheckContext context_of(CheckMode mode) {
  CheckContext context;
  context.rules = builtin();
  context.section_key = "behavior";
  context.limit_bytes = 1500;
  context.mode = mode;
  return context;
}

// Keeps the order of the issues, so a comparison with this list also fixes the order in which
// findings are reported.
std::vector<CheckCode> codes(const CheckResult& result) {
  std::vector<CheckCode> out;
  for (const CheckIssue& issue : result.issues) out.push_back(issue.code);
  return out;
}

// The pointer leads into `result.issues`, so the result must outlive it. Calls on a temporary
// result may only test for null within the same expression, as the EXPECT_FALSE lines do.
const CheckIssue* find_issue(const CheckResult& result, CheckCode code) {
  for (const CheckIssue& issue : result.issues) {
    if (issue.code == code) return &issue;
  }
  return nullptr;
}

// A teacher's note, a student's reflection, two classmates and a draft of four sentences, the
// second of them blank.
struct Golden {
  DraftCandidate candidate;
  CheckContext context = context_of(CheckMode::kDraft);

  Golden() {
    EvidenceNote teacher;
    teacher.id = "E1";
    teacher.note_id = "note-1";
    teacher.activity = "과학 탐구 발표회";
    teacher.date = "2025-05-20";
    teacher.observation = "태양광 자동차 모형을 만들어 원리를 설명함";
    teacher.role = "발표자";
    EvidenceNote reflection;
    reflection.id = "E2";
    reflection.note_id = "note-2";
    reflection.activity = "탐구 소감문";
    reflection.observation =
        "나는 태양광 자동차를 만들면서 에너지 전환의 원리를 깊이 이해하게 되었다";
    reflection.source_type = "reflection";
    context.evidence = {teacher, reflection};
    context.keywords = {"태양광", "모형"};
    context.peers = {
        {12, {"학급 회의에서 친구들의 의견을 경청하고 정리함."}, std::nullopt, {}},
        {3,
         {"학급 회의에서 친구들의 의견을 경청하고 정리함.", "봉사 활동에 성실히 참여함."},
         Words{"봉사 활동에 성실히 참여함."},
         {}},
    };
    // Each sentence brings its own situation: the first repeats the teacher's note, the second is
    // blank, the third cites E7, which no note carries, beside E2, and the fourth is word for word
    // a sentence of both classmates. The classmates stand as 12 before 3, so the order of student
    // numbers in the output is exercised too.
    candidate =
        candidate_of({"과학 탐구 발표회에서 태양광 자동차 모형을 만들어 원리를 설명함.", " \u3000",
                      "태양광 자동차를 만들면서 에너지 전환의 원리를 깊이 이해함.",
                      "학급 회의에서 친구들의 의견을 경청하고 정리함."},
                     {{"E1"}, {}, {"E2", "E7"}, {"E1"}});
  }
};

// Compares the whole serialized result, so a change in field order, number format or wording shows
// here. The newline is added because the fixture text ends with one while to_file_text's output is
// compared without it.
TEST(DraftCheckTest, GoldenResult) {
  const Golden golden;
  const CheckResult result = check_draft(golden.candidate, golden.context);
  const std::string expected = read_fixture("checks/draft_check_golden.json");
  EXPECT_EQ(json::to_file_text(check_result_json(result)) + "\n", expected);
}

TEST(DraftCheckTest, ParallelChecksOnSharedRulesAgree) {
  const Golden golden;
  const CheckResult expected = check_draft(golden.candidate, golden.context);
  // Sized before the threads start and not resized afterwards, because each thread keeps a
  // reference to its own element. The threads share only `golden`, which is const, and the results
  // are read after the join.
  std::vector<CheckResult> results(8);
  std::vector<std::thread> threads;
  for (CheckResult& result : results) {
    threads.emplace_back([&golden, &result] {
      for (int i = 0; i < 10; ++i) result = check_draft(golden.candidate, golden.context);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const CheckResult& result : results) EXPECT_EQ(result, expected);
}

// The classmate findings of each sentence follow from the sentence against each classmate
// sentence alone, and compare forms made once by the caller give the same result.
TEST(DraftCheckTest, ClassmateFindingsFollowEachPairAlone) {
  // The peers are listed as 4, 9, 2, while the duplicate finding is expected to name 2 before 4.
  // The last sentence equals student 2's whole text but none of the peer sentences, so a check
  // that let whole texts into max_similarity would fail in the loop below.
  CheckContext context = context_of(CheckMode::kStored);
  context.peers = {
      {4, {"학급 회의에서 친구들의 의견을 정리함.", "발표 자료를 정성껏 만듦."}, std::nullopt, {}},
      {9, {"회의에서 친구들의 의견을 정리하고 발표함.", "𠀀𠀁𠀂𠀃 자료를 찾아 정리함."}, std::nullopt, {}},
      {2, {"학급 회의에서 친구들의 의견을 정리함."}, Words{"봉사 활동에 참여함."}, {}},
  };
  const Words sentences = {"학급 회의에서 친구들의 의견을 정리함.", "발표 자료를 정성껏 만들고 발표함.",
                           "𠀀𠀁𠀂𠀃 자료를 찾아 정리함.", "봉사 활동에 참여함."};
  const CheckResult result = check_draft(candidate_of(sentences), context);
  ASSERT_EQ(result.sentences.size(), sentences.size());
  for (std::size_t s = 0; s < sentences.size(); ++s) {
    SCOPED_TRACE(sentences[s]);
    double highest = 0;
    for (const PeerText& peer : context.peers) {
      for (const std::string& other : peer.sentences) {
        highest = std::max(highest, jaccard(text::char_ngram_set(sentences[s]),
                                            text::char_ngram_set(other)));
      }
    }
    // Rounding comes once, after the maximum over the unrounded pairs. Both sides go through the
    // same rounding, so exact comparison of the doubles holds.
    EXPECT_EQ(result.sentences[s].max_similarity, round_two_decimals(highest));
  }
  const CheckIssue* duplicate = find_issue(result, CheckCode::kDuplicateSentence);
  ASSERT_TRUE(duplicate);
  // Sentence numbers in findings count from 1, unlike the index `s` above.
  EXPECT_EQ(duplicate->sentence, 1u);
  EXPECT_EQ(duplicate->student_nos, (std::vector<std::uint32_t>{2, 4}));

  CheckContext given = context;
  for (const PeerText& peer : given.peers) {
    // Forms are matched to peers by position, so they are pushed in the order of `given.peers`.
    given.peer_forms.push_back(std::make_shared<const PeerForms>(make_peer_forms(peer)));
  }
  EXPECT_EQ(check_draft(candidate_of(sentences), given), result);
}

// Counts made beforehand by a caller that compares a whole class give the result of the check's
// own counting, also when a blank sentence moves the places of those after it.
TEST(DraftCheckTest, CountsGivenByTheCallerGiveTheSameResult) {
  CheckContext context = context_of(CheckMode::kStored);
  context.keywords = {"회의", "발표"};
  context.peers = {
      {4, {"학급 회의에서 친구들의 의견을 정리함.", "발표 자료를 정성껏 만듦."}, std::nullopt, {}},
      {9,
       {"회의에서 친구들의 의견을 정리하고 발표함.", "𠀀𠀁𠀂𠀃 자료를 찾아 정리함."},
       std::nullopt,
       {}},
      {2, {"학급 회의에서 친구들의 의견을 정리함."}, Words{"봉사 활동에 참여함."}, {}},
  };
  const Words sentences = {"학급 회의에서 친구들의 의견을 정리함.", " \u3000",
                           "발표 자료를 정성껏 만들고 발표함.", "𠀀𠀁𠀂𠀃 자료를 찾아 정리함.",
                           "봉사 활동에 참여함."};
  const CheckResult expected = check_draft(candidate_of(sentences), context);
  ASSERT_EQ(expected.sentences.size(), 4u);

  CheckContext counted = context;
  // Made from all five texts, the blank one included, while the result has four rows. The check
  // therefore has to find its counts by a sentence's place in the candidate and not by its number
  // in the result.
  const auto own = std::make_shared<const PeerForms>(make_peer_forms({0, sentences, {}, {}}));
  counted.own_forms = own;
  std::vector<std::vector<std::size_t>> tables;  // own sentence s, peer sentence i at s * n + i
  for (const PeerText& peer : context.peers) {
    const auto forms = std::make_shared<const PeerForms>(make_peer_forms(peer));
    counted.peer_forms.push_back(forms);
    // This reference holds only until the next emplace_back on `tables`, so it must not be kept
    // beyond the current peer.
    std::vector<std::size_t>& table = tables.emplace_back();
    for (const text::ShingleSet& mine : own->shingles) {
      for (const text::ShingleSet& theirs : forms->shingles) {
        table.push_back(mine.shared_with(theirs));
      }
    }
  }
  // The counts point into the tables, so the addresses are taken after the last push_back; growth
  // of a table would have moved its numbers. `tables` must also live until check_draft returns.
  // With two peer sentences the steps are 2 and 1, so own index 2 against peer index 1 reads place
  // 2 * 2 + 1 = 5.
  for (std::size_t k = 0; k < tables.size(); ++k) {
    const PeerForms& forms = *counted.peer_forms[k];
    // Both whole forms are dereferenced without a test, which holds because every peer here has
    // either sentences to join or a text of its own. A peer with an empty text list would need a
    // zero instead.
    counted.peer_counts.push_back(
        {tables[k].data(), forms.shingles.size(), 1, own->whole->shared_with(*forms.whole)});
  }
  EXPECT_EQ(check_draft(candidate_of(sentences), counted), expected);
}

// Without a current text a classmate's whole text is its sentences joined with spaces.
TEST(DraftCheckTest, PeerWholeTextIsTheSentencesJoined) {
  // The cases aim at places where handling sentences one by one could differ from handling the
  // joined text: characters outside the basic plane, letters with special lowercase rules such as
  // İ and a word-final Σ, sentences of punctuation alone, and broken UTF-8 whose lead byte ends
  // one sentence while a continuation byte opens the next.
  const std::vector<Words> kCases = {
      {"학급 회의에서 의견을 정리함.", "Ａ𠀀b3 İSTANBUL ΣΑΣ."},
      {"!!", "…"},
      {"짧음", "끝\xE0", "\x80시작", "\xF0\x9F"},
      {"하나."},
  };
  for (std::size_t c = 0; c < kCases.size(); ++c) {
    SCOPED_TRACE(c);
    const Words& sentences = kCases[c];
    std::string joined;
    for (const std::string& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence;
    const PeerForms forms = make_peer_forms({1, sentences, std::nullopt, {}});
    ASSERT_TRUE(forms.whole);
    EXPECT_EQ(*forms.whole, text::char_ngram_set(joined));
  }
}

// A draft of blanks alone has zero bytes and zero individuality, but still gets the findings that
// do not depend on a sentence: no keywords chosen, and the candidate's own insufficient flag.
// U+3000 counts as blank like a space or tab.
TEST(DraftCheckTest, BlankSentencesGetNoNumber) {
  CheckContext context = context_of(CheckMode::kStored);
  DraftCandidate blank = candidate_of({" \t", ""});
  blank.insufficient = true;
  const CheckResult empty = check_draft(blank, context);
  EXPECT_EQ(codes(empty), (std::vector{CheckCode::kKeywordsUnused, CheckCode::kInsufficient}));
  EXPECT_EQ(empty.bytes, 0u);
  EXPECT_EQ(empty.individuality, 0u);
  EXPECT_TRUE(empty.sentences.empty());
  EXPECT_EQ(empty.ai_tell, AiTell{});
  EXPECT_EQ(empty.warnings, 2u);

  const CheckResult rows = check_draft(candidate_of({"첫 문장", "\u3000", " 둘째 문장 "}), context);
  ASSERT_EQ(rows.sentences.size(), 2u);
  EXPECT_EQ(rows.sentences[1].index, 2u);
  // Outer spaces are cut before counting: four syllables of three bytes and one inner space make
  // 13. The total is then 10 for the first sentence, 1 for the joining space and 13, which is 24.
  EXPECT_EQ(rows.sentences[1].bytes, 13u);
  EXPECT_EQ(rows.bytes, 24u);  // joined with one space
}

// One uncited sentence goes through the three modes. Draft mode reports the missing evidence first
// and the unknown word second; polish mode starts with the unknown word, worded for a rewrite;
// stored mode reports neither and leaves the sentence's own list of unsupported words empty.
TEST(DraftCheckTest, ModesDecideEvidenceAndWordFindings) {
  const DraftCandidate candidate = candidate_of({"로봇을 조립함"});
  const CheckResult draft = check_draft(candidate, context_of(CheckMode::kDraft));
  EXPECT_EQ(draft.issues[0].code, CheckCode::kMissingEvidence);
  EXPECT_EQ(draft.issues[1].message, "근거에 없는 말: 로봇. 사실인지 확인하세요.");

  CheckContext polish = context_of(CheckMode::kPolish);
  const CheckResult polished = check_draft(candidate, polish);
  EXPECT_EQ(polished.issues[0].message,
            "원문과 근거에 없는 말: 로봇. 새 사실을 넣지 않았는지 확인하세요.");
  // The source text counts as support in polish mode, so the word it contains is no longer
  // reported.
  polish.source_text = "로봇 조립";
  EXPECT_FALSE(find_issue(check_draft(candidate, polish), CheckCode::kUnsupportedTerms));

  const CheckResult stored = check_draft(candidate, context_of(CheckMode::kStored));
  EXPECT_FALSE(find_issue(stored, CheckCode::kMissingEvidence));
  EXPECT_FALSE(find_issue(stored, CheckCode::kUnsupportedTerms));
  EXPECT_TRUE(stored.sentences[0].unsupported.empty());
}

// The limit itself is still allowed: 1500 bytes pass. The second draft has 1497 bytes, one joining
// space and a three-byte syllable, 1501 in all, so it shows that the joining space counts. The
// finding concerns the whole text and thus carries no sentence number.
TEST(DraftCheckTest, ByteLimit) {
  const CheckContext context = context_of(CheckMode::kStored);
  EXPECT_FALSE(
      find_issue(check_draft(candidate_of({repeat("a", 1500)}), context), CheckCode::kOverLimit));
  const CheckResult over = check_draft(candidate_of({repeat("a", 1497), "가"}), context);
  const CheckIssue* issue = find_issue(over, CheckCode::kOverLimit);
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->message,
            "한도 1500바이트를 1바이트 넘습니다. 「줄이기」로 줄이거나 문장을 빼세요.");
  EXPECT_EQ(issue->severity, lint::LintSeverity::kError);
  EXPECT_FALSE(issue->sentence);
  EXPECT_EQ(over.bytes, 1501u);
}

TEST(DraftCheckTest, SimilarSentencesRoundToTwoDecimals) {
  struct Case {
    const char* name;
    std::size_t core, extra_own, extra_peer;  // distinct syllables
    const char* shown;
    double similarity;
  };
  // The fractions follow from windows of four characters. In the first case both texts have 68
  // syllables and 65 windows, the core gives 52 - 3 = 49 shared ones, and the union is 65 + 65 -
  // 49 = 81. The two values lie on either side of 0.605, so they round apart.
  const Case kCases[] = {
      {"49/81 = 0.6049", 52, 16, 16, "0.60", 0.6},
      {"23/38 = 0.6053", 26, 8, 7, "0.61", 0.61},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string core = distinct_syllables(0xAC00, c.core);
    CheckContext context = context_of(CheckMode::kStored);
    // The core uses indexes from 0, the classmate's tail from 100 and the draft's tail from 200.
    // The counts in the table stay far below 100, so no syllable of one run turns up in another
    // and only the core is shared.
    context.peers = {{5, {core + distinct_syllables(0xAC00 + 29 * 100, c.extra_peer)}, {}, {}}};
    const CheckResult result = check_draft(
        candidate_of({core + distinct_syllables(0xAC00 + 29 * 200, c.extra_own)}), context);
    const CheckIssue* issue = find_issue(result, CheckCode::kSimilarSentence);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->message,
              std::string("같은 반 5번 학생의 문장과 비슷합니다(유사도 ") + c.shown + ").");
    EXPECT_EQ(issue->similarity, c.similarity);
    EXPECT_EQ(result.sentences[0].max_similarity, c.similarity);
  }

  // Equal but shorter than the duplicate minimum: similar, not a duplicate.
  CheckContext context = context_of(CheckMode::kStored);
  // The texts differ only in their closing punctuation, and the similarity is still 1.00. Listing
  // 7 before 2 shows that the message orders students by number.
  context.peers = {{7, {"성실함."}, {}, {}}, {2, {"성실함!"}, {}, {}}};
  const CheckResult short_equal = check_draft(candidate_of({"성실함"}), context);
  EXPECT_FALSE(find_issue(short_equal, CheckCode::kDuplicateSentence));
  ASSERT_TRUE(find_issue(short_equal, CheckCode::kSimilarSentence));
  EXPECT_EQ(find_issue(short_equal, CheckCode::kSimilarSentence)->message,
            "같은 반 2번, 7번 학생의 문장과 비슷합니다(유사도 1.00).");
  EXPECT_EQ(short_equal.sentences[0].max_similarity, 1.0);
}

TEST(DraftCheckTest, IndividualityScore) {
  struct Case {
    const char* name;
    Words sentences;
    Words keywords;
    std::vector<PeerText> peers;
    std::uint32_t score;
    const char* low_message;  // empty: no finding
  };
  // The scores fit a sum of up to 40 for specific sentences, 30 for keywords and 30 for distance
  // from classmates. One keyword of two needed costs half of 30, giving 85; general sentences
  // without keywords or classmates keep 30; a specific sentence copied from a classmate, without
  // keywords, keeps 40.
  const Case kCases[] = {
      {"specific, enough keywords, no classmates",
       {"3월 로봇 대회에 나감", "5월에 발표함"},
       {"로봇", "발표"},
       {},
       100,
       ""},
      {"one keyword of the two needed", {"3월 로봇 대회에 나감"}, {"로봇"}, {}, 85, ""},
      {"general sentences",
       {"성실하게 생활함", "친구를 잘 도움"},
       {},
       {},
       30,
       "개별화 점수 30점: 일반적인 문장(1번, 2번)에 이 학생의 장면·발화·결과물을 넣으세요."},
      {"specific but like the class",
       {"3월에 발표함"},
       {},
       {{4, {"3월에 발표함"}, {}, {}}},
       40,
       "개별화 점수 40점: 같은 반 글과 겹치는 표현이 많습니다."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CheckContext context = context_of(CheckMode::kStored);
    context.keywords = c.keywords;
    context.peers = c.peers;
    const CheckResult result = check_draft(candidate_of(c.sentences), context);
    EXPECT_EQ(result.individuality, c.score);
    EXPECT_EQ(result.compared, c.peers.size());
    const CheckIssue* low = find_issue(result, CheckCode::kLowIndividuality);
    EXPECT_EQ(low ? low->message : "", c.low_message);
    // Using every keyword on a list shorter than the number needed lowers the score but raises no
    // keyword finding, as the second case shows. Cases without keywords are skipped because an
    // empty list has a finding of its own.
    if (!c.keywords.empty()) {
      EXPECT_FALSE(find_issue(result, CheckCode::kKeywordsUnused));
    }
  }
}

TEST(DraftCheckTest, KeywordFindings) {
  CheckContext context = context_of(CheckMode::kStored);
  context.keywords = {"로봇", "발표", "토론"};
  // One of the three keywords occurs and two are needed. The message and `terms` list the unused
  // ones in the order of the context.
  const CheckResult result = check_draft(candidate_of({"로봇을 만듦"}), context);
  const CheckIssue* issue = find_issue(result, CheckCode::kKeywordsUnused);
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->message,
            "「이 학생만의 키워드」를 2개 이상 쓰세요(지금 1개). 쓰지 않은 키워드: 발표, 토론");
  EXPECT_EQ(issue->terms, (Words{"발표", "토론"}));

  // Works on a copy because the built-in rules are shared and const. Even with none needed, an
  // empty keyword list is still reported, with other wording and without `terms`.
  auto rules = std::make_shared<storage::CheckRules>(*builtin());
  rules->thresholds.keywords_needed = 0;
  context.rules = rules;
  context.keywords.clear();
  const CheckResult without = check_draft(candidate_of({"로봇"}), context);
  const CheckIssue* none = find_issue(without, CheckCode::kKeywordsUnused);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->terms);
  EXPECT_EQ(none->message,
            "「이 학생만의 키워드」가 없습니다. 인터뷰 정리 화면에서 고르면 글이 이 학생만의 것이 "
            "됩니다.");
}

}  // namespace
}  // namespace mireudam::ai::checks
