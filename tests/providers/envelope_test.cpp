/*
 * Checks how a prompt is sealed with marker lines and how the answer is taken out of whatever text
 * comes back. append_output_rules closes the prompt with the rules and a begin and end marker that
 * carry a nonce, and extract_enveloped_answer needs the same nonce to accept the text between
 * them. The steps for normalizing, stripping fences and defusing lookalikes are also tested alone,
 * mostly as tables of input and expected output. The last two tests cover extract_json_object,
 * which picks one JSON object out of an answer with other text around it.
 */
#include "providers/envelope.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <optional>
#include <string>
#include <vector>

#include "providers/answer_json.h"
#include "util/random_source.h"

namespace mireudam::ai {
namespace {

using deid::AiWarningCode;

// The tests seal and read with this one nonce, and begin() and end() use it unless given another.
// It has the shape make_nonce gives: six lower-case hex digits.
constexpr std::string_view kNonce = "0a1b2c";

std::string begin(std::string_view nonce = kNonce) {
  return "<<<MRD:BEGIN:" + std::string(nonce) + ">>>";
}
std::string end(std::string_view nonce = kNonce) {
  return "<<<MRD:END:" + std::string(nonce) + ">>>";
}

TEST(EnvelopeTest, SealsThePromptWithTheFixedRulesBlock) {
  // The space and newline that end the prompt are dropped, so exactly one blank line stands
  // between it and the heading.
  const std::string sealed = append_output_rules("본문 \n", kNonce);
  const std::string expected =
      "본문\n\n### 출력 규칙\n"
      "- 결과 본문만 아래 두 표식 줄 사이에 쓰십시오. 표식 줄은 한 글자도 바꾸지 말고 그대로 옮겨 "
      "쓰십시오.\n"
      "- 표식 밖에는 아무것도 쓰지 마십시오(인사말·설명·제목·코드 블록 없이).\n"
      "- '학생A', '학생B' 같은 학생 호칭과 [학교명]·[교사]·[기타1] 같은 대괄호 표시는 바꾸거나 "
      "풀어 쓰지 말고 그대로 두십시오.\n"
      "- 실제 이름이나 학교명을 짐작해 넣지 마십시오.\n"
      "\n"
      "<<<MRD:BEGIN:0a1b2c>>>\n(여기에 결과 본문)\n<<<MRD:END:0a1b2c>>>";
  EXPECT_EQ(sealed, expected);

  const std::size_t head_end = sealed.find("### 출력 규칙") + std::string("### 출력 규칙").size();
  const std::size_t marker = sealed.find("<<<MRD:BEGIN:") + std::string("<<<MRD:BEGIN:").size();
  // These are byte counts, not characters. The placeholder has 7 Hangul syllables of 3 bytes, two
  // spaces and two parentheses: 21 + 4 = 25. Any change to the wording of the rules moves the 489.
  EXPECT_EQ(marker - head_end, 489u);
  EXPECT_EQ(kBodyPlaceholder.size(), 25u);
  EXPECT_EQ(append_output_rules("본문 \n", kNonce), sealed);  // pure
}

TEST(EnvelopeTest, NoncesAreSixLowerCaseHexDigits) {
  util::FakeRandom sequence;
  const re2::RE2 shape("^[0-9a-f]{6}$");
  for (int i = 0; i < 10000; ++i) {
    const std::string nonce = make_nonce(sequence);
    ASSERT_TRUE(re2::RE2::FullMatch(nonce, shape)) << nonce;
  }
  // The highest and lowest bytes check the ends of the range. Zeros must be padded to six digits,
  // as a shorter nonce would not fit the marker.
  util::FakeRandom ones({0xff, 0xff, 0xff, 0xff});
  EXPECT_EQ(make_nonce(ones), "ffffff");
  util::FakeRandom zeros({0, 0, 0, 0});
  EXPECT_EQ(make_nonce(zeros), "000000");
}

// One row of the answer table. Whether text is set decides which half of the fields is compared,
// so a row that succeeds leaves the error fields at their defaults. A row that fails must give its
// code and message, and gives an action where pasting again is not the remedy.
struct AnswerCase {
  const char* name;
  std::string answer;
  std::string sent_prompt;
  WithoutMarkers without = WithoutMarkers::kRefuse;
  // Success: the text and the warnings; failure: the code, the message start and the action.
  std::optional<std::string> text;
  std::vector<AiWarningCode> warnings;
  AiErrorCode code = AiErrorCode::kUnknown;
  std::string message;
  AiAction action = AiAction::kPasteAgain;
};

TEST(EnvelopeTest, ReadsTheEnvelopedAnswer) {
  const std::string sent = append_output_rules("학생A의 초안을 쓰세요.", kNonce);
  std::string sent_crlf;
  // Every LF becomes CR LF, as a clipboard may do. The pasted prompt then differs from the sent
  // one in its bytes and must still be recognized.
  for (char c : sent) sent_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // This is what comes back when the rules are copied into the answer: a well-formed pair of
  // markers with just the placeholder inside.
  const std::string rules_echo = begin() + "\n(여기에 결과 본문)\n" + end() + "\n";
  const std::string empty_msg = "클립보드가 비어 있습니다. AI 답변을 복사한 뒤 다시 붙여 주세요.";
  const std::string prompt_msg =
      "클립보드에 아직 보낸 프롬프트가 들어 있습니다. AI 사이트에 붙여 넣어 답변을 받은 뒤, 답변을 "
      "복사해 주세요.";
  const std::string mismatch_msg =
      "다른 요청의 답변입니다. 이 요청을 보낸 대화창의 마지막 답변을 복사해 주세요.";
  const std::string not_found_msg =
      "답변에서 표식(<<<MRD:BEGIN…>>>)을 찾지 못했습니다. AI 답변 전체를 복사했는지 확인하거나 "
      "「표식 없이 전체 붙이기」를 고르세요.";
  using W = AiWarningCode;
  // The last begin marker decides. If its nonce is foreign the answer is refused, even with a
  // fitting one before it. A nonce of five or seven characters still counts as a marker, so it
  // gives a mismatch rather than "not found". An earlier empty body counts as an answer and brings
  // the warning, but an echoed placeholder does not. An end marker with another nonce is ordinary
  // text and stays in the result. Without a fitting end marker the text runs to the end.
  const AnswerCase kCases[] = {
      {"blanks", " \n\t\r\n ", "", WithoutMarkers::kAcceptWhole, std::nullopt, {},
       AiErrorCode::kClipboardEmpty, empty_msg},
      {"byte-order marks and escapes only", "\xEF\xBB\xBF\x1b[31m\x1b]0;t\x07\xEF\xBB\xBF", "",
       WithoutMarkers::kAcceptWhole, std::nullopt, {}, AiErrorCode::kClipboardEmpty, empty_msg},
      {"the prompt pasted back with CR LF", sent_crlf, sent, WithoutMarkers::kRefuse,
       std::nullopt, {}, AiErrorCode::kClipboardIsPrompt, prompt_msg},
      {"only the placeholder as last body", "설명\n" + rules_echo, "", WithoutMarkers::kRefuse,
       std::nullopt, {}, AiErrorCode::kClipboardIsPrompt, prompt_msg},
      {"plain markers", "앞말\n" + begin() + "\n좋은 글.\n" + end() + "\n뒷말", sent,
       WithoutMarkers::kRefuse, "좋은 글.", {}},
      {"full-width brackets, spaces, lower case and an upper-case nonce",
       "＜＜＜ mrd : begin : 0A1B2C ＞＞＞\n글\n＜＜＜mrd:end:0a1b2c＞＞＞", "",
       WithoutMarkers::kRefuse, "글", {}},
      {"entity brackets", "&lt;&lt;&lt;MRD:BEGIN:0a1b2c&gt;&gt;&gt;글&lt;&lt;&lt;MRD:END:0a1b2c&gt;&gt;&gt;",
       "", WithoutMarkers::kRefuse, "글", {}},
      {"markdown-escaped brackets",
       "\\<\\<\\<MRD:BEGIN:0a1b2c\\>\\>\\>\n글\n\\<\\<\\<MRD:END:0a1b2c\\>\\>\\>", "",
       WithoutMarkers::kRefuse, "글", {}},
      {"the rules echoed, then one answer", rules_echo + begin() + "\n답\n" + end(), sent,
       WithoutMarkers::kRefuse, "답", {}},
      {"two answers give the last", begin() + "첫째\n" + end() + "\n" + begin() + "둘째\n" + end(),
       "", WithoutMarkers::kRefuse, "둘째", {W::kMultipleAnswers}},
      {"an empty earlier body counts", begin() + end() + begin() + "둘째" + end(), "",
       WithoutMarkers::kRefuse, "둘째", {W::kMultipleAnswers}},
      {"a foreign nonce on the last begin marker",
       begin() + "답" + end() + begin("ffffff") + "남의 답" + end("ffffff"), "",
       WithoutMarkers::kRefuse, std::nullopt, {}, AiErrorCode::kNonceMismatch, mismatch_msg},
      {"a five-character nonce", begin("0a1b2") + "답" + end(), "", WithoutMarkers::kRefuse,
       std::nullopt, {}, AiErrorCode::kNonceMismatch, mismatch_msg},
      {"a seven-character nonce", begin("0a1b2c3") + "답" + end(), "", WithoutMarkers::kRefuse,
       std::nullopt, {}, AiErrorCode::kNonceMismatch, mismatch_msg},
      {"an end marker with another nonce is passed over",
       begin() + "앞" + end("ffffff") + "뒤" + end(), "", WithoutMarkers::kRefuse,
       "앞" + end("ffffff") + "뒤", {}},
      {"no fitting end marker", begin() + "\n끝까지 간다\n" + end("ffffff"), "",
       WithoutMarkers::kRefuse, "끝까지 간다\n" + end("ffffff"), {W::kEndMarkerMissing}},
      {"a json fence", begin() + "\n```json\n{\"a\":1}\n```\n" + end(), "",
       WithoutMarkers::kRefuse, "{\"a\":1}", {W::kCodeFenceRemoved}},
      {"warnings in their order", begin() + "a" + end() + begin() + "```\nb\n```", "",
       WithoutMarkers::kRefuse, "b",
       {W::kMultipleAnswers, W::kEndMarkerMissing, W::kCodeFenceRemoved}},
      {"a fence and nothing else", begin() + "\n```\n```\n" + end(), "",
       WithoutMarkers::kRefuse, std::nullopt, {}, AiErrorCode::kParseFailed,
       "답변 본문이 비어 있습니다.", AiAction::kRetry},
      {"no marker", "그냥 글입니다.", "", WithoutMarkers::kRefuse, std::nullopt, {},
       AiErrorCode::kMarkerNotFound, not_found_msg},
      {"no marker, taken whole", "```\n그냥 글입니다.\n```", "", WithoutMarkers::kAcceptWhole,
       "그냥 글입니다.", {W::kAcceptedWithoutMarkers, W::kCodeFenceRemoved}},
      {"two brackets open nothing", "<<MRD:BEGIN:0a1b2c>>> 글", "",
       WithoutMarkers::kRefuse, std::nullopt, {}, AiErrorCode::kMarkerNotFound, not_found_msg},
  };
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto read = extract_enveloped_answer(c.answer, kNonce, c.sent_prompt, c.without);
    if (c.text) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->text, *c.text);
      std::vector<AiWarningCode> codes;
      for (const auto& warning : read->warnings) codes.push_back(warning.code);
      // The order is compared as well: several answers, then the missing end marker or the missing
      // markers, then the removed fence.
      EXPECT_EQ(codes, c.warnings);
      continue;
    }
    ASSERT_FALSE(read) << read->text;
    EXPECT_EQ(read.error().code, c.code);
    EXPECT_EQ(read.error().message, c.message);
    // Every failure in the table can be tried again and carries no detail, whatever its code.
    EXPECT_TRUE(read.error().retryable);
    EXPECT_EQ(read.error().action, c.action);
    EXPECT_FALSE(read.error().detail);
  }
}

