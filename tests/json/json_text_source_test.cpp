// The tokenizer over text: numbers kept as integers or floats, and string escapes.
#include "json/json_text_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "json/json_read.h"
#include "json/json_scalar_read.h"

namespace mireudam::json {
namespace {

TEST(JsonTextSourceTest, NumbersKeepIntegerAndFloatApart) {
  struct Case {
    const char* text;
    const char* described;
  };
  const Case kCases[] = {
      {"1500", "integer `1500`"},
      {"1500.0", "floating point `1500.0`"},
      {"-7", "integer `-7`"},
      {"2.5", "floating point `2.5`"},
      {"1e20", "floating point `100000000000000000000.0`"},
      {"18446744073709551616", "floating point `18446744073709551616.0`"},
      {"-0", "floating point `-0.0`"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto source = text_source(c.text);
    auto number = source->read_number();
    ASSERT_TRUE(number);
    EXPECT_EQ(describe_number(*number), c.described);
  }
  auto huge = parse_text("1e400");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "number out of range");
  for (const char* bad : {"01", "1.", "-", "1.e3", "1e"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_text(bad));
  }
}

TEST(JsonTextSourceTest, StringEscapes) {
  auto good = parse_text(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->get<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case kCases[] = {
      {R"("\x")", "invalid escape"},
      {R"("\u12g4")", "unexpected end of hex escape"},
      {R"("\ud83d")", "lone leading surrogate in hex escape"},
      {R"("\ud83dx")", "lone leading surrogate in hex escape"},
      {"\"\xFF\"", "invalid unicode code point"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto read = parse_text(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(JsonTextSourceTest, StringsAreReadAndRefusedAtTheSameByteInLongRuns) {
  // Plain runs inside a string are passed over eight bytes at a time: each piece that ends a run
  // is tried between every two characters of a long run of Hangul and ASCII, and the value or the
  // error's message and column are the ones the piece gives at that place.
  std::string run;
  while (run.size() < 60) run += "학생 abc 했다 ";
  struct Case {
    const char* name;
    std::string piece;
    std::string value;    // what the piece reads as; empty: refused
    const char* message;  // when refused
    bool at_piece;        // refused at the byte after the piece; else at the text's end
  };
  const Case kCases[] = {
      {"escaped quote", "\\\"", "\"", "", false},
      {"escaped line break", "\\n", "\n", "", false},
      {"escaped code unit", "\\u00e9", "\xC3\xA9", "", false},
      {"start of heading", "\x01", "",
       "control character (\\u0000-\\u001F) found while parsing a string", true},
      {"unit separator", "\x1f", "",
       "control character (\\u0000-\\u001F) found while parsing a string", true},
      {"invalid byte", "\xFF", "", "invalid unicode code point", false},
      {"surrogate bytes", "\xED\xA0\x80", "", "invalid unicode code point", false},
  };
  for (const Case& c : kCases) {
    for (std::size_t at = 0; at <= run.size(); ++at) {
      if (at < run.size() && (static_cast<unsigned char>(run[at]) & 0xC0) == 0x80) continue;
      SCOPED_TRACE(testing::Message() << c.name << " at " << at);
      const std::string text = "\"" + run.substr(0, at) + c.piece + run.substr(at) + "\"";
      auto read = parse_text(text);
      if (!c.value.empty()) {
        ASSERT_TRUE(read);
        ASSERT_EQ(read->get<std::string>(), run.substr(0, at) + c.value + run.substr(at));
        continue;
      }
      ASSERT_FALSE(read);
      ASSERT_EQ(read.error().message, c.message);
      ASSERT_EQ(read.error().column, c.at_piece ? 1 + at + c.piece.size() : text.size());
    }
    // A string never closed runs out at the end, wherever that falls in a word.
    auto open = parse_text("\"" + run.substr(0, c.piece.size() + 9));
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().message, "EOF while parsing a string");
  }
}

// A source that passes every call to a text source, as a guard over a document does.
class PassingSource final : public Source {
 public:
  explicit PassingSource(Source& inner) : inner_(inner) {}
  ReadResult<ValueKind> peek() override { return inner_.peek(); }
  ReadResult<void> read_null() override { return inner_.read_null(); }
  ReadResult<bool> read_bool() override { return inner_.read_bool(); }
  ReadResult<Number> read_number() override { return inner_.read_number(); }
  ReadResult<std::string> read_string() override { return inner_.read_string(); }
  ReadResult<void> begin_array() override { return inner_.begin_array(); }
  ReadResult<bool> next_element() override { return inner_.next_element(); }
  ReadResult<void> begin_object() override { return inner_.begin_object(); }
  ReadResult<std::optional<std::string>> next_key() override { return inner_.next_key(); }
  ReadResult<void> skip() override { return inner_.skip(); }
  ReadResult<std::unique_ptr<Source>> capture() override { return inner_.capture(); }
  ReadError error_here(ErrorKind kind, std::string message) const override {
    return inner_.error_here(kind, std::move(message));
  }
  ReadError key_error(std::string message) const override {
    return inner_.key_error(std::move(message));
  }
  bool positioned() const override { return inner_.positioned(); }

 private:
  Source& inner_;
};

TEST(JsonTextSourceTest, AVariantReadThroughAWrappingSourceFailsWithAPositionedError) {
  for (const char* text : {"12", "[1]", "true"}) {
    SCOPED_TRACE(text);
    const std::unique_ptr<Source> inner = text_source(text);
    PassingSource wrapped(*inner);
    auto index = read_variant(wrapped, {"first", "second"});
    ASSERT_FALSE(index.has_value());
    EXPECT_EQ(index.error().kind, ErrorKind::kSyntax);
    EXPECT_EQ(index.error().message, "expected value");
    EXPECT_TRUE(index.error().has_position());
  }
}

}  // namespace
}  // namespace mireudam::json
