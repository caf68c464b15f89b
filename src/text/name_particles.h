// The particle written after a name known only at run time (a model name, mostly Latin letters,
// sometimes a Korean word): whether the name is read with a final consonant, and with ㄹ, decides
// 을/를 and 으로/로. A Latin name is judged by its last letter as it is read aloud in Korean
// ("Sonnet" ends in ㅅ, "Fable" in ㄹ), a digit by its Korean reading (6 = 육, 1 = 일).
// Pure functions; any thread.
#pragma once

#include <string_view>

namespace mireudam::text {

struct FinalConsonant {
  bool has_final = false;
  bool final_is_rieul = false;  // never true without has_final

  bool operator==(const FinalConsonant&) const = default;
};

// Of the last character of the trimmed text (ASCII letters read lower-cased); an empty text has
// none.
FinalConsonant final_consonant(std::string_view word);

// "을" after a final consonant, else "를".
std::string_view object_particle(std::string_view word);
// "로" after an open syllable or ㄹ, else "으로".
std::string_view instrumental_particle(std::string_view word);

}  // namespace mireudam::text
