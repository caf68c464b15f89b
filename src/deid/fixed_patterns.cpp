#include "deid/fixed_patterns.h"

#include <re2/re2.h>

#include <string>
#include <string_view>

namespace mireudam::deid {
namespace {

// The number patterns are written with "\d" for any decimal digit and "{D}" for the dash class
// (hyphen-minus, U+2010 to U+2015, the minus sign, the full-width hyphen-minus); the engine's own
// \d is ASCII-only, so both are spelled out before compiling.
std::string spell_out(std::string_view pattern) {
  std::string out;
  for (std::size_t pos = 0; pos < pattern.size();) {
    if (pattern.substr(pos, 2) == "\\d") {
      out.append("\\p{Nd}");
      pos += 2;
    } else if (pattern.substr(pos, 3) == "{D}") {
      out.append(kDashClassBody);
      pos += 3;
    } else {
      out.push_back(pattern[pos++]);
    }
  }
  return out;
}

}  // namespace

const re2::RE2& existing_placeholder_pattern() {
  static const re2::RE2 pattern(
      "학생[A-Z]{1,2}|학생[0-9]{2,3}(?:-[0-9]+)?"
      "|\\[(?:학교명|교사|전화|주민번호|이메일|학번|이름|기타[0-9]+)\\]");
  return pattern;
}

const re2::RE2& rrn_pattern() {
  static const re2::RE2 pattern(spell_out("\\d{6}(?:[ \\t]?[{D}][ \\t]?|[ \\t])?[1-8１-８]\\d{6}"));
  return pattern;
}

const re2::RE2& email_pattern() {
  // Spaces or tabs may stand around the @ and around every dot (「kim . minsu @ school . kr」),
  // and the @ and the dots may be full-width.
  static const re2::RE2 pattern(
      "[A-Za-zＡ-Ｚａ-ｚ0-9０-９._%+\\-]+"
      "(?:[ \\t]{0,2}[.．。][ \\t]{0,2}[A-Za-zＡ-Ｚａ-ｚ0-9０-９_%+\\-]+)*"
      "[ \\t]{0,2}[@＠][ \\t]{0,2}[A-Za-zＡ-Ｚａ-ｚ0-9０-９\\-]+"
      "(?:[ \\t]{0,2}[.．。][ \\t]{0,2}[A-Za-zＡ-Ｚａ-ｚ0-9０-９\\-]+)*"
      "[ \\t]{0,2}[.．。][ \\t]{0,2}[A-Za-zＡ-Ｚａ-ｚ]{2,}");
  return pattern;
}

const re2::RE2& phone_pattern() {
  static const re2::RE2 pattern(
      spell_out("(?:[(（][ \\t]?)?(?:[+＋][8８][2２][ {D}]?[0０]?|[0０])\\d{1,2}(?:[ \\t]?[)）])?"
                "[ \\t]{0,2}[.{D}]?[ \\t]{0,2}\\d{3,4}[ \\t]{0,2}[.{D}]?[ \\t]{0,2}\\d{4}"));
  return pattern;
}

}  // namespace mireudam::deid