TEST(EnvelopeTest, WarningsCarryTheirSentences) {
  // This input has two begin markers, no end marker after the second and an opening fence that is
  // not closed, so it gives all three warnings at once. The fence counts as removed even without
  // its closing line.
  auto read = extract_enveloped_answer(
      begin() + "a" + end() + begin() + "```\nb", kNonce, "", WithoutMarkers::kRefuse);
  ASSERT_TRUE(read);
  // The count is asserted first, because the indexing below would otherwise read past the end.
  ASSERT_EQ(read->warnings.size(), 3u);
  EXPECT_EQ(read->warnings[0].message, "답변이 여러 개 있어 마지막 답변을 썼습니다.");
  EXPECT_EQ(read->warnings[1].message,
            "끝 표식이 없어 시작 표식 뒤의 글을 끝까지 답변으로 썼습니다. 뒷부분을 확인하세요.");
  EXPECT_EQ(read->warnings[2].message, "답변을 감싼 코드 블록 표시(```)를 지웠습니다.");
  auto whole = extract_enveloped_answer("글", kNonce, "", WithoutMarkers::kAcceptWhole);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->warnings.at(0).message,
            "표식이 없어 받은 글 전체를 답변으로 썼습니다. 설명 문장이 섞였는지 확인하세요.");
}

