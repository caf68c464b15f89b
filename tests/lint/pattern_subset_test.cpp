/*
 * Runs a table of patterns through the subset check, which either accepts a pattern or returns a
 * Korean message naming the construct it refuses. Accepted patterns go on to the real pattern
 * compiler, and the table also records whether that engine takes them. The two layers are tested
 * together because the subset check deliberately lets some malformed patterns through for the
 * engine to reject. A second test covers the escaping that turns plain text into a literal
 * pattern.
 */
#include "lint/pattern_subset.h"

#include <gtest/gtest.h>

#include <string>

#include "lint/lint_pattern.h"

namespace mireudam::lint {
namespace {

// These messages are shared by several cases and compared whole, so a change of wording in the
// checker must be repeated here.
constexpr const char* kNested =
    "반복이 든 묶음을 다시 무한 반복할 수 없습니다(예: (a+)+). 느린 검사의 원인입니다";
constexpr const char* kStacked = "반복 기호를 겹쳐 쓸 수 없습니다(예: a**, a+*)";
constexpr const char* kGroupSyntax =
    "(?:…) 말고는 (?…) 구문(앞뒤 살피기·플래그·이름)을 쓸 수 없습니다";
constexpr const char* kAnchor = "^와 $ 뒤에는 반복 기호를 쓸 수 없습니다(예: ^+)";

// Consulted only for patterns the subset accepts, since a refused pattern is not compiled in this
// test.
enum class Engine { kAccepts, kRefuses };

struct Case {
  const char* pattern;
  // Empty: the subset accepts. Otherwise the refusal, whole or (with prefix) its beginning.
  std::string refusal;
  // Set for refused escapes, whose message goes on with advice inside brackets. The table fixes
  // the part up to the opening bracket and leaves the advice open.
  bool prefix = false;
  // What the core's engine does with a pattern the subset accepts.
  Engine engine = Engine::kAccepts;
};

// The nesting cases show where the line runs: an unlimited repeat around a group that holds a
// variable one is refused, as in (a+)+ and (a?)+, while a bounded outer count such as (a+){2} or
// (a+)? passes. Alternatives that overlap, as in (a|aa)+b, pass too, because no repeat stands
// inside the group. A ? behind a repeat makes it lazy and is no stacking, so a*? passes and a*?*
// does not.
const Case kCases[] = {
    // Counted repetitions.
    {"a{}", "{}는 반복 횟수가 아닙니다"},
    {"a{,3}", "{,3}는 반복 횟수가 아닙니다"},
    {"a{1, 2}", "{1, 2}는 반복 횟수가 아닙니다"},
    {"a{1,2,3}", "{1,2,3}는 반복 횟수가 아닙니다"},
    {"a{x}", "{x}는 반복 횟수가 아닙니다"},
    {"a{2", "닫히지 않은 {"},
    {"a{2,3}", ""},
    {"a{2,}", ""},
    {"a{3}", ""},
    // Nested and stacked repetition.
    {"(a+)+", kNested},
    {"(a+){2,}", kNested},
    {"(a*)*", kNested},
    {"((a+))+", kNested},
    {"(?:a|b+)+", kNested},
    {"(a?)+", kNested},
    {"(a+){2}", ""},
    {"(a+)?", ""},
    {"(a|aa)+b", ""},
    {"(a)+", ""},
    {"a**", kStacked},
    {"a?*", kStacked},
    {"a+*", kStacked},
    {"a*?*", kStacked},
    {"a{2}{3}", kStacked},
    {"a*?", ""},
    {"a??", ""},
    {"a+?b", ""},
    // Character classes.
    {"[]a]", "[]·[^]는 쓸 수 없습니다"},
    {"[^]", "[]·[^]는 쓸 수 없습니다"},
    {"[a-z&&b]", "문자 묶음 안의 &&는 쓸 수 없습니다"},
    {"[a--b]", "문자 묶음 안의 --는 쓸 수 없습니다"},
    {"[a~~]", "문자 묶음 안의 ~~는 쓸 수 없습니다"},
    {"[a[b]", "문자 묶음 안의 [는 \\[로 쓰세요"},
    {"[\\-a]", ""},
    {"[a-z(|.*]", ""},
    {"[^a]+", ""},
    {"[가-힣]+(?:[.]|$)", ""},
    // Groups.
    {"(?=a)", kGroupSyntax},
    {"(?i)a", kGroupSyntax},
    {"(?P<n>a)", kGroupSyntax},
    {"a(?", kGroupSyntax},
    {"(?:a)", ""},
    // Unclosed and unpaired.
    {"[abc", "닫히지 않은 ["},
    {"[^", "닫히지 않은 ["},
    {"(abc", "닫히지 않은 ("},
    {"(a[b", "닫히지 않은 ["},
    {"a)", "짝이 없는 )"},
    {"a]", "짝이 없는 ]"},
    {"a}", "짝이 없는 }"},
    // Dot and escapes.
    {"x.y", "점(.)은 [.] 또는 [^\\n]으로 쓰세요"},
    {"x[.]y", ""},
    {"a\\", "패턴이 \\로 끝납니다"},
    {"[a\\", "패턴이 \\로 끝납니다"},
    {"\\d", "\\d는 쓸 수 없습니다(", true},
    {"\\b", "\\b는 쓸 수 없습니다(", true},
    {"[\\w]", "\\w는 쓸 수 없습니다(", true},
    {"\\s", "\\s는 쓸 수 없습니다(", true},
    {"\\p{L}", "\\p는 쓸 수 없습니다(", true},
    {"(a)\\1", "\\1는 쓸 수 없습니다(", true},
    {"\\u0041", "\\u는 쓸 수 없습니다(", true},
    {"\\x41", "\\x는 쓸 수 없습니다(", true},
    {"\\-", "\\-는 쓸 수 없습니다(", true},
    {"\\가", "\\가는 쓸 수 없습니다(", true},
    {"\\$\\(\\)\\*\\+\\.\\/\\?\\[\\\\\\]\\^\\n\\r\\t\\{\\|\\}", ""},
    // Anchors: the page's engine refuses to repeat them, the core's would not.
    {"^+a", kAnchor},
    {"a$*", kAnchor},
    {"^?a", kAnchor},
    {"^{2}a", kAnchor},
    {"^a|b$", ""},
    {"(^a)+", ""},
    // Left to the engine.
    {"*a", "", false, Engine::kRefuses},
    {"a???", "", false, Engine::kRefuses},
    {"a{3,2}", "", false, Engine::kRefuses},
};

TEST(PatternSubsetTest, RefusalsAndEngineAgreement) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    const Result<void> checked = check_regex_subset(c.pattern);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked.has_value()) << checked.error();
      // Compiling right after the check keeps both layers in step: an accepted pattern such as
      // a{2,} must compile, and a{3,2} must pass the subset and still be turned down by the
      // engine.
      const auto compiled = LintPattern::compile(c.pattern, CaseMode::kSensitive);
      EXPECT_EQ(compiled.has_value(), c.engine == Engine::kAccepts);
    } else {
      ASSERT_FALSE(checked.has_value());
      if (c.prefix) {
        EXPECT_TRUE(checked.error().starts_with(c.refusal)) << checked.error();
        // The closing bracket proves that the advice is complete even though its words are not
        // compared.
        EXPECT_TRUE(checked.error().ends_with(")")) << checked.error();
      } else {
        EXPECT_EQ(checked.error(), c.refusal);
      }
    }
  }
}

TEST(PatternSubsetTest, EscapeRegexEscapesExactlyTheSpecials) {
  EXPECT_EQ(escape_regex("\\^$.*+?()[]{}|"), "\\\\\\^\\$\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|");
  // Slash, hyphen, space, ampersand, tilde and hash have no special meaning outside a character
  // class, so they must come back unchanged.
  EXPECT_EQ(escape_regex("a/b-c 가&~#"), "a/b-c 가&~#");
  // Escaping gives A\+ \(x\), which finds the text itself. Left unescaped, the plus would repeat
  // the A and the brackets would form a group, so "AA x" would match; the last check rules that
  // out.
  const auto literal = LintPattern::compile(escape_regex("A+ (x)"), CaseMode::kSensitive);
  ASSERT_TRUE(literal.has_value());
  EXPECT_TRUE(literal->find("A+ (x)", 0).has_value());
  EXPECT_FALSE(literal->find("AA x", 0).has_value());
}

}  // namespace
}  // namespace mireudam::lint
