/*
 * Checks the small text helpers of the drafting pipeline and the source that hands a provider its
 * key. The text tests run tables of input and expected result, mostly to fix how folding, endings
 * and unknown words are treated. The key tests build one KeySource and call it repeatedly while
 * the store behind it changes, watching both the returned key and the log.
 */
#include "drafting/internal/pipeline_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log_capture.h"
#include "platform/secret_store.h"
#include "providers/credential_store.h"
#include "providers/internal/key_source.h"
#include "text/text_compare.h"

namespace mireudam::ai::pipeline {
namespace {

// An ASCII digit is a hit by itself, even with no terms. Otherwise text and terms are compared
// folded: "A.I. 활용" becomes "ai활용" and so contains that term.
TEST(PipelineTextTest, ContainsAnyTerm) {
  struct Case {
    const char* name;
    std::vector<std::string> terms;
    std::string text;
    bool hit;
  };
  const Case kCases[] = {
      {"a digit with no terms", {}, "3회 참여", true},
      {"no terms, no digit", {}, "참여함", false},
      {"a folded hit", {"토론"}, "(토론)에서", true},
      {"terms are compared with the fold: case and punctuation go", {"ai활용"}, "A.I. 활용", true},
      {"no hit", {"발표", "봉사"}, "토론에 참여함", false},
      {"a full-width digit is no ASCII digit", {}, "３회", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contains_any_term(c.terms, c.text), c.hit);
  }
}

// Each word of the phrase loses an ending and its stem must then be generic or occur in the
// reference. For "토론을 발표함" the stems are 토론 and 발표, both found in "토론 발표".
TEST(PipelineTextTest, AllWordsCovered) {
  const std::vector<std::string> endings = {"에서", "을", "를", "함", "에"};
  const std::vector<std::string> generic = {"활동", "적극적"};
  struct Case {
    // A word that equals an ending stays whole, since an empty stem would be found in any
    // reference. So 을 fails against an empty reference but passes against 을지로.
    const char* name;
    std::string reference;  // folded below
    std::string phrase;
    bool covered;
  };
  const Case kCases[] = {
      {"an empty phrase", "", "", true},
      {"a generic stem needs no reference", "", "활동에서 적극적", true},
      {"a stem found in the reference", "토론 발표", "토론을 발표함", true},
      {"a word that is exactly an ending is not cut to nothing", "", "을", false},
      {"an ending word found whole in the reference", "을지로", "을", true},
      {"the first uncovered word ends the test", "토론", "봉사를 토론", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The reference has to be folded by the caller, while the phrase is passed as it is.
    const std::string folded = text::fold_for_compare(c.reference);
    const WordCoverage coverage{endings, endings, generic, folded};
    EXPECT_EQ(all_words_covered(coverage, c.phrase), c.covered);
  }
}

TEST(PipelineTextTest, SentencesNotIn) {
  std::vector<std::string> list;
  // Sentences are added to the list in the order they appear, and each is checked against what has
  // been added so far; the repeat within one text is therefore dropped too.
  sentences_not_in(list, "잘함. 잘함.");
  EXPECT_EQ(list, (std::vector<std::string>{"잘함."}));
  sentences_not_in(list, "열심히 함. 잘함.");
  EXPECT_EQ(list, (std::vector<std::string>{"잘함.", "열심히 함."}));
  sentences_not_in(list, "열심히 함. 잘함.");
  EXPECT_EQ(list.size(), 2u);
}

// The text is trimmed, including the ideographic space U+3000, and ASCII case is ignored; a space
// may stand for the hyphen, and repeat alone is enough. Full-width letters are not converted, so
// such a word ends as kOther, like every unknown or empty one.
TEST(PipelineTextTest, ParseIssueType) {
  struct Case {
    const char* text;
    CritiqueIssueType type;
  };
  const Case kCases[] = {
      {" Standard-Repeat ", CritiqueIssueType::kStandardRepeat},
      {"standard repeat", CritiqueIssueType::kStandardRepeat},
      {"repeat", CritiqueIssueType::kStandardRepeat},
      {"STYLE", CritiqueIssueType::kStyle},
      {"\u3000unsupported\n", CritiqueIssueType::kUnsupported},
      {"Ａdjective", CritiqueIssueType::kOther},
      {"", CritiqueIssueType::kOther},
      {"misc", CritiqueIssueType::kOther},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_issue_type(c.text), c.type);
  }
}

TEST(PipelineTextTest, FirstAndLastWord) {
  // No words gives no value, which callers can tell from an empty word.
  EXPECT_FALSE(text::first_word({}));
  EXPECT_FALSE(text::last_word({}));
  EXPECT_EQ(text::first_word({"가", "나"}), "가");
  EXPECT_EQ(text::last_word({"가", "나"}), "나");
}

// The same over the credential store itself, as the HTTP providers wire it.
TEST(KeySourceTest, OverTheCredentialStore) {
  platform::MemorySecretStore store;
  const KeySource source = key_source(
      [&store](storage::ProviderId provider) { return read_secret(store, provider); },
      storage::ProviderId::kOpenaiCompat);
  log::ScopedCapture capture;
  EXPECT_EQ(source(), std::nullopt);
  // The key is written with spaces around it and comes back without them. The credential functions
  // do this; the KeySource itself changes nothing.
  ASSERT_TRUE(write_secret(store, storage::ProviderId::kOpenaiCompat, std::string(" sk-secret ")));
  EXPECT_EQ(source(), "sk-secret");
  // The failure text contains the key, so logging it would leak the key; the empty capture below
  // shows that nothing is written.
  store.set_failure(std::string("Platform secure storage failure: sk-secret"));
  EXPECT_EQ(source(), std::nullopt);
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace mireudam::ai::pipeline


namespace mireudam::ai {
namespace {

// The source keeps no copy of the key: three calls reach the reader three times, each for the same
// provider. A key stored, changed or lost later therefore takes effect on the next call.
TEST(KeySourceTest, ReadsTheKeyOnEveryCallAndHidesFailures) {
  std::optional<std::string> stored;
  bool failing = false;
  std::vector<storage::ProviderId> asked;
  SecretReader reader = [&](storage::ProviderId provider)
      -> Result<std::optional<std::string>, AiError> {
    asked.push_back(provider);
    // A failed read looks like a missing key to the caller, because a KeySource has no way to
    // return the error.
    if (failing) {
      return fail(AiError{AiErrorCode::kUnknown, "자격 증명 저장소 오류",
                          std::string("Platform secure storage failure: sk-secret"), false,
                          std::nullopt});
    }
    return stored;
  };
  const KeySource source = key_source(reader, storage::ProviderId::kOpenaiCompat);
  log::ScopedCapture capture;
  EXPECT_EQ(source(), std::nullopt);
  stored = " sk-secret \n";
  EXPECT_EQ(source(), " sk-secret \n") << "a key stored later is seen, unchanged";
  failing = true;
  EXPECT_EQ(source(), std::nullopt);
  // Three calls, three entries; a cached key would make this list shorter.
  EXPECT_EQ(asked, std::vector<storage::ProviderId>(3, storage::ProviderId::kOpenaiCompat));
  EXPECT_TRUE(capture.lines().empty());
}

// The same over the credential store itself, as the HTTP providers wire it.
TEST(KeySourceTest, OverTheCredentialStore) {
  platform::MemorySecretStore store;
  const KeySource source = key_source(
      [&store](storage::ProviderId provider) { return read_secret(store, provider); },
      storage::ProviderId::kOpenaiCompat);
  // The capture must start before the first call, or a line logged earlier would be missed.
  log::ScopedCapture capture;
  EXPECT_EQ(source(), std::nullopt);
  ASSERT_TRUE(write_secret(store, storage::ProviderId::kOpenaiCompat, std::string(" sk-secret ")));
  EXPECT_EQ(source(), "sk-secret");
  store.set_failure(std::string("Platform secure storage failure: sk-secret"));
  EXPECT_EQ(source(), std::nullopt);
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace mireudam::ai
