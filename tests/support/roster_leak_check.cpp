#include "support/roster_leak_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "deid/request_masking.h"
#include "text/utf8.h"

namespace mireudam::testing {
namespace {

RosterFixture make_fixture() {
  RosterFixture f;
  f.terms.student = {"s1", "이도윤", {}};
  f.terms.other_students = {{"s2", "김민수", {}}, {"s3", "최서연", {}}, {"s4", "정하람", {}}};
  f.terms.classmate_ids = {"s2", "s3"};
  f.terms.teacher_names = {"한지성"};
  f.terms.school_name = "새솔고등학교";
  f.name_forms = {"이도윤", "도윤", "김민수", "민수", "최서연", "서연", "정하람", "한지성",
                  "새솔고등학교", "새솔고"};
  f.text =
      "이도윤은 모둠 발표에서 김민수, 최서연과 함께 자료를 정리했다. 도윤이는 민수의 의견을 "
      "존중했고 서연이와 역할을 나누었다. 정하람 학생의 질문에도 차분히 답했다. 담임 한지성 "
      "선생님은 새솔고등학교 축제 준비에서 보인 책임감을 칭찬했다.";
  f.system_text = "새솔고등학교 2학년 이도윤 학생의 생활기록부 문장을 다듬는다.";
  return f;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_ascii_alnum(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// A form of digits alone (a phone's group, a student number) counts only as a whole number: the
// random names of run folders, sessions and ids hold any four digits somewhere inside them.
bool digits_only(const std::u32string& form) {
  return !form.empty() && std::all_of(form.begin(), form.end(), is_ascii_digit);
}

// Whether `text` (whose code points are `seen`) holds `form`, also with white space between any
// of its characters ("이 도윤", "이 도 윤").
bool has_form(std::string_view text, const std::u32string& seen, std::string_view form) {
  const std::u32string wanted = text::to_code_points(form);
  if (wanted.empty()) return false;
  const bool whole = digits_only(wanted);
  if (!whole && text.find(form) != std::string_view::npos) return true;
  // Only where the first character stands (the search jumps there, which keeps the scan of a
  // long capture for hundreds of forms quick).
  const char32_t* const chars = seen.data();
  for (std::size_t start = seen.find(wanted[0]); start != std::u32string::npos;
       start = seen.find(wanted[0], start + 1)) {
    std::size_t at = start + 1;
    std::size_t matched = 1;
    while (matched < wanted.size() && at < seen.size()) {
      if (chars[at] == wanted[matched]) {
        ++matched;
        ++at;
      } else if (text::is_unicode_white_space(chars[at])) {
        ++at;
      } else {
        break;
      }
    }
    if (matched == wanted.size() &&
        (!whole || ((start == 0 || !is_ascii_alnum(chars[start - 1])) &&
                    (at == seen.size() || !is_ascii_alnum(chars[at]))))) {
      return true;
    }
  }
  return false;
}

// Every JSON string literal in `bytes` that decodes, decoded.
std::vector<std::string> json_strings(std::string_view bytes) {
  std::vector<std::string> out;
  for (std::size_t start = bytes.find('"'); start != std::string_view::npos;) {
    std::size_t end = start + 1;
    while (end < bytes.size() && bytes[end] != '"') end += bytes[end] == '\\' ? 2 : 1;
    if (end >= bytes.size()) break;
    auto value = nlohmann::json::parse(bytes.substr(start, end - start + 1), nullptr, false);
    if (value.is_string()) out.push_back(value.get<std::string>());
    start = bytes.find('"', end + 1);
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() && hex_digit(bytes[i + 1]) >= 0 &&
        hex_digit(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(bytes[i + 1]) * 16 + hex_digit(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(bytes[i] == '+' ? ' ' : bytes[i]);
    }
  }
  return out;
}

}  // namespace

std::string RosterFixture::masked(std::string_view input) const {
  auto result = deid::mask_text_for_request(std::string(input), terms);
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  return result ? result->text : std::string();
}

const RosterFixture& roster_fixture() {
  static const RosterFixture fixture = make_fixture();
  return fixture;
}

std::vector<std::string> roster_names_in(std::string_view bytes) {
  return names_in(bytes, roster_fixture().name_forms);
}

std::vector<std::string> names_in(std::string_view bytes, const std::vector<std::string>& forms) {
  std::vector<std::string> views = {std::string(bytes), percent_decoded(bytes)};
  for (std::string& decoded : json_strings(bytes)) views.push_back(std::move(decoded));
  std::vector<std::u32string> code_points;
  for (const std::string& view : views) code_points.push_back(text::to_code_points(view));
  std::vector<std::string> found;
  for (const std::string& form : forms) {
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (has_form(views[i], code_points[i], form)) {
        found.push_back(form);
        break;
      }
    }
  }
  return found;
}

}  // namespace mireudam::testing
