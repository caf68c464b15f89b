// Small text helpers the office readers share. Pure; any thread.
#pragma once

#include <string_view>

#include "text/utf8.h"

namespace mireudam::office {

// `text` without Unicode white space at its end.
std::string_view trim_end(std::string_view text);

// text::trim_white_space, answered inline for the usual text whose first and last bytes are
// ASCII other than white space, which trimming leaves as it is.
inline std::string_view trim_white_space_fast(std::string_view text) {
  const auto outside = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && byte != ' ' && (byte < '\t' || byte > '\r');
  };
  if (!text.empty() && outside(text.front()) && outside(text.back())) return text;
  return text::trim_white_space(text);
}

}  // namespace mireudam::office
