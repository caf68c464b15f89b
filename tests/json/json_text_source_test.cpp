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
