/*
 * Two checks that return a description of the first fault, or an empty text when there is none, so
 * a test can compare with "" and see the reason on failure. One goes through the program's own
 * tokenizer, the other through pugixml.
 */
#include "office/xml_checks.h"

#include <fmt/format.h>

#include <pugixml.hpp>

#include "office/xml/internal/xml_tokens.h"

namespace mireudam::testing {

std::string tiling_fault(std::string_view xml) {
  const auto tokens = office::xml_tokens(xml);
  if (!tokens) return "no tokens";
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    const office::XmlToken& token = (*tokens)[i];
    // Each token must start where the last one ended and cover at least one byte. Tokens 0..3 and
    // 4..7 fail at the second, because byte 3 belongs to neither.
    if (token.start != at || token.end <= token.start) {
      return fmt::format("token {} covers {}..{}, expected from {}", i, token.start, token.end, at);
    }
    at = token.end;
  }
  // The loop can't see text left over after the last token; this does.
  if (at != xml.size()) return fmt::format("tokens end at {} of {}", at, xml.size());
  return "";
}

std::string well_formed_fault(std::string_view xml) {
  pugi::xml_document document;
  // parse_default has no DTD handling beyond skipping it; entities are never expanded.
  const pugi::xml_parse_result result =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (result) return "";
  return fmt::format("{} at byte {}", result.description(), result.offset);
}

}  // namespace mireudam::testing
