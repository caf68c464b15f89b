/*
 * Cuts trailing Unicode white space one whole character at a time, stopping at malformed UTF-8 so
 * that broken bytes stay.
 */
#include "office/internal/office_text.h"

#include "text/utf8.h"

namespace mireudam::office {

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    const text::Utf8Char last = text::char_before(text, text.size());
    if (!last.valid || !text::is_unicode_white_space(last.value)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace mireudam::office
