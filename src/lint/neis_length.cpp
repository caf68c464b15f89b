/*
 * Counts characters and bytes in one pass, handling ASCII directly and leaving longer sequences to
 * decode_utf8_at; "가\r\nA" gives 3 characters and 3 + 1 + 1 = 5 bytes.
 */
#include "lint/neis_length.h"

#include "text/utf8.h"

namespace mireudam::lint {

NeisLength neis_length(std::string_view text) {
  NeisLength length;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    ++length.chars;
    if (byte < 0x80) {
      ++length.bytes;
      // A CR LF pair is one line break.
      pos += (byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
      continue;
    }
    length.bytes += 3;
    pos += text::decode_utf8_at(text, pos).length;
  }
  return length;
}

}  // namespace mireudam::lint
