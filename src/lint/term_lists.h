// The term lists that the lint's settings rules look for (and name masking hides): the usual
// written forms of the school's name, and the teacher's extra terms cleaned up. Both lists come
// longest first, ties in code point order, without repeats, so that an alternation of them prefers
// the longest form. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mireudam::lint {

// `text` without TAB, LF, CR, space, U+00A0, U+3000 and U+FEFF at either end; every other
// character (vertical tab and form feed included) stays, and nothing inside changes.
std::string_view trim_blanks(std::string_view text);

// The forms of a school name: in full, with 고등학교 / 고교 / 고, and for a girls' school the
// 여자고 / 여고 cross-forms ("서울고등학교" gives 서울고등학교, 서울고교, 서울고). The name is
// trimmed and put in NFC first; empty when nothing is left to look for.
std::vector<std::string> school_name_variants(std::string_view school_name);

// The extra terms trimmed and put in NFC, keeping those of at least two characters that are not
// already one of `school_variants`.
std::vector<std::string> extra_term_list(const std::vector<std::string>& extra_terms,
                                         const std::vector<std::string>& school_variants);

}  // namespace mireudam::lint
