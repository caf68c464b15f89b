// JsonLineTape: a quick reader of one JSON line into a flat list of values, for the lines a tool
// streams by the thousand (text deltas, whole messages, tool results). Building a general JSON
// value per line is several times slower than the tools print, so the stream readers try this
// first and ask the general parser (nlohmann) only when this one declines.
//
// It never decides alone that a line is bad: parse() is true only for text it is sure the general
// parser accepts with the same values (strict JSON grammar, strict UTF-8, escapes decoded the same
// way, a later duplicate key replacing an earlier one). It declines, leaving the verdict to the
// general parser, on anything else: malformed text, nesting deeper than kMaxDepth, a number with an
// exponent or of more than kLongestNumber characters (whose float could overflow), and any byte
// after the value (the general parser reads a NUL byte as the end of its input).
// Numbers are checked, not converted: the values read here are objects, arrays, strings, booleans
// and nulls.
// Thread rule: a tape belongs to one thread; a TapeValue is valid while its tape is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::ai {

class JsonLineTape;

// One value of a tape, or none (a member that is not there). Asking a none or a value of another
// kind for what it is not gives false, an empty text or none again.
class TapeValue {
 public:
  TapeValue() = default;

  bool present() const { return tape_ != nullptr; }
  bool is_null() const;
  bool is_boolean() const;
  bool is_string() const;
  bool is_array() const;
  bool is_object() const;
  bool boolean() const;         // true only for a true
  std::string_view string() const;  // the decoded text of a string, else empty
  // The member `name` of an object (the last one when the key repeats); none otherwise.
  TapeValue member(std::string_view name) const;
  // Calls `visit` with each element of an array in order; nothing for any other value.
  template <class F>
  void for_each_element(F&& visit) const;

 private:
  friend class JsonLineTape;
  TapeValue(const JsonLineTape* tape, std::uint32_t at) : tape_(tape), at_(at) {}
  const JsonLineTape* tape_ = nullptr;
  std::uint32_t at_ = 0;
};

class JsonLineTape {
 public:
  static constexpr std::size_t kMaxDepth = 64;
  static constexpr std::size_t kLongestNumber = 100;

  // Reads `text`, which must be one JSON value with nothing but JSON white space around it.
  // False when the tape declines (see above). `text` must outlive the values read.
  bool parse(std::string_view text);
  // The value read last; only after parse() gave true.
  TapeValue root() const { return TapeValue(this, 0); }

 private:
  friend class TapeValue;
  enum class Kind : std::uint8_t { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
  struct Node {
    Kind kind = Kind::kNull;
    bool decoded = false;    // a string whose text is in decoded_, not in the line
    std::uint32_t end = 0;   // the index after this value and everything inside it
    std::uint32_t offset = 0;  // a string's text: where it starts (in the line or in decoded_)
    std::uint32_t length = 0;
  };

  std::uint32_t push(Kind kind);
  bool read_string(const char*& p);
  bool read_escaped(const char*& p, std::uint32_t node);
  bool read_number(const char*& p);
  std::string_view text_of(const Node& node) const;

  std::string_view line_;
  std::vector<Node> nodes_;
  std::string decoded_;  // the texts of strings that hold escapes
};

inline bool TapeValue::is_null() const {
  return tape_ && tape_->nodes_[at_].kind == JsonLineTape::Kind::kNull;
}
inline bool TapeValue::is_boolean() const {
  return tape_ && (tape_->nodes_[at_].kind == JsonLineTape::Kind::kTrue ||
                   tape_->nodes_[at_].kind == JsonLineTape::Kind::kFalse);
}
inline bool TapeValue::is_string() const {
  return tape_ && tape_->nodes_[at_].kind == JsonLineTape::Kind::kString;
}
inline bool TapeValue::is_array() const {
  return tape_ && tape_->nodes_[at_].kind == JsonLineTape::Kind::kArray;
}
inline bool TapeValue::is_object() const {
  return tape_ && tape_->nodes_[at_].kind == JsonLineTape::Kind::kObject;
}
inline bool TapeValue::boolean() const {
  return tape_ && tape_->nodes_[at_].kind == JsonLineTape::Kind::kTrue;
}
inline std::string_view TapeValue::string() const {
  return is_string() ? tape_->text_of(tape_->nodes_[at_]) : std::string_view{};
}

template <class F>
void TapeValue::for_each_element(F&& visit) const {
  if (!is_array()) return;
  const auto& nodes = tape_->nodes_;
  for (std::uint32_t at = at_ + 1; at < nodes[at_].end; at = nodes[at].end) {
    visit(TapeValue(tape_, at));
  }
}

}  // namespace mireudam::ai
