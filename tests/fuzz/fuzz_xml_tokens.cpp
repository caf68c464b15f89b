// Any text: the tokens of an accepted one tile it, and unescaping never lengthens a text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "office/xml/internal/xml_text.h"
#include "office/xml/internal/xml_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (mireudam::office::unescape_xml(text).size() > text.size()) std::abort();
  const auto tokens = mireudam::office::xml_tokens(text);
  if (!tokens) return 0;
  std::uint64_t at = 0;
  for (const auto& token : *tokens) {
    if (token.start != at || token.end <= token.start) std::abort();
    at = token.end;
  }
  if (at != text.size()) std::abort();
  return 0;
}
