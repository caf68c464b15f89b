/*
 * Decides, from the text around a match, whether a found given name, teacher's name or school name
 * counts as a mention. The tests compare the text after a position with the header's suffix lists
 * by prefix, so what follows a matched suffix is not looked at. given_name_end_ok tries the
 * general word edge first and then the endings that depend on the name's last syllable, while the
 * school tests add a check of the left edge. The one thing kept between calls is a sorted word
 * list.
 */
#include "deid/name_endings.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "deid/name_rules.h"
#include "deid/text_fold.h"
#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

// Given names that are also ordinary words, or stems of verbs that teachers write with the same
// endings (지우고, 이루며), in school records.
constexpr std::string_view kWordLikeGivenNames[] = {
    "가람", "가온", "가을", "겨울", "구름", "기쁨", "나라", "나래", "나리", "나무", "노을",
    "누리", "다솜", "다정", "단비", "달빛", "마루", "미래", "미르", "미소", "민주", "믿음",
    "바다", "바람", "별빛", "보람", "보배", "봄비", "빛나", "사랑", "새롬", "새봄", "새벽",
    "새싹", "선율", "소리", "소망", "소정", "수정", "슬기", "승리", "시내", "시원", "여름",
    "영광", "영원", "영재", "예지", "온유", "우리", "우정", "우주", "은총", "은하", "은혜",
    "이루", "이슬", "인재", "자유", "재현", "정원", "정의", "주연", "준수", "지성", "지수",
    "지우", "지원", "지혜", "진리", "진솔", "진실", "진주", "초롱", "태양", "평화", "하나",
    "하늘", "하루", "한결", "한길", "한별", "한빛", "한솔", "한울", "햇살", "혜성", "희망"};

const std::vector<std::string_view>& word_like_given_names() {
  // Built on the first call, which C++ makes thread-safe, and unchanged afterwards. The sort gives
  // binary_search the order it needs, so the table itself may stand in any order.
  static const std::vector<std::string_view> sorted = [] {
    std::vector<std::string_view> names(std::begin(kWordLikeGivenNames),
                                        std::end(kWordLikeGivenNames));
    std::sort(names.begin(), names.end());
    return names;
  }();
  return sorted;
}

bool starts_with_any(std::string_view rest, std::initializer_list<SuffixList> lists) {
  for (const SuffixList& list : lists) {
    for (std::string_view entry : list) {
      if (rest.starts_with(entry)) return true;
    }
  }
  return false;
}

}  // namespace

bool is_word_like_given_name(std::string_view given_name) {
  const auto& names = word_like_given_names();
  return std::binary_search(names.begin(), names.end(), given_name);
}

namespace {

// A one-syllable given name stands alone as a syllable of ordinary words (현, 결, 훈); it is the
// name only before a title, or before the affectionate 이 and an ending (훈이가, 훈이랑, 훈이처럼).
bool one_syllable_given_name_end_ok(std::string_view rest) {
  if (starts_with_any(rest, {kGivenNameTitles})) return true;
  constexpr std::string_view kAffectionate = "이";
  if (!rest.starts_with(kAffectionate)) return false;
  // In 훈이처럼 the 이 is dropped here and 처럼 is found among the noun endings.
  return starts_with_any(rest.substr(kAffectionate.size()),
                         {kNameParticles, kPersonEndings, kNounEndings});
}

}  // namespace

bool given_name_end_ok(std::string_view text, std::size_t pos, std::string_view given_name) {
  // This comes before word_end_ok on purpose: a one-syllable name is refused even at the end of
  // the text or before a space, where a longer name passes.
  if (!given_name.empty() && text::count_chars(given_name) == 1) {
    return one_syllable_given_name_end_ok(text.substr(pos));
  }
  if (word_end_ok(text, pos, {kNameParticles})) return true;
  const std::string_view rest = text.substr(pos);
  if (starts_with_any(rest, {kGivenNameTitles, kPersonEndings})) return true;
  // An empty name has no last syllable to choose endings by, so it gets only the general edge,
  // titles and person endings.
  if (given_name.empty()) return false;
  if (starts_with_any(rest, {kNounEndings})) return true;
  const char32_t last = text::char_before(given_name, given_name.size()).value;
  if (!text::is_hangul_syllable(last)) return false;
  // 지우 ends in a vowel and takes 로 and 며, 한솔 ends in ㄹ and takes 로, 수정 ends in another consonant
  // and takes 으로.
  const int final_consonant = text::final_consonant_index(last);
  if (final_consonant == text::kNoFinalConsonant) {
    return starts_with_any(rest, {kAfterVowelOrRieulEndings, kAfterVowelEndings});
  }
  if (final_consonant == text::kFinalRieul)
    return starts_with_any(rest, {kAfterVowelOrRieulEndings});
  return starts_with_any(rest, {kAfterConsonantEndings});
}

bool teacher_title_follows(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (!text::is_white_space(c.value)) break;
    pos += c.length;
  }
  return starts_with_any(text.substr(pos), {kTeacherTitles});
}

bool school_end_ok(std::string_view text, std::size_t pos) {
  return word_end_ok(text, pos, {kNameParticles, kSchoolEndings});
}

bool school_match_ok(std::string_view text, std::size_t start, std::size_t end) {
  const std::string_view match = text.substr(start, end - start);
  const FoldedText folded = fold_normalized(match);
  // Folding keeps one offset per remaining character, so equal counts mean that nothing was
  // dropped: 새솔고 counts at once, while 새솔 고 has four characters against three offsets and goes on
  // to the edge tests.
  if (folded.offsets.size() == text::count_chars(match)) return true;  // nothing between letters
  if (!folded.folded.ends_with("고") || folded.folded.ends_with("여고")) return true;
  return word_start_ok(text, start) && school_end_ok(text, end);
}

bool school_part_match_ok(std::string_view text, std::size_t start, std::size_t end) {
  return word_start_ok(text, start) && school_end_ok(text, end);
}

}  // namespace mireudam::deid
