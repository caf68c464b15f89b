/*
 * Decides whether a short text is a printed form label. The text is cut down to its Hangul
 * syllables and compared with the table in passes from strict to loose: equal, same length within
 * one letter, then two syllables with the same first letter within two letters. In each pass the
 * first fitting entry wins, so the table order settles ties.
 */
#include "scan/fields/label_words.h"

#include <string>

#include "scan/fields/hangul_key.h"
#include "text/utf8.h"

namespace mireudam::scan {
namespace {

constexpr LabelWord kVocabulary[] = {
    {"이름", LabelKind::Name},           {"성명", LabelKind::Name},
    {"성함", LabelKind::Name},           {"학생명", LabelKind::Name},
    {"학생이름", LabelKind::Name},       {"작성자", LabelKind::Name},
    {"서명", LabelKind::Name},           {"학생성명", LabelKind::Name},
    {"제출자", LabelKind::Name},         {"발표자", LabelKind::Name},
    {"응시자", LabelKind::Name},         {"번호", LabelKind::Number},
    {"학번", LabelKind::Number},         {"출석번호", LabelKind::Number},
    {"수험번호", LabelKind::Number},     {"번", LabelKind::Number},
    {"반", LabelKind::ClassInfo},        {"학년", LabelKind::ClassInfo},
    {"학급", LabelKind::ClassInfo},      {"학년반", LabelKind::ClassInfo},
    {"소속", LabelKind::ClassInfo},      {"연락처", LabelKind::Private},
    {"전화번호", LabelKind::Private},    {"생년월일", LabelKind::Private},
    {"주민등록번호", LabelKind::Private}, {"보호자", LabelKind::Private},
    {"학부모", LabelKind::Private},
};

// Every Hangul syllable takes three bytes of UTF-8.
std::size_t syllables(std::string_view key) { return key.size() / 3; }

bool breaks_bare(std::string_view text) {
  for (const char32_t c : text::to_code_points(text)) {
    // The brackets and the colon count in their ASCII and full-width forms alike.
    if (c == U'(' || c == U')' || c == U':' || c == U'\uFF08' || c == U'\uFF09' ||
        c == U'\uFF1A') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const LabelWord> label_vocabulary() { return kVocabulary; }

std::optional<LabelMatch> match_label_word(std::string_view text) {
  const std::string key = hangul_only(text);
  if (key.empty()) return std::nullopt;
  for (const LabelWord& word : kVocabulary) {
    if (key != word.word) continue;
    // The brackets and digits are gone from the key, so the original text is examined: "반:" is not
    // bare, while "3반" is.
    const bool one_syllable = word.word == "번" || word.word == "반";
    return LabelMatch{word.word, word.kind, one_syllable && !breaks_bare(text), false};
  }
  const std::size_t n = syllables(key);
  const std::u32string jamo = hangul_jamo(key);
  for (const LabelWord& word : kVocabulary) {
    const std::size_t length = syllables(word.word);
    // One-syllable labels must match exactly; otherwise an unrelated syllable such as 변, one vowel
    // away from 번, would pass.
    if (length < 2 || length != n) continue;
    if (jamo_edit_distance(jamo, hangul_jamo(word.word)) <= 1) {
      return LabelMatch{word.word, word.kind, false, true};
    }
  }
  if (n != 2) return std::nullopt;
  for (const LabelWord& word : kVocabulary) {
    if (syllables(word.word) != 2) continue;
    const std::u32string other = hangul_jamo(word.word);
    // 이룹 is two letters away from 이름 and shares its first letter, so it is accepted here. Both
    // sequences hold two syllables, so front() is valid.
    if (other.front() == jamo.front() && jamo_edit_distance(jamo, other) <= 2) {
      return LabelMatch{word.word, word.kind, false, true};
    }
  }
  return std::nullopt;
}

}  // namespace mireudam::scan
