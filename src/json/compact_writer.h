// CompactWriter: writes compact JSON text straight into a string, byte for byte what
// to_compact_text writes for the same values (json_write.h), for long answers written from the
// records without building a value first. The caller writes a well-formed sequence: keys inside
// objects, each followed by one value; item() before each array element. Key names are written
// as given, so they must need no escaping. One thread; the text in `out` is complete once the
// writer is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mireudam::json {

class CompactWriter {
 public:
  // Appends after what `out` already holds.
  explicit CompactWriter(std::string& out) : out_(out), size_(out.size()) {}
  ~CompactWriter() { out_.resize(size_); }
  CompactWriter(const CompactWriter&) = delete;
  CompactWriter& operator=(const CompactWriter&) = delete;

  void begin_object() { put('{'); }
  void end_object() { put('}'); }
  void begin_array() { put('['); }
  void end_array() { put(']'); }
  // `,"name":`, without the comma as the first member of an object. A literal, so that its
  // length is known where it is written.
  template <std::size_t N>
  void key(const char (&name)[N]) {
    room(N + 3);
    if (last() != '{') raw(',');
    raw('"');
    raw(std::string_view(name, N - 1));
    raw('"');
    raw(':');
  }
  // `,"name":` for a key known only at run time, escaped as a string value is.
  void member(std::string_view name) {
    if (last() != '{') put(',');
    string(name);
    put(':');
  }
  // The comma before an array element other than the first.
  void item() {
    if (last() != '[') put(',');
  }
  // Unchanged between quotes when it is well-formed UTF-8 without a quote, a backslash or a
  // control character; otherwise escaped (and invalid bytes replaced) as to_compact_text does.
  void string(std::string_view text);
  void number(std::uint64_t value);
  void boolean(bool value) {
    room(5);
    raw(value ? std::string_view("true") : std::string_view("false"));
  }
  // A value already in the compact form (to_compact_text's output), written as it is: for the
  // rare parts of a record that have no writer of their own here.
  void compact(std::string_view text) {
    room(text.size());
    raw(text);
  }
  // An array of strings.
  void strings(const std::vector<std::string>& texts);

 private:
  // Makes room for `bytes` more: the string's size runs ahead of what is written, and is cut
  // back to it at the end.
  void room(std::size_t bytes) {
    if (out_.size() - size_ < bytes) grow(bytes);
  }
  void grow(std::size_t bytes);
  char last() const { return size_ == 0 ? '\0' : out_[size_ - 1]; }
  // Writes without checking for room.
  void raw(char c) { out_[size_++] = c; }
  void raw(std::string_view bytes) {
    std::memcpy(out_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void put(char c) {
    room(1);
    raw(c);
  }

  std::string& out_;
  std::size_t size_;  // bytes written; out_.size() is at least this
};

}  // namespace mireudam::json
