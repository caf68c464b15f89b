// Escaping text for XML content and double-quoted attribute values, and decoding the five named
// and the numeric character references (nothing else: no entity of a document type is ever
// expanded). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mireudam::office {

// "&", "<", ">" as references; tab, line feed and carriage return kept; every other control
// below U+0020 and U+FFFE, U+FFFF dropped; quotes kept.
std::string escape_xml_text(std::string_view text);
// The text escaping, then '"' as "&quot;", line feed as "&#10;" and tab as "&#9;".
std::string escape_xml_attr(std::string_view text);
// Decodes "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and numeric references of Unicode scalar
// values; anything else stays as written. Never fails and never grows the text.
std::string unescape_xml(std::string_view raw);
// The same decoding, appended to `out`.
void append_unescaped_xml(std::string& out, std::string_view raw);

}  // namespace mireudam::office
