// The tokenizer every office part is read through: start, empty and end tags, character data,
// and the constructs passed over whole (comments, processing instructions, CDATA sections and
// every other "<!" declaration, a document type among them: nothing in one is ever interpreted).
// The tokens tile the text: the first starts at 0, each starts where the one before ended, the
// last ends at the text's length, so an editor can replace exactly one byte range.
// Pure functions; any thread. Tokens borrow from the text they were made from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mireudam::office {

enum class XmlTokenKind { Start, Empty, End, Text, Skip };

struct XmlToken {
  XmlTokenKind kind = XmlTokenKind::Text;
  // Start, Empty: the qualified tag name; End: the name after "/", trimmed; Text: the raw
  // character data; Skip: the whole construct.
  std::string_view name;
  // Start, Empty: the text after the name up to ">" (up to the final "/" of an empty tag),
  // leading white space included; empty otherwise.
  std::string_view attrs;
  std::uint64_t start = 0;  // the first byte (the "<" of markup)
  std::uint64_t end = 0;    // just past the last byte
};

// The tokens of `xml`, or none when the markup is malformed (a missing terminator, a tag without
// its ">", "<>", an empty tag name, a "<" as the last byte). Nothing partial.
std::optional<std::vector<XmlToken>> xml_tokens(std::string_view xml);

// The same tokens one at a time, for a reader that goes through a large part once and keeps none
// of them: token() is the current one until next(); at the end, or at markup that xml_tokens
// would refuse, there is none, and malformed() tells which.
class XmlTokenStream {
 public:
  explicit XmlTokenStream(std::string_view xml) : xml_(xml) { next(); }
  bool has_token() const { return has_token_; }
  const XmlToken& token() const { return token_; }
  bool malformed() const { return malformed_; }
  void next();

 private:
  std::string_view xml_;
  std::size_t at_ = 0;
  XmlToken token_;
  bool has_token_ = false;
  bool malformed_ = false;
};

// The part of a qualified name after its last ":" ("w:p" → "p").
std::string_view local_name(std::string_view qualified);

}  // namespace mireudam::office
