#include "json/compact_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "json/json_write.h"

namespace mireudam::json {
namespace {

using nlohmann::ordered_json;

std::string written_string(std::string_view text) {
  std::string out;
  CompactWriter(out).string(text);
  return out;
}

TEST(CompactWriterTest, StringsAreWrittenAsTheGeneralWriterWritesThem) {
  // Plain ASCII is passed over eight bytes at a time, so each odd piece is tried at every place
  // of a word and in the tail after the last whole word.
  struct Case {
    const char* name;
    std::string piece;
  };
  const Case kCases[] = {
      {"quote", "\""},
      {"backslash", "\\"},
      {"NUL", std::string(1, '\0')},
      {"unit separator", "\x1f"},
      {"short escapes", "\t\n\r\b\f"},
      {"DEL, written as it is", "\x7f"},
      {"space, the lowest plain byte", " "},
      {"U+0080, not escaped", "\xc2\x80"},
      {"Hangul", "한"},
      {"U+1F600", "\xf0\x9f\x98\x80"},
      {"U+FFFF", "\xef\xbf\xbf"},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf"},
      {"stray continuation byte", "\x80"},
      {"0xFF", "\xff"},
      {"overlong two bytes", "\xc1\xbf"},
      {"overlong three bytes", "\xe0\x80\x80"},
      {"surrogate", "\xed\xa0\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"three bytes cut short", "\xea\xb0"},
      {"four bytes cut short", "\xf0\x9f\x98"},
  };
  for (const Case& c : kCases) {
    for (std::size_t before = 0; before <= 17; ++before) {
      SCOPED_TRACE(testing::Message() << c.name << " after " << before << " bytes");
      const std::string text = std::string(before, 'a') + c.piece + std::string(17 - before, 'b');
      EXPECT_EQ(written_string(text), to_compact_text(ordered_json(text)));
      // The piece at the very end of the text, where no whole word is left.
      const std::string at_end = text.substr(0, before) + c.piece;
      EXPECT_EQ(written_string(at_end), to_compact_text(ordered_json(at_end)));
    }
  }
  EXPECT_EQ(written_string(""), "\"\"");
}

TEST(CompactWriterTest, OddPiecesInsideLongHangulRunsAreWrittenAsTheGeneralWriterWritesThem) {
  // Text past ASCII is checked in wide blocks and the bytes to escape eight at a time: each piece
  // at every place of a run of Hangul (with the ED leads next to the surrogates) longer than two
  // blocks.
  std::string hangul;
  while (hangul.size() < 150) hangul += "학생이 했다 힣 가나 ";
  const std::string pieces[] = {"\"",
                                "\\",
                                std::string(1, '\0'),
                                "\x1f",
                                "\x7f",
                                "\x80",
                                "\xFF",
                                "\xED\xA0\x80",
                                "\xED\x9F\xBF",
                                "\xF0\x9F\x98\x80",
                                "\xF4\x90\x80\x80",
                                "\xEA\xB0",
                                "\xC0\xAF"};
  for (const std::string& piece : pieces) {
    for (std::size_t at = 0; at <= hangul.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "piece of " << piece.size() << " bytes at " << at);
      const std::string text = hangul.substr(0, at) + piece + hangul.substr(at);
      ASSERT_EQ(written_string(text), to_compact_text(ordered_json(text)));
      const std::string at_end = text.substr(0, at + piece.size());
      ASSERT_EQ(written_string(at_end), to_compact_text(ordered_json(at_end)));
    }
  }
  EXPECT_EQ(written_string(hangul), "\"" + hangul + "\"");
}

TEST(CompactWriterTest, ContainersAndNumbersMatchTheObjectForm) {
  std::string out = "[";  // what the list writer puts before its first record
  {
    CompactWriter json(out);
    json.begin_object();
    json.key("a");
    json.number(0);
    json.key("b");
    json.number(UINT64_MAX);
    json.key("empty");
    json.strings({});
    json.key("list");
    json.strings({"x", "", "y\"z"});
    json.key("objects");
    json.begin_array();
    for (int i = 0; i < 2; ++i) {
      json.item();
      json.begin_object();
      json.key("n");
      json.number(static_cast<std::uint64_t>(i));
      json.end_object();
    }
    json.end_array();
    json.key("inner");
    json.begin_object();
    json.end_object();
    json.end_object();
  }
  out += ']';
  ordered_json expected = ordered_json::array();
  expected.push_back({{"a", 0},
                      {"b", UINT64_MAX},
                      {"empty", ordered_json::array()},
                      {"list", {"x", "", "y\"z"}},
                      {"objects", {{{"n", 0}}, {{"n", 1}}}},
                      {"inner", ordered_json::object()}});
  EXPECT_EQ(out, to_compact_text(expected));
}

TEST(CompactWriterTest, LongTextsGrowTheStringPastItsWriteAhead) {
  std::string out;
  const std::string long_text(5000, 'x');
  {
    CompactWriter json(out);
    json.begin_array();
    for (int i = 0; i < 3; ++i) {
      json.item();
      json.string(long_text + "\x01");  // escaped: the general writer's text is copied in
      json.item();
      json.string(long_text);
    }
    json.end_array();
  }
  ordered_json expected = ordered_json::array();
  for (int i = 0; i < 3; ++i) {
    expected.push_back(long_text + "\x01");
    expected.push_back(long_text);
  }
  EXPECT_EQ(out, to_compact_text(expected));
}

}  // namespace
}  // namespace mireudam::json
