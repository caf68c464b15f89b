/*
 * Walks a pattern once, code point by code point, and stops at the first construct outside the
 * shared subset. The checker's run hands each step to outside_class or class_member, depending on
 * in_class_, and each accepted step moves i_ forward. previous_ records what a following
 * quantifier would apply to, while groups_ remembers which open groups contain a repetition.
 * escape_regex is independent of the checker and prepares plain text for use inside a pattern.
 */
#include "lint/pattern_subset.h"

#include <string>
#include <vector>

#include "text/utf8.h"

namespace mireudam::lint {
namespace {

constexpr std::string_view kRegexSpecials = "\\^$.*+?()[]{}|";
// Characters that may follow a backslash anywhere; "-" may also follow one inside a class.
constexpr const char* kAnchorRepeated = "^와 $ 뒤에는 반복 기호를 쓸 수 없습니다(예: ^+)";
constexpr std::u32string_view kEscapable = U"$()*+./?[\\]^nrt{|}";

std::string utf8(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}

// Builds the message for any refused escape, including "\-" outside a class.
std::string refused_escape(char32_t c) {
  std::string out = "\\";
  out += utf8(c);
  out += "는 쓸 수 없습니다(\\b·\\d·\\w·\\s·\\p 등은 화면과 프로그램의 정규식에서 뜻이 다릅니다)";
  return out;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool all_digits(std::u32string_view text) {
  for (char32_t c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) text::append_utf8(out, c);
  return out;
}

// One left-to-right walk over the pattern's code points.
class SubsetChecker {
 public:
  explicit SubsetChecker(std::string_view pattern) : chars_(text::to_code_points(pattern)) {}

  Result<void> run() {
    while (i_ < chars_.size()) {
      auto step = in_class_ ? class_member() : outside_class();
      if (!step) return step;
    }
    // Inside a class "(" and ")" are ordinary characters, so an unclosed class is reported ahead
    // of an unclosed group.
    if (in_class_) return fail("닫히지 않은 [");
    if (!groups_.empty()) return fail("닫히지 않은 (");
    return {};
  }

 private:
  // kAnchor is `^` or `$`: an atom that the page's engine will not repeat (the core's would), so
  // a quantifier after one is refused here to keep both engines alike.
  enum class Previous { kStart, kAtom, kAnchor, kQuantifier, kClosedGroup };

  // Yields 0 past the end. A pattern may itself contain U+0000, so has() is what tells the end
  // from a real character.
  char32_t at(std::size_t k) const { return k < chars_.size() ? chars_[k] : 0; }
  bool has(std::size_t k) const { return k < chars_.size(); }

  // Does nothing at the top level, where no group is open.
  void mark_innermost_group() {
    if (!groups_.empty()) groups_.back() = true;
  }

  // A backslash at i_: checks the escaped character and steps over the pair.
  Result<void> escape(bool inside_class) {
    if (!has(i_ + 1)) return fail("패턴이 \\로 끝납니다");
    const char32_t c = chars_[i_ + 1];
    const bool allowed =
        kEscapable.find(c) != std::u32string_view::npos || (inside_class && c == U'-');
    if (!allowed) return fail(refused_escape(c));
    i_ += 2;
    return {};
  }

  // Shared by *, + and counted repetitions. `unbounded` matters just for a group that already
  // repeats: (a+){2,5} passes while (a+)+ and (a+){2,} are refused.
  Result<void> quantifier(bool unbounded) {
    if (previous_ == Previous::kAnchor) return fail(kAnchorRepeated);
    if (previous_ == Previous::kClosedGroup && closed_mark_ && unbounded) {
      return fail(
          "반복이 든 묶음을 다시 무한 반복할 수 없습니다(예: (a+)+). 느린 검사의 원인입니다");
    }
    if (previous_ == Previous::kQuantifier) {
      return fail("반복 기호를 겹쳐 쓸 수 없습니다(예: a**, a+*)");
    }
    // A closed group is already off the stack here, so the mark goes to the group around the
    // repeated item. Bounded repetitions mark it too, so (a{2})+ is refused.
    mark_innermost_group();
    previous_ = Previous::kQuantifier;
    return {};
  }

  // A counted repetition starting at the "{" at i_.
  Result<void> counted_repetition() {
    std::size_t close = i_ + 1;
    while (has(close) && chars_[close] != U'}') ++close;
    if (!has(close)) return fail("닫히지 않은 {");
    const std::u32string_view content(chars_.data() + i_ + 1, close - i_ - 1);
    // Without a comma, find gives npos and substr takes the whole content as the minimum. "{3}"
    // has no maximum, "{2,}" has an empty one and is unbounded, "{,5}" fails on its empty minimum,
    // and "{1,2,3}" fails because "2,3" is not all digits.
    const std::size_t comma = content.find(U',');
    const std::u32string_view minimum = content.substr(0, comma);
    const bool has_maximum = comma != std::u32string_view::npos;
    const std::u32string_view maximum =
        has_maximum ? content.substr(comma + 1) : std::u32string_view();
    if (minimum.empty() || !all_digits(minimum) || !all_digits(maximum)) {
      std::string message = "{";
      message += to_utf8(content);
      message += "}는 반복 횟수가 아닙니다";
      return fail(std::move(message));
    }
    i_ = close + 1;
    return quantifier(has_maximum && maximum.empty());
  }

  Result<void> open_group() {
    if (at(i_ + 1) == U'?') {
      if (!has(i_ + 2) || chars_[i_ + 2] != U':') {
        return fail("(?:…) 말고는 (?…) 구문(앞뒤 살피기·플래그·이름)을 쓸 수 없습니다");
      }
      // Skips "?:" in part; the step below then passes the last of the three characters. A plain
      // "(" takes just that step.
      i_ += 2;
    }
    ++i_;
    groups_.push_back(false);
    previous_ = Previous::kStart;
    return {};
  }

  Result<void> close_group() {
    if (groups_.empty()) return fail("짝이 없는 )");
    const bool marked = groups_.back();
    groups_.pop_back();
    // Passes the mark outwards, so in ((a+)b)+ the outer group counts as repeating and the last +
    // is refused.
    if (marked) mark_innermost_group();
    previous_ = Previous::kClosedGroup;
    closed_mark_ = marked;
    ++i_;
    return {};
  }

  Result<void> open_class() {
    ++i_;
    if (at(i_) == U'^' && has(i_)) ++i_;
    // A "]" in first place is refused, so the first unescaped "]" seen by class_member always
    // closes the class.
    if (has(i_) && chars_[i_] == U']') return fail("[]·[^]는 쓸 수 없습니다");
    in_class_ = true;
    return {};
  }

  Result<void> outside_class() {
    const char32_t c = chars_[i_];
    switch (c) {
      case U'\\': {
        auto done = escape(false);
        if (done) previous_ = Previous::kAtom;
        return done;
      }
      case U'(':
        return open_group();
      case U')':
        return close_group();
      case U'[':
        return open_class();
      case U']':
        return fail("짝이 없는 ]");
      case U'}':
        return fail("짝이 없는 }");
      case U'{':
        return counted_repetition();
      case U'*':
      case U'+':
        ++i_;
        return quantifier(true);
      case U'?':
        if (previous_ == Previous::kAnchor) return fail(kAnchorRepeated);
        // After a quantifier it only makes that quantifier lazy.
        if (previous_ != Previous::kQuantifier) mark_innermost_group();
        previous_ = Previous::kQuantifier;
        ++i_;
        return {};
      case U'.':
        return fail("점(.)은 [.] 또는 [^\\n]으로 쓰세요");
      case U'|':
        // A quantifier after "|" has no atom yet. The group's mark is kept across branches, so
        // (a+|b)* is still refused.
        previous_ = Previous::kStart;
        ++i_;
        return {};
      case U'^':
      case U'$':
        previous_ = Previous::kAnchor;
        ++i_;
        return {};
      default:
        previous_ = Previous::kAtom;
        ++i_;
        return {};
    }
  }

  Result<void> class_member() {
    const char32_t c = chars_[i_];
    if (c == U'\\') return escape(true);
    if (c == U']') {
      in_class_ = false;
      // The whole class counts as one atom for a following quantifier.
      previous_ = Previous::kAtom;
      ++i_;
      return {};
    }
    if (c == U'[') return fail("문자 묶음 안의 [는 \\[로 쓰세요");
    // Refuses a doubled &, - or ~, the spellings of set operations in some engines. A single one,
    // as in [a-z], passes.
    if ((c == U'&' || c == U'-' || c == U'~') && at(i_ + 1) == c && has(i_ + 1)) {
      return fail("문자 묶음 안의 " + utf8(c) + utf8(c) + "는 쓸 수 없습니다");
    }
    ++i_;
    return {};
  }

  std::u32string chars_;
  std::size_t i_ = 0;
  bool in_class_ = false;
  std::vector<bool> groups_;  // one mark per open group: set when the group holds a repetition
  Previous previous_ = Previous::kStart;
  // Meaningful just while previous_ is kClosedGroup.
  bool closed_mark_ = false;  // the mark of the group closed last
};

}  // namespace

Result<void> check_regex_subset(std::string_view pattern) { return SubsetChecker(pattern).run(); }

// Working on bytes is enough: the special characters are ASCII, and every byte of a multi-byte
// UTF-8 character is 0x80 or above. "a.b" becomes "a\.b".
std::string escape_regex(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kRegexSpecials.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace mireudam::lint
