// What may follow a mention of a person's given name, a teacher's given name or the school name
// for the mention to count. A given name is found before the 17 name particles, before a title
// or form of address, before an ending that only a person takes, before the case and comparison
// endings, and before the copula forms that agree with its last syllable (으로 after a final
// consonant, 로 after a vowel or ㄹ, ...). A given name that is also an ordinary word (가을, 하늘,
// 보람) is found in the same forms: 「가을처럼」 leaves the PC masked and comes back as written.
// Positions are byte offsets on character boundaries. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mireudam::deid {

// Titles and forms of address that may follow a given name directly.
inline constexpr std::array<std::string_view, 6> kGivenNameTitles = {"선생님", "쌤", "님",
                                                                     "씨",     "군", "양"};
// Endings after a person only, never after a thing.
inline constexpr std::array<std::string_view, 4> kPersonEndings = {"께서", "한테서", "에게서",
                                                                   "더러"};
// Case and comparison endings and copula forms that follow any noun, whatever its last syllable
// (「다온에서 시작되었다」: a group named after its member).
inline constexpr std::array<std::string_view, 12> kNounEndings = {
    "처럼", "하고", "보다", "마저", "조차", "까지", "부터", "밖에", "만큼", "에서", "께", "인"};
// After a final consonant other than ㄹ.
inline constexpr std::array<std::string_view, 1> kAfterConsonantEndings = {"으로"};
// After a vowel or ㄹ.
inline constexpr std::array<std::string_view, 1> kAfterVowelOrRieulEndings = {"로"};
// After a vowel only (after a final consonant the same endings begin with 이, a name particle).
inline constexpr std::array<std::string_view, 10> kAfterVowelEndings = {
    "나", "며", "고", "라고", "라는", "라서", "였다", "였고", "였던", "였으며"};
// Titles after a teacher's given name, possibly after white space.
inline constexpr std::array<std::string_view, 7> kTeacherTitles = {"선생님", "선생", "쌤", "샘",
                                                                   "교사",   "님",   "씨"};
// Endings and words glued to a shortened school name (「새솔 고에서」, 「새솔 고생」).
inline constexpr std::array<std::string_view, 13> kSchoolEndings = {
    "에서", "에", "로",   "으로", "까지", "부터", "처럼",
    "보다", "생", "학생", "출신", "재학", "졸업"};

// True for a given name that is also an ordinary word or word stem of school texts (가을, 하늘,
// 나래, 보람, 하나, 지혜, 지우 ...): typed text glued to another syllable is the word, never a
// misread surname.
bool is_word_like_given_name(std::string_view given_name);

// The right edge test of a given-name mention at `pos`, `given_name` being the name as matched
// (its last syllable chooses the endings that agree with it): word_end_ok with the name
// particles, or a title, a person ending, a noun ending or an agreeing ending; a one-syllable
// given name only before a title or before 이 and one of those endings.
bool given_name_end_ok(std::string_view text, std::size_t pos, std::string_view given_name);

// True when a teacher title follows `pos`, directly or after white space.
bool teacher_title_follows(std::string_view text, std::size_t pos);

// The right edge of a school name written apart from its short form 「고」: the end of the text,
// a character that is no letter or digit, a name particle or a school ending.
bool school_end_ok(std::string_view text, std::size_t pos);
// Whether a match [start, end) of a school form counts: always when written without separators;
// a separated form that ends in the short form 「고」 (not 「여고」) only as a word of its own
// (「새솔 고에서」 is the school, 「새솔 고민」 is not).
bool school_match_ok(std::string_view text, std::size_t start, std::size_t end);

// Whether a match [start, end) of the school's distinctive part alone counts: as a word of its
// own, before the end, a space or punctuation, a name particle or a school ending (「미르 축제」,
// 「미르에서」; not 「미르다」).
bool school_part_match_ok(std::string_view text, std::size_t start, std::size_t end);

}  // namespace mireudam::deid
