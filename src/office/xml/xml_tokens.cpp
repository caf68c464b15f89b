#include "office/xml/internal/xml_tokens.h"

#include "office/internal/office_text.h"
#include "text/utf8.h"

namespace mireudam::office {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool starts_at(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Just past the first `terminator` found from `from`, or npos.
std::size_t past(std::string_view text, std::size_t from, std::string_view terminator) {
  const std::size_t found = text.find(terminator, from);
  return found == npos ? npos : found + terminator.size();
}

// Just past the terminator of the construct passed over at `at` ("<!--", "<![CDATA[", "<?",
// "<!"), 0 when `at` starts none of them, npos when its terminator is missing.
std::size_t skip_end(std::string_view xml, std::size_t at) {
  if (at + 1 < xml.size() && xml[at + 1] != '!' && xml[at + 1] != '?') return 0;  // a tag
  if (starts_at(xml, at, "<!--")) return past(xml, at, "-->");
  if (starts_at(xml, at, "<![CDATA[")) return past(xml, at, "]]>");
  if (starts_at(xml, at, "<?")) return past(xml, at, "?>");
  if (starts_at(xml, at, "<!")) return past(xml, at, ">");
  return 0;
}

// The first ">" after `from` outside a quoted run, or npos.
std::size_t tag_close(std::string_view xml, std::size_t from) {
  char quote = 0;
  for (std::size_t at = from; at < xml.size(); ++at) {
    const char c = xml[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at;
    }
  }
  return npos;
}

// The byte length of the name at the start of `inner`: up to the first Unicode white space.
std::size_t name_length(std::string_view inner) {
  std::size_t at = 0;
  while (at < inner.size()) {
    const auto byte = static_cast<unsigned char>(inner[at]);
    if (byte < 0x80) {  // ASCII, all of most names: no sequence to decode
      if (byte == ' ' || (byte >= '\t' && byte <= '\r')) break;  // its white space
      ++at;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(inner, at);
    if (c.valid && text::is_unicode_white_space(c.value)) break;
    at += c.length;
  }
  return at;
}

// Fills `token` from the inner text of a tag; false when its name is empty.
bool read_tag(std::string_view inner, XmlToken& token) {
  if (inner.front() == '/') {
    token.kind = XmlTokenKind::End;
    token.name = trim_white_space_fast(inner.substr(1));
    return true;
  }
  token.kind = XmlTokenKind::Start;
  if (inner.back() == '/') {
    token.kind = XmlTokenKind::Empty;
    inner.remove_suffix(1);
  }
  const std::size_t length = name_length(inner);
  if (length == 0) return false;
  token.name = inner.substr(0, length);
  token.attrs = inner.substr(length);
  return true;
}

// The token that starts at byte `at` (< xml.size()), or false when the markup there is malformed.
bool read_token(std::string_view xml, std::size_t at, XmlToken& token) {
  token = XmlToken();
  token.start = at;
  if (xml[at] != '<') {
    const std::size_t next = xml.find('<', at);
    token.end = next == npos ? xml.size() : next;
    token.name = xml.substr(at, token.end - at);
  } else if (at + 1 == xml.size()) {
    return false;
  } else if (const std::size_t end = skip_end(xml, at); end != 0) {
    if (end == npos) return false;
    token.kind = XmlTokenKind::Skip;
    token.end = end;
    token.name = xml.substr(at, end - at);
  } else {
    const std::size_t close = tag_close(xml, at + 1);
    if (close == npos || close == at + 1) return false;
    if (!read_tag(xml.substr(at + 1, close - at - 1), token)) return false;
    token.end = close + 1;
  }
  return true;
}

}  // namespace

std::optional<std::vector<XmlToken>> xml_tokens(std::string_view xml) {
  std::vector<XmlToken> tokens;
  XmlTokenStream stream(xml);
  for (; stream.has_token(); stream.next()) tokens.push_back(stream.token());
  if (stream.malformed()) return std::nullopt;
  return tokens;
}

void XmlTokenStream::next() {
  has_token_ = false;
  if (malformed_ || at_ >= xml_.size()) return;
  if (!read_token(xml_, at_, token_)) {
    malformed_ = true;
    return;
  }
  at_ = token_.end;
  has_token_ = true;
}

std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace mireudam::office