TEST(EnvelopeTest, DefusesMarkerLookalikes) {
  struct Case {
    const char* name;
    std::string text;
    std::string defused;
  };
  // The underscore goes straight after the three letters, before any space or colon, and leaves
  // the brackets and the case of the letters as they were. Two brackets can't open an answer, so
  // that text needs no change.
  const Case kCases[] = {
      {"a marker in a note", "메모 <<<MRD:BEGIN:abc123>>> 끝", "메모 <<<MRD_:BEGIN:abc123>>> 끝"},
      {"full width, lower case, a space before the colon", "＜＜＜mrd :END:x＞＞＞",
       "＜＜＜mrd_ :END:x＞＞＞"},
      {"entities", "&lt;&lt;&lt;Mrd:", "&lt;&lt;&lt;Mrd_:"},
      {"two brackets are left alone", "<<MRD:BEGIN:abc123>>>", "<<MRD:BEGIN:abc123>>>"},
      {"plain text", "MRD: 그대로", "MRD: 그대로"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(neutralize_marker_lookalikes(c.text), c.defused);
  }
  // A defused marker no longer opens an answer.
  const std::string note = neutralize_marker_lookalikes("<<<MRD:BEGIN:0a1b2c>>>본문");
  // The nonce here is the right one. The result is "not found" just because the underscore keeps
  // the text from being read as a marker.
  EXPECT_EQ(extract_enveloped_answer(note, kNonce, "", WithoutMarkers::kRefuse).error().code,
            AiErrorCode::kMarkerNotFound);
}

TEST(EnvelopeTest, NormalizesAnswerText) {
  struct Case {
    const char* name;
    std::string text;
    std::string normalized;
  };
  // Some literals are split after a hex escape, because \x takes in all hex digits that follow:
  // "\xBF" joined to "a" would be read as one number. ESC followed by M or D is removed, but ESC 7
  // stays. The last row shows that bytes which are not UTF-8 pass through while the escape between
  // them goes.
  const Case kCases[] = {
      {"line ends", "a\r\nb\rc\n", "a\nb\nc\n"},
      {"every byte-order mark", "\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b", "ab"},
      {"control sequences", "\x1b[1;31m빨강\x1b[0m", "빨강"},
      {"an OSC ended by BEL", "\x1b]0;제목\x07글", "글"},
      {"an OSC ended by ESC backslash", "\x1b]8;;http://x\x1b\\글", "글"},
      {"two-character escapes", "\x1b" "M글\x1b" "D", "글"},
      {"ESC 7 is no escape of the pattern", "\x1b" "7글", "\x1b" "7글"},
      {"invalid UTF-8 stays", "\xff\x1b[0m\xfe", "\xff\xfe"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_answer_text(c.text), c.normalized);
  }
}

TEST(EnvelopeTest, StripsCodeFences) {
  struct Case {
    const char* name;
    std::string text;
    std::string stripped;
    bool removed;
  };
  // The opening fence goes even when no line closes it exactly, so "``` 끝" stays in the text. One
  // or two backticks are trimmed from the ends like blanks and do not count as a fence, which
  // leaves fence_removed false.
  const Case kCases[] = {
      {"json fence", "```json\n{}\n```", "{}", true},
      {"tilde fence with CR LF", "~~~\r\n본문\r\n~~~", "본문", true},
      {"closing line must be exact", "```\n본문\n``` 끝", "본문\n``` 끝", true},
      {"single backticks", "`본문`", "본문", false},
      {"no fence", "  본문  ", "본문", false},
      {"two backticks are no fence, only stripped", "``\n본문", "본문", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StrippedFences out = strip_code_fences(c.text);
    EXPECT_EQ(out.text, c.stripped);
    EXPECT_EQ(out.fence_removed, c.removed);
  }
}

TEST(AnswerJsonTest, FindsTheObject) {
  struct Case {
    const char* name;
    std::string answer;
    std::string object;  // compact; empty: a failure with `message`
    bool repaired = false;
    std::string message;
  };
  // This builds 100001 bytes: 20000 openings of 5 bytes and one closing brace. Starting a full
  // scan again at each brace would make the work grow with the square of the length.
  std::string long_run;
  for (int i = 0; i < 20000; ++i) long_run += "{\"a\":";
  long_run += "}";
  // When the outer object never closes, the first complete object inside it is taken and repaired
  // is set. It is also set when the first object can't be read, as with the trailing comma in
  // {"a": 1,}, and a later one is used. Taking the first object of an array does not set it.
  // Without a closing brace the message says that the answer did not end; with one but no readable
  // object, that it could not be read. The explicit length 13 keeps the NUL, at which a plain
  // literal would be cut.
  const Case kCases[] = {
      {"prose around one object", "답입니다: {\"a\": [1, {\"b\": 2}]} 이상입니다.",
       R"({"a":[1,{"b":2}]})"},
      {"a fenced object", "```json\n{\"a\": 1}\n```", R"({"a":1})"},
      {"a broken outer object holding a complete inner one",
       "앞 {\"x\": {\"candidates\": [1]} 설명 {\"y\": 2} 끝", R"({"candidates":[1]})", true},
      {"the whole slice read strictly", "{\"a\": 1,} {\"b\": {\"c\": 1}}",
       R"({"b":{"c":1}})", true},
      {"an array of objects", "[{\"a\": 1}, {\"b\": 2}]", R"({"a":1})"},
      {"duplicate keys keep the last", R"({"a": 1, "a": 2})", R"({"a":2})"},
      {"no brace", "JSON이 없습니다", "", false, "답에서 AI 답 형식을 찾지 못했습니다."},
      {"no closing brace", "{\"a\": 1", "", false, "AI 답 형식이 끝나지 않았습니다."},
      {"ten thousand opening braces", std::string(10000, '{'), "", false,
       "AI 답 형식이 끝나지 않았습니다."},
      {"a long run closed once", long_run, "", false, "AI 답 형식을 읽지 못했습니다."},
      {"invalid UTF-8 and NUL", std::string("{\"a\": \"\xff\"}\0}", 13), "", false,
       "AI 답 형식을 읽지 못했습니다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto found = extract_json_object(c.answer);
    if (!c.object.empty()) {
      ASSERT_TRUE(found) << found.error().message;
      // dump() writes without spaces, so the comparison does not depend on the spacing in the
      // answer.
      EXPECT_EQ(found->value.dump(), c.object);
      EXPECT_EQ(found->repaired, c.repaired);
      continue;
    }
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().code, AiErrorCode::kParseFailed);
    EXPECT_EQ(found.error().message, c.message);
    EXPECT_TRUE(found.error().retryable);
    EXPECT_EQ(found.error().action, AiAction::kRetry);
    EXPECT_FALSE(found.error().detail);
  }
}

// The object itself is one level. With 255 arrays inside, the depth is 256 and is read; with 256
// it is 257 and fails. There are just arrays inside, so no inner object could be taken in its
// place.
TEST(AnswerJsonTest, NestingBeyondTheCapIsNotRead) {
  const std::string deep = std::string(255, '[') + std::string(255, ']');
  EXPECT_TRUE(extract_json_object("{\"a\":" + deep + "}")) << "255 arrays inside the object";
  const std::string deeper = std::string(256, '[') + "0" + std::string(256, ']');
  EXPECT_FALSE(extract_json_object("{\"a\":" + deeper + "}"));
}

}  // namespace
}  // namespace mireudam::ai
