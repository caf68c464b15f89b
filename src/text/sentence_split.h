// Record sentences: how every comparison of record texts cuts a text into sentences. A sentence
// ends at each line break and after ".", "?", "!" or "。" when record white space or the end of
// the text follows; it keeps its closing mark and never begins or ends with record white space.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mireudam::text {

// Exactly TAB, LF, VT, FF, CR, space, U+00A0, U+2028, U+2029 and U+3000. U+0085, U+2000 to
// U+200A, U+FEFF and the other Unicode spaces are ordinary characters here.
bool is_record_space(char32_t c);

// The non-empty sentences of `text` in order. Line breaks (LF, CR; a CR LF pair closes once) are
// dropped; "3.5" or "끝났다.다음" do not break, and of marks in a row only the last can close.
// Invalid UTF-8 is read as U+FFFD.
std::vector<std::string> split_record_sentences(std::string_view text);

}  // namespace mireudam::text
